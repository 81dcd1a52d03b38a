#pragma once

#include <functional>
#include <memory>

#include "Platform/Path2D.hpp"
#include "SketchView/Tools/SketchToolGesture.hpp"

namespace brenmoor {

class Ellipse2D;
class Point2D;
struct SketchToolContext;

// The ellipse tool's record between pointer events; each sub-mode uses only
// its own fields.
struct SketchEllipseToolState {
    // Foci: the preview on both foci and the dragged point, never in the
    // model; how many foci are picked (0 to 2) and the foci.
    std::shared_ptr<Ellipse2D> activeEllipse;
    int stage = 0;
    std::shared_ptr<Point2D> focus1;
    std::shared_ptr<Point2D> focus2;
    // Three points: how many are picked (0 to 3), the picks and the preview
    // fitted to them and the pointer.
    int threePointStage = 0;
    std::shared_ptr<Point2D> threePointP1;
    std::shared_ptr<Point2D> threePointP2;
    std::shared_ptr<Point2D> threePointP3;
    std::shared_ptr<Ellipse2D> threePointPreview;
};

// The ellipse tool in two sub-modes: 0 by two foci and a point dragged onto
// the ellipse, any other value through three points and a drag that sets
// its width. Picks take the release location: an existing point within 12
// screen points, else a temporary one. The last drag needs 1 screen point
// to begin, and a release under 2 screen points from its press abandons the
// ellipse. No state of its own.
namespace SketchEllipseToolController {

using CurrentState = std::function<SketchEllipseToolState()>;
using ApplyState = std::function<void(SketchEllipseToolState)>;

// The gesture of the sub-mode and record at the time it is built.
SketchToolGesture gesture(const SketchToolContext& context, int subMode, const CurrentState& currentState,
                          const ApplyState& applyState, bool isConstruction);
// Each drops its own sub-mode's picks and preview; the other's stay.
void resetFocusMode(SketchEllipseToolState& state);
void resetThreePointMode(SketchEllipseToolState& state);

void pickFocus(const SketchToolContext& context, SketchEllipseToolState& state, const Point2& location);
void dragEllipsePoint(const SketchToolContext& context, SketchEllipseToolState& state, const Point2& startLocation,
                      const Point2& location);
void finishFocus(const SketchToolContext& context, SketchEllipseToolState& state, const Point2& startLocation,
                 const Point2& location, bool isConstruction);
void pickThreePoint(const SketchToolContext& context, SketchEllipseToolState& state, const Point2& location);
// The pointer, not rounded, is the size point.
void threePointDimensionChanged(const SketchToolContext& context, SketchEllipseToolState& state,
                                const Point2& location);
void finishThreePointEllipse(const SketchToolContext& context, SketchEllipseToolState& state,
                             const Point2& startLocation, const Point2& location, bool isConstruction);

}  // namespace SketchEllipseToolController

}  // namespace brenmoor
