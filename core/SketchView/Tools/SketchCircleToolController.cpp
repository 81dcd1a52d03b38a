/*
 * Turns pointer events into circles, with one branch of the gesture for each sub-mode. The branch
 * is chosen from the record as it stands when the gesture is built, so after a pick the gesture
 * has to be built again for the next stage to take effect. Change steps create or move a circle
 * held in the record. The finishing steps empty their fields of the record first and then hand the
 * circle or its points to the circle tools, so the next press begins from nothing.
 */
#include "SketchView/Tools/SketchCircleToolController.hpp"

#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Tools/SketchCircleTools.hpp"
#include "Sketch/Tools/SketchToolGeometry.hpp"
#include "SketchView/Tools/SketchToolContext.hpp"

namespace brenmoor {

namespace {

// Moves a preview circle, or makes it on a centre of its own.
void placeCirclePreview(std::shared_ptr<Circle2D>& preview, const Point2& center, double radius) {
    // The centre made here belongs to the preview alone, so later calls can write its position
    // without moving a picked point.
    if (!preview) {
        preview = Circle2D::create(Point2D::create(center), radius);
        return;
    }
    preview->center->p = center;
    preview->radius = radius;
}

}  // namespace

namespace SketchCircleToolController {

SketchToolGesture gesture(const SketchToolContext& context, int subMode, const CurrentState& currentState,
                          const ApplyState& applyState, bool isConstruction) {
    using State = SketchCircleToolState;
    // The getter and setter are copied into every handler, so the handlers outlive this call
    // although the lambda itself captures by reference.
    const auto step = [&](auto body) { return sketchToolStep(currentState, applyState, body); };
    SketchToolGesture gesture;
    const State record = currentState();
    if (subMode == 0) {
        // The context is copied, but its members are references, so a handler sees the view
        // transform as it is at the event.
        gesture.changed = step([context](State& state, const Point2& start, const Point2& location) {
            centerRadiusChanged(context, state, start, location);
        });
        // The release location is unused: the circle keeps the size the last change gave it, and
        // without a change there is nothing to finish.
        gesture.ended = step([context, isConstruction](State& state, const Point2&, const Point2&) {
            centerRadiusEnded(context, state, isConstruction);
        });
    } else if (subMode == 1 && !record.diameterPoint1) {
        gesture.ended = step([context](State& state, const Point2&, const Point2& location) {
            diameterPickFirst(context, state, location);
        });
    } else if (subMode == 1) {
        gesture.changed = step([context](State& state, const Point2&, const Point2& location) {
            diameterChanged(context, state, location);
        });
        gesture.ended = step([context, isConstruction](State& state, const Point2&, const Point2& location) {
            diameterEnded(context, state, location, isConstruction);
        });
    } else if (record.threePointStage < 2) {
        gesture.ended = step([context](State& state, const Point2&, const Point2& location) {
            threePointPick(context, state, location);
        });
    } else {
        gesture.changed = step([context](State& state, const Point2&, const Point2& location) {
            threePointChanged(context, state, location);
        });
        gesture.ended = step([context, isConstruction](State& state, const Point2&, const Point2& location) {
            threePointEnded(context, state, location, isConstruction);
        });
    }
    return gesture;
}

void resetThreePoint(SketchCircleToolState& state) {
    state.threePointStage = 0;
    state.threePointP1.reset();
    state.threePointP2.reset();
    state.threePointPreviewCircle.reset();
}

void centerRadiusChanged(const SketchToolContext& context, SketchCircleToolState& state, const Point2& startLocation,
                         const Point2& location) {
    // The centre comes from the press, not from the current location, so it stays put while later
    // changes only move the rim.
    if (!state.activeCircle)
        state.activeCircle = context.circles.startCircle(context.sketch(startLocation), context.scale());
    context.circles.updateCircle(state.activeCircle, context.sketch(location));
}

void centerRadiusEnded(const SketchToolContext& context, SketchCircleToolState& state, bool isConstruction) {
    // The record lets go of the circle before the tools finish it, so the next drag cannot resize
    // it.
    const auto circle = std::move(state.activeCircle);
    state.activeCircle.reset();
    if (!circle) return;
    circle->isConstruction = isConstruction;
    context.circles.finalizeCircle(circle, context.scale());
}

void diameterPickFirst(const SketchToolContext& context, SketchCircleToolState& state, const Point2& location) {
    // Once this is set, the next gesture built takes the branch that drags the second end.
    state.diameterPoint1 = context.pickPoint(location);
}

void diameterChanged(const SketchToolContext& context, SketchCircleToolState& state, const Point2& location) {
    if (!state.diameterPoint1) return;
    const Point2 first = state.diameterPoint1->p;
    const Point2 q = context.sketchSnapped(location);
    // The centre is the midpoint and the radius half the distance: ends at (0, 0) and (6, 8) give
    // centre (3, 4) and radius 5.
    placeCirclePreview(state.diameterPreviewCircle, (first + q) / 2, (q - first).norm() / 2);
}

void diameterEnded(const SketchToolContext& context, SketchCircleToolState& state, const Point2& location,
                   bool isConstruction) {
    // Both fields are emptied before the check, so a release leaves the sub-mode at its first pick
    // whatever follows.
    const auto first = std::move(state.diameterPoint1);
    state.diameterPoint1.reset();
    state.diameterPreviewCircle.reset();
    if (!first) return;
    context.circles.finalizeDiameterCircle(first, context.isPlanePoint(first), context.sketch(location),
                                           context.findNearbyPoint(location), isConstruction);
}

void threePointPick(const SketchToolContext& context, SketchCircleToolState& state, const Point2& location) {
    (state.threePointStage == 0 ? state.threePointP1 : state.threePointP2) = context.pickPoint(location);
    // The count runs 0, 1, 2; at 2 the next gesture built previews and finishes instead of
    // picking.
    ++state.threePointStage;
}

void threePointChanged(const SketchToolContext& context, SketchCircleToolState& state, const Point2& location) {
    if (!state.threePointP1 || !state.threePointP2) return;
    // Picks at (0, 0) and (6, 0) with the pointer at (0, 8) give centre (3, 4) and radius 5.
    const auto circle = SketchToolGeometry::circumscribedCircle(
        state.threePointP1->p, state.threePointP2->p, context.sketchSnapped(location));
    if (circle) placeCirclePreview(state.threePointPreviewCircle, circle->center, circle->radius);
}

void threePointEnded(const SketchToolContext& context, SketchCircleToolState& state, const Point2& location,
                     bool isConstruction) {
    // Copied before the reset, which would otherwise drop the picks still needed below.
    const auto first = state.threePointP1, second = state.threePointP2;
    resetThreePoint(state);
    if (!first || !second) return;
    const auto existing = context.findNearbyPoint(location);
    // An existing point gives its exact position, so the circle passes through it rather than
    // through the rounded pointer position.
    const Point2 third = existing ? existing->p : context.sketchSnapped(location);
    context.circles.finalizeThreePointCircle(
        first, context.isPlanePoint(first), second, context.isPlanePoint(second), third, existing, isConstruction);
}

}  // namespace SketchCircleToolController

}  // namespace brenmoor
