#pragma once

#include <memory>
#include <vector>

namespace brenmoor {

class Arc2D;
class Circle2D;
class Ellipse2D;
class Line2D;
class Point2D;
class Spline2D;

// The drawing elements of one sketch plane, as the command layer reads them
// from the sketch model. Entries are shared with the model; membership is by
// identity.
struct SketchElementLists {
    std::vector<std::shared_ptr<Point2D>> points;
    std::vector<std::shared_ptr<Line2D>> lines;
    std::vector<std::shared_ptr<Circle2D>> circles;
    std::vector<std::shared_ptr<Ellipse2D>> ellipses;
    std::vector<std::shared_ptr<Spline2D>> splines;
    std::vector<std::shared_ptr<Arc2D>> arcs;
};

}  // namespace brenmoor
