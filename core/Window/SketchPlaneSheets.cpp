/*
 * Both sheets run as a cycle on the shared window state: a start fills the prompts and then raises
 * the panel, a confirm reads the prompts back, and a cancel lowers the panel. A refused confirm
 * writes the sheet's error prompt and returns early, which leaves the panel up. A successful one
 * goes through the matching cancel for its cleanup. The object itself holds only the state
 * pointer, so a fresh instance can serve each action.
 */
#include "Window/SketchPlaneSheets.hpp"

#include <utility>

#include <Eigen/Core>

#include "Document/DocumentSession.hpp"
#include "UseCases/DocumentUseCases.hpp"
#include "UseCases/PanelNumber.hpp"
#include "UseCases/SketchPlaneCreationUseCase.hpp"
#include "Utilities/Check.hpp"
#include "Window/DocumentWindowState.hpp"
#include "Window/WindowDocumentSession.hpp"

namespace brenmoor {

namespace {
using PlaneSheetPanels = DocumentWindowState::PanelRequests;
}  // namespace

SketchPlaneSheets::SketchPlaneSheets(std::shared_ptr<DocumentWindowState> state) : state_(std::move(state)) {}

SketchPlaneCreationUseCase& SketchPlaneSheets::useCase() const {
    auto* useCases = state_->session()->documentSession().useCases();
    // Both pointers must be set before the dereference below, since the callers get a reference
    // and have no null case to handle.
    BRENMOOR_CHECK(useCases && useCases->sketchPlaneCreation, "a window session has its use cases");
    return *useCases->sketchPlaneCreation;
}

std::string SketchPlaneSheets::nameHint(const std::string& typed) {
    return "Use letters, numbers, and underscores. Scripts will reference this as \"" +
           SketchPlaneCreationUseCase::normalizeSketchPlaneName(typed) + "\".";
}

// Normalizing comes first, so the rules are applied to the name that would be used, not to the raw
// text. Success leaves an older error in place; the confirm that called then replaces it with a
// new refusal or clears it through its cancel.
std::optional<std::string> SketchPlaneSheets::checkedName(const std::string& typed, ErrorField error) {
    auto name = SketchPlaneCreationUseCase::normalizeSketchPlaneName(typed);
    if (const auto refusal = useCase().validateSketchPlaneName(name)) {
        state_->setPrompt(error, std::optional(refusal->errorDescription()));
        return std::nullopt;
    }
    return name;
}

void SketchPlaneSheets::startPlaneCreation(std::vector<PointSelectionID> pointIDs) {
    // Any other count returns before a prompt is touched, so no sheet opens.
    if (pointIDs.size() != 3) return;
    state_->setPrompt(&WindowPrompts::pendingCreatePlanePointIDs, std::move(pointIDs));
    state_->setPrompt(&WindowPrompts::pendingCreatePlaneName, useCase().suggestedSketchPlaneName());
    state_->setPrompt(&WindowPrompts::createPlaneNameError, std::nullopt);
    state_->setPanel(&PlaneSheetPanels::createPlaneNameSheet, true);
}

void SketchPlaneSheets::confirmCreatePlaneCreation() {
    const auto& prompts = state_->prompts();
    const auto name = checkedName(prompts.pendingCreatePlaneName, &WindowPrompts::createPlaneNameError);
    if (!name) return;
    if (const auto refusal = useCase().createSketchPlane(prompts.pendingCreatePlanePointIDs, *name)) {
        state_->setPrompt(&WindowPrompts::createPlaneNameError, std::optional(refusal->errorDescription()));
        return;
    }
    // Must follow createSketchPlane, because it empties the pending ids that the call reads.
    cancelCreatePlaneCreation();
    state_->clearSelectedFacePoints();
}

void SketchPlaneSheets::cancelCreatePlaneCreation() {
    state_->setPanel(&PlaneSheetPanels::createPlaneNameSheet, false);
    state_->setPrompt(&WindowPrompts::createPlaneNameError, std::nullopt);
    state_->setPrompt(&WindowPrompts::pendingCreatePlanePointIDs, std::vector<PointSelectionID>());
}

void SketchPlaneSheets::startCoordinatePlaneCreation() {
    // A default-constructed WindowPrompts supplies the rows, so their starting values are defined
    // in one place.
    state_->setPrompt(&WindowPrompts::coordinateInputs, WindowPrompts{}.coordinateInputs);
    state_->setPrompt(&WindowPrompts::coordinatePlaneName, useCase().suggestedSketchPlaneName());
    state_->setPrompt(&WindowPrompts::coordinatePlaneError, std::nullopt);
    state_->setPanel(&PlaneSheetPanels::coordinatePlaneSheet, true);
}

void SketchPlaneSheets::confirmCoordinatePlaneCreation() {
    const auto& prompts = state_->prompts();
    const auto name = checkedName(prompts.coordinatePlaneName, &WindowPrompts::coordinatePlaneError);
    if (!name) return;
    std::vector<Eigen::Vector3d> points;
    for (const auto& row : prompts.coordinateInputs) {
        // Eigen leaves a new Vector3d uninitialized. That is fine here because a point is pushed
        // only after all three columns were written.
        Eigen::Vector3d point;
        for (int column = 0; column < 3; ++column) {
            // Finite decimals only, whatever the user's locale: "1,5" and "nan" are no numbers.
            const auto value = PanelNumber::read(row[column], PanelNumber::Trim::whitespaceExceptLineBreaks);
            // One unreadable cell refuses the whole sheet. With the row "10", "1,5", "0" the first
            // column is stored, the second gives no value, and the function returns before any
            // plane is requested.
            if (!value) {
                state_->setPrompt(
                    &WindowPrompts::coordinatePlaneError, std::optional<std::string>(invalidCoordinatesMessage));
                return;
            }
            point[column] = *value;
        }
        points.push_back(point);
    }
    if (const auto refusal = useCase().createSketchPlaneFromCoordinates(points, *name)) {
        state_->setPrompt(&WindowPrompts::coordinatePlaneError, std::optional(refusal->errorDescription()));
        return;
    }
    cancelCoordinatePlaneCreation();
}

// The typed rows and the name stay in the prompts; the next start overwrites them before the panel
// shows.
void SketchPlaneSheets::cancelCoordinatePlaneCreation() {
    state_->setPanel(&PlaneSheetPanels::coordinatePlaneSheet, false);
    state_->setPrompt(&WindowPrompts::coordinatePlaneError, std::nullopt);
}

}  // namespace brenmoor
