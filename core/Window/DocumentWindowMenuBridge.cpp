/*
 * Builds the menu model for one document window from two kinds of members: values read once, here,
 * that mostly say which items are enabled, and closures that run when an item is chosen. The
 * values describe the moment of the call, so the model has to be built again after the selection,
 * file or mode changes. The closures hold the window only weakly and look up the session, scene
 * and selection when they run, so they act on the current state and not on the one the menu was
 * built from.
 */
#include "Window/DocumentWindowMenuBridge.hpp"

#include <algorithm>
#include <optional>

#include "Design/Bodies/BlendMode.hpp"
#include "Design/Bodies/Body.hpp"
#include "Design/Design.hpp"
#include "Document/DocumentSession.hpp"
#include "Document/ZurizireVEZV3Document.hpp"
#include "Scene3D/SceneModel3D.hpp"
#include "Sketch/Services/SketchDimensionApplier.hpp"
#include "Sketch/SketchBodyEdits.hpp"
#include "Sketch/SketchDimensionSelection.hpp"
#include "Sketch/SketchModel.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "UseCases/BodyOperationUseCases.hpp"
#include "UseCases/DocumentUseCases.hpp"
#include "UseCases/MatePointsUseCase.hpp"
#include "Utilities/AppLogger.hpp"
#include "Window/DocumentWindowState.hpp"
#include "Window/WindowActionMenus.hpp"
#include "Window/WindowDocumentSession.hpp"
#include "Window/WindowPlatform.hpp"
#include "Window/WindowStateAction.hpp"

namespace brenmoor {

namespace {

using WeakWindowState = std::weak_ptr<DocumentWindowState>;

// The panel is named by a pointer to a bool member of PanelRequests, so one helper serves every
// panel item. Choosing the item only raises the request on the window state.
std::function<void()> requestingPanel(const WeakWindowState& weak, bool DocumentWindowState::PanelRequests::*panel) {
    return onWindow<>(weak, [panel](DocumentWindowState& state) { state.requestPanel(panel); });
}

// The document's script file, when it has one, handed to the desktop.
std::function<void()> withScriptFile(const WeakWindowState& weak,
                                     void (WindowPlatform::*action)(const std::filesystem::path&)) {
    // The file is read when the item is chosen, so after a Save As the action gets the new script.
    // A document without a file makes it do nothing.
    return onWindow<>(weak, [action](DocumentWindowState& state) {
        if (const auto& url = state.session()->fileURL())
            (state.platform().*action)(ZurizireVEZV3Document::mainScriptURL(*url));
    });
}

// An action on the document's use cases; nothing while the document has none.
template <typename... Args>
std::function<void(Args...)> withUseCases(
    const WeakWindowState& weak,
    std::type_identity_t<std::function<void(DocumentUseCases&, DocumentWindowState&, Args...)>> body) {
    // std::type_identity_t keeps the body out of template argument deduction, so callers can pass
    // a plain lambda and name only the extra arguments, such as CSGOperation, or none at all.
    return onWindow<Args...>(weak, [body = std::move(body)](DocumentWindowState& state, Args... args) {
        // Fetched on every run, since a pointer captured while the menu was built could be null or
        // outdated by now.
        if (auto* cases = state.session()->documentSession().useCases()) body(*cases, state, args...);
    });
}

// Turns an exception from applying a constraint into a logged warning and the editor's error
// message, so it does not escape through the menu's callback. Only types derived from
// std::exception are caught.
void applyConstraintReportingFailure(DocumentWindowState& state, const std::string& name) {
    try {
        state.editorState().applyConstraint(name);
    } catch (const std::exception& error) {
        const std::string message = std::string("Couldn’t apply constraint: ") + error.what();
        AppLogger::warning(AppLogCategory::ui, message);
        state.editorState().setActionErrorMessage(message);
    }
}

}  // namespace

CADMenuModel DocumentWindowMenuBridge::makeMenuModel(const std::shared_ptr<DocumentWindowState>& state) {
    CADMenuModel model;
    // The closures must capture this and not the shared pointer, or a kept menu model would keep
    // the window state alive.
    const WeakWindowState weak = state;
    // This reference and those below serve only the values read during this call; no closure may
    // capture them, as they can outlive what they refer to.
    const auto& session = *state->session();
    const auto& sketchModel = *session.sketchModel();
    const std::optional<std::filesystem::path>& fileURL = session.fileURL();
    const bool isBundle = ZurizireVEZV3Document::isBundleURL(fileURL);
    const auto& scene = *session.sceneModel();
    // Null while the document has no use cases; canLoft and canMate test it first and are then
    // false.
    const DocumentUseCases* useCases = state->session()->documentSession().useCases();
    using Panels = DocumentWindowState::PanelRequests;

    model.isInSketchMode = state->isInSketchMode();
    model.constructionMode = state->constructionMode();
    model.sketchNames = sketchModel.sketchStore().sketchNames();
    model.currentSketchIndex = sketchModel.currentSketchIndex();
    model.selectedBodyCount = static_cast<int>(session.sceneModel()->selectedBodyNames().size());
    model.selectedPointCount = static_cast<int>(session.sceneModel()->selectedPointIDs().size());
    model.hasBodies = !session.design()->bodies().allBodies().empty();
    model.hasSelectedAreas = state->hasSelectedAreas();
    model.canMirror = state->editorState().canMirrorSelection();
    model.canMergePoints = state->editorState().canMergePoints();
    model.canLoft = useCases && useCases->bodyOperations->areasOnDifferentPlanes(scene.selectedAreaIDs());
    // Exactly three ids enable this; two or four do not.
    model.hasSelectedAreaFace = state->selectedFacePointIDs().size() == 3;
    model.meshQuality = session.design()->meshQuality;
    model.usesOrthographic = session.sceneModel()->projection().usesOrthographicProjection();
    model.returnTo3D = onWindow<>(weak, [](DocumentWindowState& s) { s.returnTo3D(); });
    model.switchSketch = onWindow<int>(weak, [](DocumentWindowState& s, int index) { s.switchSketch(index); });
    model.toggleProjection =
        onWindow<>(weak, [](DocumentWindowState& s) { s.session()->sceneModel()->projection().toggleProjection(); });
    model.zoomToFit = onWindow<>(weak, [](DocumentWindowState& s) { s.editorState().zoomToFit(); });
    model.showVariables = requestingPanel(weak, &Panels::variables);
    model.setMeshQuality =
        onWindow<MeshQuality>(weak, [](DocumentWindowState& s, MeshQuality quality) { s.setMeshQuality(quality); });
    // Needs a file that is not a bundle yet, while the flat script export below needs a bundle, so
    // the two are not enabled together.
    model.canConvertToProjectBundle = fileURL.has_value() && !isBundle;
    model.canRevealScript = fileURL.has_value();
    model.openScriptInExternalEditor = withScriptFile(weak, &WindowPlatform::openExternally);
    model.showProjectContents = withScriptFile(weak, &WindowPlatform::reveal);
    model.canExportFlatScript = isBundle;
    model.canAddFileToProject = fileURL.has_value();
    model.chooseDraw = onWindow<SketchMode, int>(
        weak, [](DocumentWindowState& s, SketchMode mode, int subMode) { s.chooseDraw(mode, subMode); });
    model.toggleConstruction = onWindow<>(weak, [](DocumentWindowState& s) { s.toggleConstruction(); });
    model.mirror = onWindow<>(weak, [](DocumentWindowState& s) { s.editorState().mirrorSelectedElements(); });
    model.mergePoints = onWindow<>(weak, [](DocumentWindowState& s) { s.editorState().mergeSelectedPoints(); });
    model.canFillet = state->editorState().filletCandidate().has_value();
    model.filletCorner = requestingPanel(weak, &Panels::fillet);
    model.applyConstraint = onWindow<const std::string&>(weak, applyConstraintReportingFailure);
    // Asked by name at the time of the call, unlike the plain flags, so the answer follows the
    // current selection. It is false once the window is gone.
    model.canApplyConstraint = [weak](const std::string& name) {
        const auto live = weak.lock();
        return live && live->editorState().canApplyConstraint(name);
    };
    model.beginDimension = onWindow<SketchDimensionKind>(
        weak, [](DocumentWindowState& s, SketchDimensionKind kind) { s.setMenuDimensionKind(kind); });
    model.canDimension = [weak](SketchDimensionKind kind) {
        const auto live = weak.lock();
        return live && SketchDimensionApplier::canApply(kind, live->editorState().dimensionSelection());
    };
    // The kind is inferred here only to enable the item. The action infers it again, because the
    // selection may have changed since, and does nothing when no kind fits.
    const auto inferred = SketchDimensionApplier::inferredKind(state->editorState().dimensionSelection());
    model.canSmartDimension = inferred.has_value();
    model.smartDimension = onWindow<>(weak, [](DocumentWindowState& s) {
        if (const auto kind = SketchDimensionApplier::inferredKind(s.editorState().dimensionSelection()))
            s.setMenuDimensionKind(*kind);
    });
    model.showExtrusionPanel = requestingPanel(weak, &Panels::extrusion);
    model.showBooleanPanel = requestingPanel(weak, &Panels::boolean);
    model.applyBoolean =
        withUseCases<CSGOperation>(weak, [](DocumentUseCases& cases, DocumentWindowState&, CSGOperation operation) {
            // The menu item supplies just the operation, so the blend is fixed to sharp with 0 as
            // the last argument.
            cases.bodyOperations->applyBoolean(operation, BlendMode::sharp, 0);
        });
    model.showOffsetPanel = requestingPanel(weak, &Panels::offset);
    model.showTransformPanel = requestingPanel(weak, &Panels::transform);
    model.canInsertComponentFromFile = fileURL.has_value();
    model.showBodyInspector = requestingPanel(weak, &Panels::bodyInspector);
    model.showSectionPicker = requestingPanel(weak, &Panels::sectionPlanePicker);
    model.showProjectPicker = requestingPanel(weak, &Panels::projectPlanePicker);
    model.loft = withUseCases(weak, [](DocumentUseCases& cases, DocumentWindowState& s) {
        cases.bodyOperations->loft(s.session()->sceneModel()->selectedAreaIDs());
    });
    model.deleteBodies = onWindow<>(weak, [](DocumentWindowState& s) {
        auto& scene = *s.session()->sceneModel();
        // The bodies are deleted first, and what deleteBodies returns, not the earlier selection,
        // decides what the scene deselects.
        scene.deselectBodies(s.session()->sketchModel()->bodyEdits().deleteBodies(scene.selectedBodyNames()));
    });
    model.canMate = useCases && useCases->matePoints->canMate(scene.selectedPointIDs());
    model.matePoints = withUseCases(weak, [](DocumentUseCases& cases, DocumentWindowState& s) {
        cases.matePoints->performMate(s.session()->sceneModel()->selectedPointIDs());
    });
    // Runs last, so whatever it writes to a member already set above replaces that value.
    WindowActionMenus::fill(model, state);
    return model;
}

}  // namespace brenmoor
