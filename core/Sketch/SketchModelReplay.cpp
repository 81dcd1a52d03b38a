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
#include "Sketch/SketchVisibilityModel.hpp"
#include "Utilities/AppLogger.hpp"

namespace brenmoor {

// ---- Script mode ----

void SketchModel::setScriptExecutionMode(bool enabled) {
    isExecutingScript_ = enabled;
    publish(isReplayingScript_, enabled);
    commandLogger_->setSuspended(enabled);
    if (enabled || !needsSyncAfterScriptExecution_) return;
    needsSyncAfterScriptExecution_ = false;
    sync_->syncAllSketches3Dto2D();
    didChange.markChanged();
    // Projections of other sketches and bodies were computed before the run.
    visibilityModel_->invalidateAll();
}

void SketchModel::finishScriptReplay(int originalSketchIndex, bool clearCommands, const std::string& script) {
    if (currentSketchIndex_ != originalSketchIndex) setCurrentSketchIndex(originalSketchIndex);
    restoreSketch(currentSketchIndex_);
    if (clearCommands) {
        // The run may have made planes the script's context lines name.
        commandLogger_->updateSketchContext(currentSketchIndex_, sketchStore_->sketchNames_);
        commandLogger_->reloadScriptCommands(script);
    }
    // Leaving script mode, which follows at once, reads every plane back
    // from 3D and detects its areas. Passes here as well would convert (and
    // warn about) every point again with nothing changed in between.
    if (isExecutingScript_) {
        needsSyncAfterScriptExecution_ = true;
        return;
    }
    sync_->syncAllSketches3Dto2D();
    didChange.markChanged();
}

// ---- Reset ----

void SketchModel::clearGeometryOnly() {
    publishLists({});
    sketchStore_->dimensionLabelOffsets_.clear();
    commandLogger_->symbolRegistry().reset();
    if (auto owner = design()) {
        owner->withStateLock([&] { owner->clearAllGeometry(); });
        sketchStore_->sketches_ = owner->sketchPlanes();
        sketchStore_->sketchNames_ = owner->sketchPlaneNames();
    }
    sketchStore_->store_.assign(sketchStore_->sketches_.size(), SketchStorage{});
    listBookkeeping_.invalidate();
    // Only the standard planes are left: a custom one falls back to the first.
    if (static_cast<std::size_t>(currentSketchIndex_) >= sketchStore_->sketches_.size()) setCurrentSketchIndex(0);
    plane_ = sketchStore_->sketches_[static_cast<std::size_t>(currentSketchIndex_)];
    didChange.markChanged();
    geometryCleared.send();
}

void SketchModel::clearAllGeometry() {
    clearGeometryOnly();
    commandLogger_->clearCommands();
    // The logger's suspension belongs to whoever runs the script.
    isExecutingScript_ = false;
    publish(isReplayingScript_, false);
}

}  // namespace brenmoor
