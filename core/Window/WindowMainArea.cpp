/*
 * Turns the window's state into the short texts, colours and symbol names laid over its main area.
 * Each function reads the scene, sketch model or component edit afresh through the state's session
 * and keeps nothing, so a caller asks again after a change.
 */
#include "Window/WindowMainArea.hpp"

#include "Document/DocumentSession.hpp"
#include "Scene3D/SceneModel3D.hpp"
#include "Sketch/SketchModel.hpp"
#include "Window/DocumentWindowState.hpp"
#include "Window/WindowDocumentSession.hpp"

namespace brenmoor {

std::vector<MainAreaText> WindowMainArea::selectionStatus(const DocumentWindowState& state) {
    const auto& scene = *state.session()->sceneModel();
    std::vector<MainAreaText> lines{{"Double-click a plane to edit sketch"}};
    // Adds a line only for a count above zero. With two bodies and one point selected, the list is
    // the hint, "2 body(ies) selected" and "1 point(s) selected".
    const auto count = [&lines](std::size_t n, const char* what, MainAreaColor color) {
        if (n > 0) lines.push_back({std::to_string(n) + what, color});
    };
    count(scene.selectedBodyNames().size(), " body(ies) selected", MainAreaColor::accent);
    count(scene.selectedAreaIDs().size(), " area(s) selected", MainAreaColor::green);
    count(scene.selectedPointIDs().size(), " point(s) selected", MainAreaColor::purple);
    if (!state.selectedFacePointIDs().empty())
        lines.push_back({"Face selected — Sketch ▸ New Sketch from Selected Area", MainAreaColor::orange});
    return lines;
}

// The label names the other projection, not the current one: while the view is orthographic it
// offers "Perspective".
MainAreaText WindowMainArea::projectionToggle(bool usesOrthographicProjection) {
    if (usesOrthographicProjection) return {"Perspective", MainAreaColor::primary, "cube"};
    return {"Ortho", MainAreaColor::primary, "square.dashed"};
}

std::string WindowMainArea::sketchPlaneLabel(const DocumentWindowState& state) {
    const auto& sketchModel = *state.session()->sketchModel();
    const auto& names = sketchModel.sketchStore().sketchNames();
    const int index = sketchModel.currentSketchIndex();
    // The model keeps its index inside its planes; a gap shows no name.
    const std::string name = index >= 0 && index < static_cast<int>(names.size()) ? names[index] : std::string();
    // With three names, an index of -1 or 3 gives an empty name, and the label keeps both spaces
    // around it.
    return "Editing: " + name + " Plane";
}

std::optional<MainAreaText> WindowMainArea::componentEditBanner(const DocumentWindowState& state) {
    const ComponentEditState& edit = state.session()->documentSession().componentEdit();
    const auto text = edit.bannerText();
    if (!text) return std::nullopt;
    // A banner text without an edit in progress is shown as a warning, in orange with a triangle;
    // without a text there is no banner.
    if (edit.editing) return MainAreaText{*text, MainAreaColor::accent, "shippingbox"};
    return MainAreaText{*text, MainAreaColor::orange, "exclamationmark.triangle"};
}

bool WindowMainArea::isGeneratingMesh(const DocumentWindowState& state) {
    return state.session()->sceneModel()->isGeneratingMesh();
}

}  // namespace brenmoor
