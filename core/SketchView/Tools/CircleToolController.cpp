/*
 * Runs two kinds of circle gesture over one set of pointer events. In centre-radius mode a live
 * circle is started on press, updated on moves and finalized on release. In the other modes
 * presses do nothing and releases gather picks until the last one commits. Either way the stored
 * state is emptied before finalizing, so the next gesture starts afresh.
 */
#include "SketchView/Tools/CircleToolController.hpp"

#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Tools/SketchCircleTools.hpp"
#include "Sketch/Tools/SketchHitTesting.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "Utilities/CoordinateSnapping.hpp"

namespace brenmoor {

void CircleToolController::press(const Point2& at) {
    if (mode_ != Mode::centerRadius) return;
    // A second press with no release between would otherwise leave the earlier circle behind in
    // the sketch.
    if (activeCircle_) tools_.cancelCircle(activeCircle_);
    activeCircle_ = tools_.startCircle(at, editor_.transform().scale());
}

void CircleToolController::move(const Point2& at) {
    if (activeCircle_) tools_.updateCircle(activeCircle_, at);
}

bool CircleToolController::release(const Point2& at) {
    const double scale = editor_.transform().scale();
    if (mode_ == Mode::centerRadius) {
        if (!activeCircle_) return false;
        // Taken out of the member first, so a later cancel cannot withdraw a circle that was
        // already finalized.
        const auto circle = std::move(activeCircle_);
        activeCircle_.reset();
        tools_.updateCircle(circle, at);
        circle->isConstruction = isConstruction_;
        return tools_.finalizeCircle(circle, scale);
    }
    // Diameter needs one earlier pick, three-point needs two.
    const bool lastPick = mode_ == Mode::diameter ? first_ != nullptr : second_ != nullptr;
    if (!lastPick) {
        (first_ ? second_ : first_) = hitTesting_.pickPoint(at, scale);
        return false;
    }
    // Null when no point is near; the final position then stands in for it.
    const auto existing = hitTesting_.findNearbyPoint(at, scale);
    const auto first = std::move(first_), second = std::move(second_);
    cancel();
    if (mode_ == Mode::diameter)
        return tools_.finalizeDiameterCircle(first, hitTesting_.isPlanePoint(first), at, existing, isConstruction_);
    // An existing point keeps its exact position; only a free position is snapped.
    const Point2 third = existing ? existing->p : CoordinateSnapping::snap(Point2(at));
    return tools_.finalizeThreePointCircle(first, hitTesting_.isPlanePoint(first), second,
                                           hitTesting_.isPlanePoint(second), third, existing, isConstruction_);
}

void CircleToolController::cancel() {
    if (activeCircle_) tools_.cancelCircle(activeCircle_);
    activeCircle_.reset();
    first_.reset();
    second_.reset();
}

}  // namespace brenmoor
