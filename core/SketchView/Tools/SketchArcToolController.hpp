#pragma once

#include <functional>
#include <memory>

#include "Platform/Path2D.hpp"
#include "SketchView/Tools/SketchToolGesture.hpp"

namespace brenmoor {

class Arc2D;
class Point2D;
struct SketchToolContext;

// The arc tool's record between pointer events.
struct SketchArcToolState {
    // 0 picking the centre, 1 the start, 2 sweeping to the end.
    int stage = 0;
    // Existing points or temporary ones.
    std::shared_ptr<Point2D> center;
    std::shared_ptr<Point2D> startPoint;
    // Shown while the pointer is dragged; never in the model.
    std::shared_ptr<Arc2D> preview;
    // The pointer's angular steps about the centre since the start was
    // picked, counter-clockwise positive, in radians; and its last angle.
    double cumulativeAngle = 0;
    double lastAngle = 0;
};

// The arc tool: three clicks pick the centre, the start and the end, each at
// its press (an existing point within 12 screen points, else a temporary
// one); a release 5 screen points or more from its press picks nothing.
// After the start every pointer event adds its angular step about the centre
// to a sum, and the arc runs clockwise when the sum is negative, so sweeping
// round the centre draws the long way. No state of its own: the editor keeps
// the record.
namespace SketchArcToolController {

using CurrentState = std::function<SketchArcToolState()>;
using ApplyState = std::function<void(SketchArcToolState)>;

// The gesture of the record's stage at the time it is built.
SketchToolGesture gesture(const SketchToolContext& context, const CurrentState& currentState,
                          const ApplyState& applyState, bool isConstruction);
// Back to the resting record; the model keeps nothing of the arc begun.
void reset(SketchArcToolState& state);

void pickCenter(const SketchToolContext& context, SketchArcToolState& state, const Point2& startLocation,
                const Point2& location);
void startChanged(const SketchToolContext& context, SketchArcToolState& state, const Point2& location);
void pickStart(const SketchToolContext& context, SketchArcToolState& state, const Point2& startLocation,
               const Point2& location);
void endChanged(const SketchToolContext& context, SketchArcToolState& state, const Point2& location);
void finish(const SketchToolContext& context, SketchArcToolState& state, const Point2& startLocation,
            const Point2& location, bool isConstruction);

}  // namespace SketchArcToolController

}  // namespace brenmoor
