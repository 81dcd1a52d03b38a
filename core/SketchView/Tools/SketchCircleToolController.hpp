#pragma once

#include <functional>
#include <memory>

#include "Platform/Path2D.hpp"
#include "SketchView/Tools/SketchToolGesture.hpp"

namespace brenmoor {

class Circle2D;
class Point2D;
struct SketchToolContext;

// The circle tool's record between pointer events; each sub-mode uses only
// its own fields.
struct SketchCircleToolState {
    // Centre and radius: the circle being dragged out, already in the
    // model's lists (a cancel takes it back out).
    std::shared_ptr<Circle2D> activeCircle;
    // Diameter: the first end (existing or temporary) and the preview.
    std::shared_ptr<Point2D> diameterPoint1;
    std::shared_ptr<Circle2D> diameterPreviewCircle;
    // Three points: how many are picked (0 to 2), the picks and the preview.
    int threePointStage = 0;
    std::shared_ptr<Point2D> threePointP1;
    std::shared_ptr<Point2D> threePointP2;
    std::shared_ptr<Circle2D> threePointPreviewCircle;
};

// The circle tool in three sub-modes: 0 by centre and radius (one drag;
// there is no minimum distance, and a radius that rounds to nothing makes no
// circle), 1 by the ends of a diameter, any other value through three
// points. Diameter and three-point picks take the release location: an
// existing point within 12 screen points, else a temporary one that gives
// only its position. Previews live only in the record. No state of its own.
namespace SketchCircleToolController {

using CurrentState = std::function<SketchCircleToolState()>;
using ApplyState = std::function<void(SketchCircleToolState)>;

// The gesture of the sub-mode and record at the time it is built.
SketchToolGesture gesture(const SketchToolContext& context, int subMode, const CurrentState& currentState,
                          const ApplyState& applyState, bool isConstruction);
// Drops the three-point picks and preview; the other fields stay.
void resetThreePoint(SketchCircleToolState& state);

void centerRadiusChanged(const SketchToolContext& context, SketchCircleToolState& state, const Point2& startLocation,
                         const Point2& location);
void centerRadiusEnded(const SketchToolContext& context, SketchCircleToolState& state, bool isConstruction);
void diameterPickFirst(const SketchToolContext& context, SketchCircleToolState& state, const Point2& location);
void diameterChanged(const SketchToolContext& context, SketchCircleToolState& state, const Point2& location);
void diameterEnded(const SketchToolContext& context, SketchCircleToolState& state, const Point2& location,
                   bool isConstruction);
void threePointPick(const SketchToolContext& context, SketchCircleToolState& state, const Point2& location);
// Keeps the last preview while the three positions are collinear.
void threePointChanged(const SketchToolContext& context, SketchCircleToolState& state, const Point2& location);
void threePointEnded(const SketchToolContext& context, SketchCircleToolState& state, const Point2& location,
                     bool isConstruction);

}  // namespace SketchCircleToolController

}  // namespace brenmoor
