/*
 * Carries a selection from the 3D view through a question to the user and on into the document
 * session or the body itself. Each begin method stores the chosen name in the window prompts, and
 * confirming works from that stored name, not from whatever is selected by then. For the two
 * exports, confirm and cancel both take the pending name out, which ends the question, while the
 * typed text is read separately. The colour sheet instead keeps its body name in the prompts and
 * is opened and closed by a panel flag.
 */
#include "Window/BodyExportSheets.hpp"

#include <utility>
#include <variant>

#include "Commands/CADBodyCommandWriter.hpp"
#include "Commands/CADCommandLogger.hpp"
#include "Design/Bodies/Body.hpp"
#include "Design/Design.hpp"
#include "Document/DocumentSession.hpp"
#include "Scene3D/SceneModel3D.hpp"
#include "Sketch/SketchModel.hpp"
#include "UseCases/PanelNumber.hpp"
#include "Window/DocumentWindowState.hpp"
#include "Window/WindowDocumentSession.hpp"

namespace brenmoor {

namespace {

// Spaces and tabs of every kind at both ends; a line break is part of the name.
std::string exportSheetTrimmed(const std::string& text) {
    return std::string(PanelNumber::trimmed(text, PanelNumber::Trim::whitespaceExceptLineBreaks));
}

using ShownPanels = DocumentWindowState::PanelRequests;

}  // namespace

BodyExportSheets::BodyExportSheets(std::shared_ptr<DocumentWindowState> state) : state_(std::move(state)) {}

WindowDocumentSession& BodyExportSheets::session() const { return *state_->session(); }

bool BodyExportSheets::componentEditing() const { return session().documentSession().componentEdit().editing; }

void BodyExportSheets::beginExportSelectedBody() {
    const auto& selected = session().sceneModel()->selectedBodyNames();
    // Returning before the first setPrompt leaves the prompts untouched when the request is
    // refused, and front() below needs the list not to be empty.
    if (!componentEditing() || selected.empty()) return;
    state_->setPrompt(&WindowPrompts::exportFriendlyName, selected.front());
    state_->setPrompt(&WindowPrompts::pendingExportBodyName, std::optional(selected.front()));
}

void BodyExportSheets::confirmExportSelectedBody() {
    // Without a pending name there is no question to answer, so the call ends before the text is
    // read.
    const auto body = state_->takePrompt(&WindowPrompts::pendingExportBodyName);
    if (!body) return;
    const std::string trimmed = exportSheetTrimmed(state_->prompts().exportFriendlyName);
    // For a body named "b1", the text " b1 " trims to "b1" and gives no name, as does a text of
    // blanks; "Lid" is passed on.
    const std::optional<std::string> name = trimmed.empty() || trimmed == *body ? std::nullopt : std::optional(trimmed);
    // Records nothing once the component edit has ended.
    session().documentSession().exportBodyFromComponent(*body, name);
}

void BodyExportSheets::cancelExportSelectedBody() { state_->takePrompt(&WindowPrompts::pendingExportBodyName); }

std::optional<std::string> BodyExportSheets::selectedTopologyPointVariable() const {
    const auto& points = session().sceneModel()->selectedPointIDs();
    // No point or several give no answer; the check also makes front() below valid.
    if (points.size() != 1) return std::nullopt;
    const auto* topology = std::get_if<PointSelectionID::Topology>(&points.front().value());
    if (!topology) return std::nullopt;
    return topology->name;
}

void BodyExportSheets::beginExportSelectedPoint() {
    const auto variable = selectedTopologyPointVariable();
    if (!componentEditing() || !variable) return;
    // Empties the field, so a name typed for an earlier point does not come back.
    state_->setPrompt(&WindowPrompts::exportPointAnchorName, std::string());
    state_->setPrompt(&WindowPrompts::pendingExportPointVariable, variable);
}

void BodyExportSheets::confirmExportSelectedPoint() {
    const auto variable = state_->takePrompt(&WindowPrompts::pendingExportPointVariable);
    if (!variable) return;
    const std::string anchor = exportSheetTrimmed(state_->prompts().exportPointAnchorName);
    // The pending variable is already taken here, so a blank name still ends the question.
    if (!anchor.empty()) session().documentSession().exportPointFromComponent(*variable, anchor);
}

void BodyExportSheets::cancelExportSelectedPoint() { state_->takePrompt(&WindowPrompts::pendingExportPointVariable); }

void BodyExportSheets::beginSetBodyColor() {
    const auto& selected = session().sceneModel()->selectedBodyNames();
    if (selected.empty()) return;
    // A copy, since the name is used again after setPrompt and must not depend on the selection
    // staying unchanged.
    const std::string name = selected.front();
    state_->setPrompt(&WindowPrompts::colorPickerBodyName, std::optional(name));
    // Both branches set colour and finish, so a look picked for an earlier body never carries
    // over.
    const auto body = session().design()->bodies().findBody(name);
    if (body && body->appearance()) {
        const auto& look = *body->appearance();
        state_->setPrompt(&WindowPrompts::pickedColor, PickedColor{look.red, look.green, look.blue, look.alpha});
        state_->setPrompt(&WindowPrompts::pickedFinish, look.finish);
    } else {
        state_->setPrompt(&WindowPrompts::pickedColor, PickedColor{});
        state_->setPrompt(&WindowPrompts::pickedFinish, BodyFinish::glossy);
    }
    state_->setPanel(&ShownPanels::colorPicker, true);
}

void BodyExportSheets::applyPickedColor() {
    const auto& prompts = state_->prompts();
    // Looked up afresh, as the sheet holds only a name; if no body is found, nothing is set or
    // logged and the sheet still closes.
    const auto body = prompts.colorPickerBodyName ? session().design()->bodies().findBody(*prompts.colorPickerBodyName)
                                                  : nullptr;
    if (body) {
        const auto look = appearance(prompts.pickedColor, prompts.pickedFinish);
        // The look is set before the rebuild, so the scene is redrawn with the new one.
        body->setAppearance(look);
        session().sceneModel()->rebuildScene();
        // Suspended while a script replays: the writer records nothing then.
        session().sketchModel()->commandLogger()->bodyCommands().logSetColor(*prompts.colorPickerBodyName, look);
    }
    cancelColorPicker();
}

void BodyExportSheets::cancelColorPicker() { state_->setPanel(&ShownPanels::colorPicker, false); }

BodyAppearance BodyExportSheets::appearance(const PickedColor& color, BodyFinish finish) {
    // The appearance clamps each component (and turns a NaN into 0).
    return BodyAppearance(color.red, color.green, color.blue, color.alpha, finish);
}

}  // namespace brenmoor
