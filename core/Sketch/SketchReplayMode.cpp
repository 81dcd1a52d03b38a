#include "Sketch/SketchReplayMode.hpp"

#include <exception>
#include <string>

#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADCommandLoggerError.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Circle3D.hpp"
#include "Design/Elements/Ellipse3D.hpp"
#include "Design/Elements/Line3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Sketch/AreaDetection/Area2DAdapter.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Sketch/SketchModel.hpp"
#include "Sketch/SketchPlanes.hpp"
#include "Utilities/AppLogger.hpp"

namespace brenmoor {

// ---- Script mode ----

void SketchReplayMode::setScriptExecutionMode(bool enabled) {
    isExecutingScript_ = enabled;
    setReplayingScript(enabled);
    model_.commandLogger()->setSuspended(enabled);
    if (enabled) return;
    if (needsSyncAfterScriptExecution_) {
        needsSyncAfterScriptExecution_ = false;
        model_.sync().syncAllSketches3Dto2D();
        model_.didChange.markChanged();
        // Projections of other sketches and bodies were computed before the run.
        model_.planeContentsReplaced.send();
    }
    // A sketch read from a file shows its verdict without waiting for an edit.
    model_.solving().refreshSketchDiagnosticsAfterChange();
}

void SketchReplayMode::finishScriptReplay(int originalSketchIndex, bool clearCommands, const std::string& script) {
    if (model_.currentSketchIndex() != originalSketchIndex) model_.planes().setCurrentSketchIndex(originalSketchIndex);
    model_.planes().restoreSketch(model_.currentSketchIndex());
    if (clearCommands) {
        // The run may have made planes the script's context lines name.
        model_.commandLogger()->updateSketchContext(model_.currentSketchIndex(), model_.sketchStore().sketchNames());
        model_.commandLogger()->reloadScriptCommands(script);
    }
    // Leaving script mode, which follows at once, reads every plane back
    // from 3D and detects its areas. Passes here as well would convert (and
    // warn about) every point again with nothing changed in between.
    if (isExecutingScript_) {
        needsSyncAfterScriptExecution_ = true;
        return;
    }
    model_.sync().syncAllSketches3Dto2D();
    model_.didChange.markChanged();
}

// ---- Reset ----

void SketchReplayMode::clearGeometryOnly() {
    auto& store = model_.sketchStore();
    store.publishLists({});
    store.clearDimensionLabelOffsets();
    model_.commandLogger()->symbolRegistry().reset();
    if (auto owner = model_.design()) {
        owner->withStateLock([&] { owner->clearAllGeometry(); });
        store.readPlanesFromDesign(*owner);
    }
    store.resetStoredLists();
    // Only the standard planes are left: a custom one falls back to the first.
    if (static_cast<std::size_t>(model_.currentSketchIndex()) >= store.sketches().size())
        model_.planes().setCurrentSketchIndex(0);
    store.setActivePlane(store.sketches()[static_cast<std::size_t>(model_.currentSketchIndex())]);
    model_.didChange.markChanged();
    store.checkInvariants();
    model_.geometryCleared.send();
}

void SketchReplayMode::clearAllGeometry() {
    clearGeometryOnly();
    model_.commandLogger()->clearCommands();
    // The logger's suspension belongs to whoever runs the script.
    isExecutingScript_ = false;
    setReplayingScript(false);
}

void SketchReplayMode::setReplayingScript(bool replaying) { model_.didChange.assign(isReplayingScript_, replaying); }

}  // namespace brenmoor
