/*
 * Collects three clicks into an arc and works out its direction from how the pointer travelled
 * around the centre. Each release either completes a click, which fills the next empty pick, or is
 * discarded as a drag. From the second pick on, presses and moves feed a running signed angle,
 * whose sign is read when the third click commits.
 */
#include "SketchView/Tools/ArcToolController.hpp"

#include <cmath>

#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Tools/SketchArcTool.hpp"
#include "Sketch/Tools/SketchHitTesting.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "Utilities/CoordinateSnapping.hpp"

namespace brenmoor {

namespace {

// A release nearer than this to its press is a click.
constexpr double arcToolClickRadius = 5;

}  // namespace

void ArcToolController::press(const Point2& at) {
    pressedAt_ = at;
    sweepTo(at);
}

void ArcToolController::move(const Point2& at) { sweepTo(at); }

bool ArcToolController::release(const Point2& at) {
    if (!pressedAt_) return false;
    const Point2 pressed = *pressedAt_;
    // Cleared before the distance test, so a drag uses up its press but leaves earlier picks in
    // place.
    pressedAt_.reset();
    const double scale = editor_.transform().scale();
    // The radius is divided by the scale to compare in sketch units: at scale 2 the limit is 2.5.
    if (!((at - pressed).norm() < arcToolClickRadius / scale)) return false;
    if (!center_) {
        center_ = hitTesting_.pickPoint(pressed, scale);
        return false;
    }
    if (!start_) {
        start_ = hitTesting_.pickPoint(pressed, scale);
        cumulativeAngle_ = 0;
        lastAngle_ = std::atan2(start_->p.y() - center_->p.y(), start_->p.x() - center_->p.x());
        return false;
    }
    // Copied, along with the direction, because cancel clears them before the arc is finalized.
    const auto center = center_, start = start_;
    const bool clockwise = cumulativeAngle_ < 0;
    cancel();
    const auto end = hitTesting_.pickPoint(pressed, scale);
    return tool_.finalizeArc(center, start, end->p, clockwise, isConstruction_, scale);
}

void ArcToolController::cancel() {
    pressedAt_.reset();
    center_.reset();
    start_.reset();
    cumulativeAngle_ = 0;
    lastAngle_ = 0;
}

void ArcToolController::sweepTo(const Point2& at) {
    if (!center_ || !start_) return;
    const Point2 p = CoordinateSnapping::snap(Point2(at));
    const double theta = std::atan2(p.y() - center_->p.y(), p.x() - center_->p.x());
    double step = theta - lastAngle_;
    // Takes the short way across the ±pi seam: from 3.0 to -3.0 the raw step is -6.0, corrected to
    // about 0.28.
    if (step > M_PI) step -= 2 * M_PI;
    if (step < -M_PI) step += 2 * M_PI;
    cumulativeAngle_ += step;
    lastAngle_ = theta;
}

}  // namespace brenmoor
