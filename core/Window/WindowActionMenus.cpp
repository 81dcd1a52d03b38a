/*
 * Wires menu items and alert answers to the window's actions through closures that hold the window
 * state weakly, so a stored menu does not keep a window alive. Each closure locks the pointer when
 * invoked and reads selections at that moment. The component-edit flags and the editing name are
 * different: they are plain values sampled while fill() runs, so they follow later changes only
 * when it is called again.
 */
#include "Window/WindowActionMenus.hpp"

#include <functional>

#include "Document/DocumentSession.hpp"
#include "Scene3D/SceneModel3D.hpp"
#include "Window/BodyExportSheets.hpp"
#include "Window/CADMenuModel.hpp"
#include "Window/DocumentWindowState.hpp"
#include "Window/ProjectFileActions.hpp"
#include "Window/SketchPlaneSheets.hpp"
#include "Window/WindowAlerts.hpp"
#include "Window/WindowDocumentSession.hpp"
#include "Window/WindowThreeMFExport.hpp"

namespace brenmoor {

namespace {

using WeakActionWindow = std::weak_ptr<DocumentWindowState>;

// An action on the live window; nothing once it is gone.
std::function<void()> onActionWindow(const WeakActionWindow& weak,
                                     std::function<void(const std::shared_ptr<DocumentWindowState>&)> body) {
    // The locked pointer lives until the body returns, so the state cannot be destroyed in the
    // middle of an action, even one that releases the window's other owners.
    return [weak, body = std::move(body)] {
        if (auto state = weak.lock()) body(state);
    };
}

// The member pointer picks the action now, but projectFiles() is asked for only when the item is
// used.
std::function<void()> onProjectFiles(const WeakActionWindow& weak, void (ProjectFileActions::*action)()) {
    return onActionWindow(weak, [action](const auto& state) { (state->projectFiles().*action)(); });
}

// A temporary BodyExportSheets is built around the live state for each call, so what one step must
// pass to the next has to be kept in that state.
std::function<void()> onExportSheets(const WeakActionWindow& weak, void (BodyExportSheets::*action)()) {
    return onActionWindow(weak, [action](const auto& state) { (BodyExportSheets(state).*action)(); });
}

}  // namespace

void WindowActionMenus::fill(CADMenuModel& model, const std::shared_ptr<DocumentWindowState>& state) {
    const WeakActionWindow weak = state;
    // The 3D selection is read at the click, not at fill time. With two points selected,
    // startPlaneCreation returns without opening the sheet.
    model.createPlaneFromPoints = onActionWindow(weak, [](const auto& live) {
        SketchPlaneSheets(live).startPlaneCreation(live->session()->sceneModel()->selectedPointIDs());
    });
    // Same sheet as above, fed from the picked face's points instead of the scene selection.
    model.newSketchFromSelectedArea = onActionWindow(
        weak, [](const auto& live) { SketchPlaneSheets(live).startPlaneCreation(live->selectedFacePointIDs()); });
    model.createPlaneFromCoordinates =
        onActionWindow(weak, [](const auto& live) { SketchPlaneSheets(live).startCoordinatePlaneCreation(); });

    // Starts the conversion with no library part; the alert's convertCarrying below passes the
    // held request to the same panel.
    model.convertToProjectBundle =
        onActionWindow(weak, [](const auto& live) { live->projectFiles().runBundleConversionPanel(); });
    model.exportAsFlatScript = onProjectFiles(weak, &ProjectFileActions::exportAsFlatScript);
    model.addFileToProject = onProjectFiles(weak, &ProjectFileActions::addFileToProject);
    model.updateFromLibrary = onProjectFiles(weak, &ProjectFileActions::updateFromLibrary);
    model.insertComponentFromFile = onProjectFiles(weak, &ProjectFileActions::insertComponentFromFile);
    model.newComponent = onProjectFiles(weak, &ProjectFileActions::newComponentFile);

    const auto& edit = state->session()->documentSession().componentEdit();
    model.componentEditActive = edit.editing;
    // The name is passed on only during an edit, so one left in the edit record does not reach the
    // menu.
    model.editingComponentName = edit.editing ? edit.name : std::nullopt;
    model.exportSelectedBodyToComponent = onExportSheets(weak, &BodyExportSheets::beginExportSelectedBody);
    model.exportSelectedPointAsAnchor = onExportSheets(weak, &BodyExportSheets::beginExportSelectedPoint);
    // The short circuit means the selected point is looked up only while a component is being
    // edited; the lookup's result then counts as true when it holds something.
    model.canExportSelectedPoint = edit.editing && BodyExportSheets(state).selectedTopologyPointVariable();
    model.setColor = onExportSheets(weak, &BodyExportSheets::beginSetBodyColor);
    model.exportThreeMF = onActionWindow(weak, [](const auto& live) { WindowThreeMFExport::exportThreeMF(*live); });
}

WindowAlertHandlers WindowActionMenus::alertHandlers(const std::shared_ptr<DocumentWindowState>& state) {
    const WeakActionWindow weak = state;
    // Builds handlers for actions that need the insertion request. The weak pointer and the action
    // are captured by copy, because the returned closures outlive this function.
    const auto withRequest = [weak](void (ProjectFileActions::*action)(const LibraryInsertionRequest&)) {
        return [weak, action](const LibraryInsertionRequest& request) {
            if (auto live = weak.lock()) (live->projectFiles().*action)(request);
        };
    };
    WindowAlertHandlers handlers;
    handlers.convertCarrying = [weak](const LibraryInsertionRequest& request) {
        if (auto live = weak.lock()) live->projectFiles().runBundleConversionPanel(request);
    };
    handlers.insertIntoFlatFile = withRequest(&ProjectFileActions::performLibraryInsert);
    // The two confirm handlers do not end their question; WindowAlerts wraps them so that the
    // pending prompt is cleared after they run.
    handlers.confirmExportBody = onExportSheets(weak, &BodyExportSheets::confirmExportSelectedBody);
    handlers.confirmExportPoint = onExportSheets(weak, &BodyExportSheets::confirmExportSelectedPoint);
    return handlers;
}

}  // namespace brenmoor
