#include "Window/DocumentWindowMenuBridge.hpp"

#include <optional>
#include <type_traits>

#include "Design/Design.hpp"
#include "Document/ZurizireVEZV3Document.hpp"
#include "Scene3D/SceneModel3D.hpp"
#include "Sketch/SketchModel.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "Utilities/AppLogger.hpp"
#include "Window/DocumentWindowState.hpp"
#include "Window/WindowDocumentSession.hpp"
#include "Window/WindowPlatform.hpp"

namespace brenmoor {

namespace {

using WeakWindowState = std::weak_ptr<DocumentWindowState>;

// An action on the live window state; nothing once the window is gone.
template <typename... Args>
std::function<void(Args...)> onWindow(const WeakWindowState& weak,
                                      std::type_identity_t<std::function<void(DocumentWindowState&, Args...)>> body) {
    return [weak, body = std::move(body)](Args... args) {
        if (auto state = weak.lock()) body(*state, args...);
    };
}

std::function<void()> requestingPanel(const WeakWindowState& weak, bool DocumentWindowState::PanelRequests::*panel) {
    return onWindow<>(weak, [panel](DocumentWindowState& state) { state.requestPanel(panel); });
}

// The document's script file, when it has one, handed to the desktop.
std::function<void()> withScriptFile(const WeakWindowState& weak,
                                     void (WindowPlatform::*action)(const std::filesystem::path&)) {
    return onWindow<>(weak, [action](DocumentWindowState& state) {
        if (const auto& url = state.session()->fileURL())
            (state.platform().*action)(ZurizireVEZV3Document::mainScriptURL(*url));
    });
}

void applyConstraintReportingFailure(DocumentWindowState& state, const std::string& name) {
    try {
        state.editorState().applyConstraint(name);
    } catch (const std::exception& error) {
        const std::string message = std::string("Couldn’t apply constraint: ") + error.what();
        AppLogger::warning(AppLogCategory::ui, message);
        state.session()->sketchModel()->setActionErrorMessage(message);
    }
}

}  // namespace

CADMenuModel DocumentWindowMenuBridge::makeMenuModel(const std::shared_ptr<DocumentWindowState>& state) {
    CADMenuModel model;
    const WeakWindowState weak = state;
    const auto& session = *state->session();
    const auto& sketchModel = *session.sketchModel();
    const std::optional<std::filesystem::path>& fileURL = session.fileURL();
    const bool isBundle = ZurizireVEZV3Document::isBundleURL(fileURL);
    using Panels = DocumentWindowState::PanelRequests;

    model.isInSketchMode = state->isInSketchMode();
    model.constructionMode = state->constructionMode();
    model.sketchNames = sketchModel.sketchNames();
    model.currentSketchIndex = sketchModel.currentSketchIndex();
    model.selectedBodyCount = static_cast<int>(session.sceneModel()->selectedBodyNames().size());
    model.selectedPointCount = static_cast<int>(session.sceneModel()->selectedPointIDs().size());
    model.hasSelectedAreaFace = state->selectedFacePointIDs().size() == 3;
    model.meshQuality = session.design()->meshQuality;
    model.usesOrthographic = session.sceneModel()->usesOrthographicProjection();
    model.returnTo3D = onWindow<>(weak, [](DocumentWindowState& s) { s.returnTo3D(); });
    model.switchSketch = onWindow<int>(weak, [](DocumentWindowState& s, int index) { s.switchSketch(index); });
    model.toggleProjection =
        onWindow<>(weak, [](DocumentWindowState& s) { s.session()->sceneModel()->toggleProjection(); });
    model.zoomToFit = onWindow<>(weak, [](DocumentWindowState& s) { s.editorState().zoomToFit(); });
    model.showVariables = requestingPanel(weak, &Panels::variables);
    model.setMeshQuality =
        onWindow<MeshQuality>(weak, [](DocumentWindowState& s, MeshQuality quality) { s.setMeshQuality(quality); });
    model.canConvertToProjectBundle = fileURL.has_value() && !isBundle;
    model.canRevealScript = fileURL.has_value();
    model.openScriptInExternalEditor = withScriptFile(weak, &WindowPlatform::openExternally);
    model.showProjectContents = withScriptFile(weak, &WindowPlatform::reveal);
    model.canExportFlatScript = isBundle;
    model.canAddFileToProject = fileURL.has_value();
    model.chooseDraw = onWindow<SketchMode, int>(
        weak, [](DocumentWindowState& s, SketchMode mode, int subMode) { s.chooseDraw(mode, subMode); });
    model.toggleConstruction = onWindow<>(weak, [](DocumentWindowState& s) { s.toggleConstruction(); });
    model.filletCorner = requestingPanel(weak, &Panels::fillet);
    model.applyConstraint = onWindow<const std::string&>(weak, applyConstraintReportingFailure);
    model.canApplyConstraint = [weak](const std::string& name) {
        const auto live = weak.lock();
        return live && live->editorState().canApplyConstraint(name);
    };
    model.beginDimension = onWindow<SketchDimensionKind>(
        weak, [](DocumentWindowState& s, SketchDimensionKind kind) { s.setMenuDimensionKind(kind); });
    model.showExtrusionPanel = requestingPanel(weak, &Panels::extrusion);
    model.showBooleanPanel = requestingPanel(weak, &Panels::boolean);
    model.showOffsetPanel = requestingPanel(weak, &Panels::offset);
    model.showTransformPanel = requestingPanel(weak, &Panels::transform);
    model.canInsertComponentFromFile = fileURL.has_value();
    model.showBodyInspector = requestingPanel(weak, &Panels::bodyInspector);
    model.showSectionPicker = requestingPanel(weak, &Panels::sectionPlanePicker);
    model.showProjectPicker = requestingPanel(weak, &Panels::projectPlanePicker);
    return model;
}

}  // namespace brenmoor
