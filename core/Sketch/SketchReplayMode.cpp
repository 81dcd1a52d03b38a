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
    model_.commandLogger_->setSuspended(enabled);
    if (enabled) return;
    if (needsSyncAfterScriptExecution_) {
        needsSyncAfterScriptExecution_ = false;
        model_.sync_->syncAllSketches3Dto2D();
        model_.didChange.markChanged();
        // Projections of other sketches and bodies were computed before the run.
        model_.planeContentsReplaced.send();
    }
    // A sketch read from a file shows its verdict without waiting for an edit.
    model_.solving_->refreshSketchDiagnosticsAfterChange();
}

void SketchReplayMode::finishScriptReplay(int originalSketchIndex, bool clearCommands, const std::string& script) {
    if (model_.currentSketchIndex_ != originalSketchIndex) model_.planes_->setCurrentSketchIndex(originalSketchIndex);
    model_.planes_->restoreSketch(model_.currentSketchIndex_);
    if (clearCommands) {
        // The run may have made planes the script's context lines name.
        model_.commandLogger_->updateSketchContext(model_.currentSketchIndex_, model_.sketchStore_->sketchNames_);
        model_.commandLogger_->reloadScriptCommands(script);
    }
    // Leaving script mode, which follows at once, reads every plane back
    // from 3D and detects its areas. Passes here as well would convert (and
    // warn about) every point again with nothing changed in between.
    if (isExecutingScript_) {
        needsSyncAfterScriptExecution_ = true;
        return;
    }
    model_.sync_->syncAllSketches3Dto2D();
    model_.didChange.markChanged();
}

// ---- Reset ----

void SketchReplayMode::clearGeometryOnly() {
    model_.publishLists({});
    model_.sketchStore_->dimensionLabelOffsets_.clear();
    model_.commandLogger_->symbolRegistry().reset();
    if (auto owner = model_.design()) {
        owner->withStateLock([&] { owner->clearAllGeometry(); });
        model_.sketchStore_->sketches_ = owner->referenceSystem().list();
        model_.sketchStore_->sketchNames_ = owner->referenceSystem().names();
    }
    model_.sketchStore_->store_.assign(model_.sketchStore_->sketches_.size(), SketchPlaneStorage{});
    model_.listBookkeeping_.invalidate();
    // Only the standard planes are left: a custom one falls back to the first.
    if (static_cast<std::size_t>(model_.currentSketchIndex_) >= model_.sketchStore_->sketches_.size())
        model_.planes_->setCurrentSketchIndex(0);
    model_.plane_ = model_.sketchStore_->sketches_[static_cast<std::size_t>(model_.currentSketchIndex_)];
    model_.didChange.markChanged();
    model_.geometryCleared.send();
}

void SketchReplayMode::clearAllGeometry() {
    clearGeometryOnly();
    model_.commandLogger_->clearCommands();
    // The logger's suspension belongs to whoever runs the script.
    isExecutingScript_ = false;
    setReplayingScript(false);
}

void SketchReplayMode::setReplayingScript(bool replaying) { model_.didChange.assign(isReplayingScript_, replaying); }

}  // namespace brenmoor
