/*
 * Carries the values chosen in the window's panels to the document's use cases and lowers the
 * panel. When there are no use cases the operation is skipped, but the panel still closes. Boolean
 * and offset act before closing, whereas the plane pickers and the transform close first, which
 * decides what stays on screen if the operation throws.
 */
#include "Window/WindowBodyOperations.hpp"

#include <algorithm>

#include "Design/Design.hpp"
#include "Document/DocumentSession.hpp"
#include "Scene3D/SceneModel3D.hpp"
#include "UseCases/BodyOperationUseCases.hpp"
#include "UseCases/DocumentUseCases.hpp"
#include "Window/DocumentWindowState.hpp"
#include "Window/WindowDocumentSession.hpp"

namespace brenmoor {

namespace {

// May be null, so each caller tests the result before using it.
DocumentUseCases* windowUseCases(DocumentWindowState& state) { return state.session()->documentSession().useCases(); }

// Only A to Z change, so "XY" becomes "xy" while the bytes of a UTF-8 character outside ASCII pass
// through untouched, whatever the locale.
std::string asciiLowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

}  // namespace

std::vector<std::string> WindowBodyOperations::planeNames(const DocumentWindowState& state) {
    return state.session()->design()->referenceSystem().names();
}

void WindowBodyOperations::pickPlane(DocumentWindowState& state, SectionProjectionUseCases::OperationKind operation,
                                     int planeIndex) {
    using Panels = DocumentWindowState::PanelRequests;
    // Both pickers are lowered whichever operation asked, and even when the index is refused
    // below.
    state.setPanel(&Panels::sectionPlanePicker, false);
    state.setPanel(&Panels::projectPlanePicker, false);
    const auto names = planeNames(state);
    // The index is checked against the names as they are now: with three planes 0 to 2 pass, while
    // -1 and 3 do nothing.
    if (planeIndex < 0 || planeIndex >= static_cast<int>(names.size())) return;
    if (auto* cases = windowUseCases(state))
        cases->sectionProjection->perform(operation, asciiLowerCase(names[planeIndex]), planeIndex);
}

void WindowBodyOperations::applyBoolean(DocumentWindowState& state, CSGOperation operation, BlendMode blendMode,
                                        double blendRadius) {
    // A refusal throws before the panel closes: it stays open with the message.
    if (auto* cases = windowUseCases(state)) cases->bodyOperations->applyBoolean(operation, blendMode, blendRadius);
    state.setPanel(&DocumentWindowState::PanelRequests::boolean, false);
}

void WindowBodyOperations::applyOffset(DocumentWindowState& state, double distance) {
    // Comes before the close, so an exception leaves the offset panel open.
    if (auto* cases = windowUseCases(state)) cases->bodyOperations->offsetSelectedBody(distance);
    state.setPanel(&DocumentWindowState::PanelRequests::offset, false);
}

void WindowBodyOperations::applyTransform(DocumentWindowState& state, const BodyTransformSpec& spec,
                                          bool hideOriginal) {
    // Closed before the work, so the panel is gone even if the transform throws.
    state.setPanel(&DocumentWindowState::PanelRequests::transform, false);
    if (auto* cases = windowUseCases(state)) cases->bodyOperations->applyTransform(spec, hideOriginal);
}

std::optional<std::string> WindowBodyOperations::inspectedBody(const DocumentWindowState& state) {
    const auto& names = state.session()->sceneModel()->selectedBodyNames();
    // front() on an empty list is undefined, hence the early return. With several bodies selected
    // only the first is inspected.
    if (names.empty()) return std::nullopt;
    return names.front();
}

}  // namespace brenmoor
