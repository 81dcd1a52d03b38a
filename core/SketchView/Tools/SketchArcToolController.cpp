/*
 * Supplies the arc tool's gesture handlers, which work on a state value passed in rather than on
 * members. The stage selects the handlers: the first click stores a centre, the second a start,
 * the third commits. Between clicks the changed handlers rebuild a preview, and after the start
 * they also add up the signed angle that decides the arc's direction. Commit copies the state and
 * resets it before finalizing.
 */
#include "SketchView/Tools/SketchArcToolController.hpp"

#include <cmath>
#include <numbers>

#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Tools/SketchArcTool.hpp"
#include "SketchView/Tools/SketchToolContext.hpp"

namespace brenmoor {

namespace {

// A release nearer than this to its press, in screen points, is a click.
constexpr double arcToolClickRadius = 5;

// The comparison is strict: a distance of exactly 5 counts as a drag.
bool isArcToolClick(const Point2& startLocation, const Point2& location) {
    return (location - startLocation).norm() < arcToolClickRadius;
}

double arcToolAngle(const Point2& center, const Point2& p) {
    return std::atan2(p.y() - center.y(), p.x() - center.x());
}

}  // namespace

namespace SketchArcToolController {

// The stage is read once, here, so handlers already built keep their stage, and a new stage needs
// a newly built gesture. The construction setting is likewise captured by value at this point.
SketchToolGesture gesture(const SketchToolContext& context, const CurrentState& currentState,
                          const ApplyState& applyState, bool isConstruction) {
    SketchToolGesture gesture;
    const auto step = [&](auto body) { return sketchToolStep(currentState, applyState, body); };
    switch (currentState().stage) {
        // No changed handler: without a centre there is nothing to preview.
        case 0:
            gesture.ended = step([context](SketchArcToolState& state, const Point2& start, const Point2& location) {
                pickCenter(context, state, start, location);
            });
            break;
        case 1:
            gesture.changed = step([context](SketchArcToolState& state, const Point2&, const Point2& location) {
                startChanged(context, state, location);
            });
            gesture.ended = step([context](SketchArcToolState& state, const Point2& start, const Point2& location) {
                pickStart(context, state, start, location);
            });
            break;
        default:
            gesture.changed = step([context](SketchArcToolState& state, const Point2&, const Point2& location) {
                endChanged(context, state, location);
            });
            gesture.ended =
                step([context, isConstruction](SketchArcToolState& state, const Point2& start, const Point2& location) {
                    finish(context, state, start, location, isConstruction);
                });
    }
    return gesture;
}

void reset(SketchArcToolState& state) { state = SketchArcToolState{}; }

void pickCenter(const SketchToolContext& context, SketchArcToolState& state, const Point2& startLocation,
                const Point2& location) {
    if (!isArcToolClick(startLocation, location)) return;
    // The press position is picked, not the release, which may lie a few points away.
    state.center = context.pickPoint(startLocation);
    state.stage = 1;
}

void startChanged(const SketchToolContext& context, SketchArcToolState& state, const Point2& location) {
    if (!state.center) return;
    const auto pointer = Point2D::create(context.sketchSnapped(location));
    // The pointer serves as both start and end until a start is chosen.
    state.preview = Arc2D::create(state.center, pointer, pointer, false);
}

void pickStart(const SketchToolContext& context, SketchArcToolState& state, const Point2& startLocation,
               const Point2& location) {
    if (!isArcToolClick(startLocation, location)) return;
    state.startPoint = context.pickPoint(startLocation);
    // Drops the preview built on the provisional start.
    state.preview.reset();
    state.cumulativeAngle = 0;
    // The sweep is measured from the picked start, which may be an existing point slightly off the
    // pointer.
    if (state.center) state.lastAngle = arcToolAngle(state.center->p, state.startPoint->p);
    state.stage = 2;
}

void endChanged(const SketchToolContext& context, SketchArcToolState& state, const Point2& location) {
    if (!state.center || !state.startPoint) return;
    const Point2 p = context.sketchSnapped(location);
    const double theta = arcToolAngle(state.center->p, p);
    // The step the pointer took, the short way round.
    double step = theta - state.lastAngle;
    // Angles jump at ±pi, so a move from 3.0 to -3.0 gives -6.0, corrected to about 0.28. This
    // holds only while the pointer turns less than half a circle between events.
    if (step > std::numbers::pi) step -= 2 * std::numbers::pi;
    if (step < -std::numbers::pi) step += 2 * std::numbers::pi;
    // The sum is not wrapped, so the direction survives a long sweep: three steps of -pi/2 give
    // -3pi/2, still clockwise, although the end lies a quarter turn the other way.
    state.cumulativeAngle += step;
    state.lastAngle = theta;
    state.preview = Arc2D::create(state.center, state.startPoint, Point2D::create(p), state.cumulativeAngle < 0);
}

void finish(const SketchToolContext& context, SketchArcToolState& state, const Point2& startLocation,
            const Point2& location, bool isConstruction) {
    // A drag leaves before the reset, so the picks and the angle swept so far remain for another
    // try.
    if (!isArcToolClick(startLocation, location)) return;
    // The reset wipes the picks, the sum and the preview, so the commit works from this copy. The
    // state is back at the first stage whatever finalizeArc does.
    const SketchArcToolState picked = state;
    reset(state);
    if (!picked.center || !picked.startPoint) return;
    const auto end = context.pickPoint(startLocation);
    // A sum of exactly zero is passed as not clockwise.
    context.arcs.finalizeArc(
        picked.center, picked.startPoint, end->p, picked.cumulativeAngle < 0, isConstruction, context.scale());
}

}  // namespace SketchArcToolController

}  // namespace brenmoor
