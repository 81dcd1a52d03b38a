#pragma once

#include <memory>

#include "Platform/Path2D.hpp"

namespace brenmoor {

class Arc2D;
class Point2D;
class SketchHitTesting;
class SketchModel;

// The model side of the arc tool (centre, start, end): the centre and the
// start snap to existing points within 12 screen points, the end goes onto
// the circle through the start in the direction of the given end, rounded
// to 0.01, and snaps to an existing point there. The arc is written, added
// to the plane and both ends are tied to its circle. An arc the script
// refuses leaves the sketch, the design and the script as they were.
class SketchArcTool {
public:
    struct ArcEndpoints {
        std::shared_ptr<Point2D> center, start, end;
    };

    SketchArcTool(std::shared_ptr<SketchModel> model, SketchHitTesting& hitTesting)
        : model_(std::move(model)), hitTesting_(hitTesting) {}

    // The decision alone; a new end is in no list and has no 3D point.
    ArcEndpoints resolveArcEndpoints(const std::shared_ptr<Point2D>& center, const std::shared_ptr<Point2D>& start,
                                     const Point2& rawEnd, double viewScale);
    // True when the arc stands. No solve follows.
    bool finalizeArc(const std::shared_ptr<Point2D>& center, const std::shared_ptr<Point2D>& start,
                     const Point2& rawEnd, bool clockwise, bool isConstruction, double viewScale);

private:
    std::shared_ptr<SketchModel> model_;
    SketchHitTesting& hitTesting_;
};

}  // namespace brenmoor
