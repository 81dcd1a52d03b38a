/*
 * Turns pointer events into ellipses, first collecting points by clicks and then shaping the
 * ellipse with one last drag. A stage count for each sub-mode decides whether the gesture being
 * built picks or drags, so it has to be built again after each pick. The drag steps keep a preview
 * in the record. The finishing steps copy the record, reset their sub-mode and only then decide
 * whether the ellipse goes to the ellipse tools, so an abandoned drag also loses its picks.
 */
#include "SketchView/Tools/SketchEllipseToolController.hpp"

#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Tools/SketchEllipseTools.hpp"
#include "Sketch/Tools/SketchToolGeometry.hpp"
#include "SketchView/Tools/SketchToolContext.hpp"

namespace brenmoor {

namespace {

// Screen points: the last drag of either sub-mode begins past the first and
// commits from the second.
constexpr double ellipseToolDragStart = 1;
// This is larger than the starting distance, so a drag released 1.5 points from its press may have
// shown a preview and still makes no ellipse.
constexpr double ellipseToolCommitDistance = 2;

// Measures the straight line from press to release, not the path between: an offset of (1, 1) is
// about 1.41 and fails, while (0, 2) is exactly 2 and commits. A long drag that returns to its
// press is therefore abandoned.
bool ellipseToolCommits(const Point2& startLocation, const Point2& location) {
    return (location - startLocation).norm() >= ellipseToolCommitDistance;
}

}  // namespace

namespace SketchEllipseToolController {

SketchToolGesture gesture(const SketchToolContext& context, int subMode, const CurrentState& currentState,
                          const ApplyState& applyState, bool isConstruction) {
    using State = SketchEllipseToolState;
    const auto step = [&](auto body) { return sketchToolStep(currentState, applyState, body); };
    SketchToolGesture gesture;
    const State record = currentState();
    if (subMode == 0 && record.stage < 2) {
        gesture.ended = step(
            [context](State& state, const Point2&, const Point2& location) { pickFocus(context, state, location); });
    } else if (subMode == 0) {
        // A click that stays under this distance runs neither handler, so both foci remain picked
        // and the drag can be tried again.
        gesture.minimumDistance = ellipseToolDragStart;
        gesture.changed = step([context](State& state, const Point2& start, const Point2& location) {
            dragEllipsePoint(context, state, start, location);
        });
        gesture.ended = step([context, isConstruction](State& state, const Point2& start, const Point2& location) {
            finishFocus(context, state, start, location, isConstruction);
        });
    } else if (record.threePointStage < 3) {
        gesture.ended = step([context](State& state, const Point2&, const Point2& location) {
            pickThreePoint(context, state, location);
        });
    } else {
        gesture.minimumDistance = ellipseToolDragStart;
        gesture.changed = step([context](State& state, const Point2&, const Point2& location) {
            threePointDimensionChanged(context, state, location);
        });
        gesture.ended = step([context, isConstruction](State& state, const Point2& start, const Point2& location) {
            finishThreePointEllipse(context, state, start, location, isConstruction);
        });
    }
    return gesture;
}

void resetFocusMode(SketchEllipseToolState& state) {
    state.activeEllipse.reset();
    state.focus1.reset();
    state.focus2.reset();
    // The count has to go back together with the foci, because the gesture chooses its branch by
    // the count and not by the pointers.
    state.stage = 0;
}

void resetThreePointMode(SketchEllipseToolState& state) {
    state.threePointStage = 0;
    state.threePointP1.reset();
    state.threePointP2.reset();
    state.threePointP3.reset();
    state.threePointPreview.reset();
}

void pickFocus(const SketchToolContext& context, SketchEllipseToolState& state, const Point2& location) {
    (state.stage == 0 ? state.focus1 : state.focus2) = context.pickPoint(location);
    // At 2 both foci are in place and the next gesture built drags the ellipse.
    ++state.stage;
}

void dragEllipsePoint(const SketchToolContext& context, SketchEllipseToolState& state, const Point2& startLocation,
                      const Point2& location) {
    if (!state.focus1 || !state.focus2) return;
    if (!state.activeEllipse) {
        // The preview is built on the picked foci themselves, while its third point is new, so
        // dragging writes to no picked point. The press position only serves to create that point
        // and is replaced in this same call.
        state.activeEllipse =
            Ellipse2D::create(state.focus1, state.focus2, Point2D::create(context.sketchSnapped(startLocation)));
    }
    state.activeEllipse->point->p = context.sketchSnapped(location);
}

void finishFocus(const SketchToolContext& context, SketchEllipseToolState& state, const Point2& startLocation,
                 const Point2& location, bool isConstruction) {
    // The copy keeps the points alive through the reset, which runs on every release, committed or
    // not.
    const SketchEllipseToolState picked = state;
    resetFocusMode(state);
    if (!ellipseToolCommits(startLocation, location) || !picked.activeEllipse || !picked.focus1 || !picked.focus2)
        return;
    // The point goes over where the last change left it; the release location only decides whether
    // to commit.
    context.ellipses.finalizeEllipse(
        picked.focus1, picked.focus2, picked.activeEllipse->point, isConstruction, context.scale());
}

void pickThreePoint(const SketchToolContext& context, SketchEllipseToolState& state, const Point2& location) {
    // A reference to the slot for the current stage, so the assignment below stores the pick in
    // the record: stage 0 fills the first, 1 the second and 2 the third.
    auto& pick = state.threePointStage == 0   ? state.threePointP1
                 : state.threePointStage == 1 ? state.threePointP2
                                              : state.threePointP3;
    pick = context.pickPoint(location);
    ++state.threePointStage;
}

void threePointDimensionChanged(const SketchToolContext& context, SketchEllipseToolState& state,
                                const Point2& location) {
    if (!state.threePointP1 || !state.threePointP2 || !state.threePointP3) return;
    // The foci are computed from the three picks and the pointer, so unlike in the other sub-mode
    // the preview needs foci of its own. Using the picked points for them would move the picks.
    const auto fitted = SketchToolGeometry::computeEllipseFrom4Points(
        state.threePointP1->p, state.threePointP2->p, state.threePointP3->p, context.sketch(location));
    if (!state.threePointPreview) {
        state.threePointPreview = Ellipse2D::create(
            Point2D::create(fitted.focus1), Point2D::create(fitted.focus2), Point2D::create(fitted.pointOnEllipse));
        return;
    }
    // Later changes move the same three points, so the preview stays one object for the whole
    // drag.
    state.threePointPreview->focus1->p = fitted.focus1;
    state.threePointPreview->focus2->p = fitted.focus2;
    state.threePointPreview->point->p = fitted.pointOnEllipse;
}

void finishThreePointEllipse(const SketchToolContext& context, SketchEllipseToolState& state,
                             const Point2& startLocation, const Point2& location, bool isConstruction) {
    const SketchEllipseToolState picked = state;
    resetThreePointMode(state);
    if (!ellipseToolCommits(startLocation, location) || !picked.threePointP1 || !picked.threePointP2 ||
        !picked.threePointP3)
        return;
    // The preview is not handed over: the picks and the unrounded release position go instead,
    // each pick with whether it is already one of the plane's points.
    context.ellipses.finalizeThreePointEllipse(picked.threePointP1, context.isPlanePoint(picked.threePointP1),
                                               picked.threePointP2, context.isPlanePoint(picked.threePointP2),
                                               picked.threePointP3, context.isPlanePoint(picked.threePointP3),
                                               context.sketch(location), isConstruction);
}

}  // namespace SketchEllipseToolController

}  // namespace brenmoor
