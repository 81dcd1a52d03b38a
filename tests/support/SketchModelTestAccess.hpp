#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Sketch/SketchModel.hpp"

namespace brenmoor {

// Leaves a model's lists and flags as code outside its operations, or a run
// in the middle, would leave them, so tests can show how the operations cope.
struct SketchModelTestAccess {
    // Whoever writes the lists directly drops the model's index of them, as
    // the model's own writes outside the storage operations do.
    static auto& points(SketchModel& model) {
        model.listBookkeeping_.invalidate();
        return model.points_;
    }
    static auto& lines(SketchModel& model) {
        model.listBookkeeping_.invalidate();
        return model.lines_;
    }
    static auto& arcs(SketchModel& model) {
        model.listBookkeeping_.invalidate();
        return model.arcs_;
    }
    static std::vector<SketchModel::SketchStorage>& store(SketchModel& model) {
        model.listBookkeeping_.invalidate();
        return model.sketchStore_->store_;
    }
    static bool syncInProgress(const SketchModel& model) { return model.sync_->syncInProgress_; }
    static bool syncPending(const SketchModel& model) { return model.sync_->syncPending_; }
    // Script mode's flags alone, without the logger's suspension or the
    // sync owed at its end.
    static void setExecutingScript(SketchModel& model, bool executing) {
        model.replay_->isExecutingScript_ = executing;
    }
    static void setReplayingScript(SketchModel& model, bool replaying) {
        model.replay_->isReplayingScript_ = replaying;
    }
    static void setSuppressingInternalLogging(SketchModel& model, bool suppressing) {
        model.replay_->isSuppressingInternalLogging_ = suppressing;
    }
    // A background solve's progress line, as its worker publishes it.
    static void setSolverProgressText(SketchModel& model, std::optional<std::string> text) {
        model.solverProgressText_ = std::move(text);
        model.didChange.markChanged();
    }
};

}  // namespace brenmoor
