#pragma once

#include <memory>
#include <vector>

namespace brenmoor {

class ElementSelectionSet;
class Point2D;
class Line2D;
class Circle2D;
class Arc2D;

// The sketch selection split into the kinds a dimension can use, each in the
// selection's order; other kinds (ellipses, splines, areas) are left out.
// Built afresh whenever it is needed.
struct SketchDimensionSelection {
    SketchDimensionSelection() = default;
    explicit SketchDimensionSelection(const ElementSelectionSet& selectedElements);

    // Exactly one circle or arc; points and lines do not count.
    bool hasOneCirclelike() const { return circles.size() + arcs.size() == 1; }

    std::vector<std::shared_ptr<Point2D>> points;
    std::vector<std::shared_ptr<Line2D>> lines;
    std::vector<std::shared_ptr<Circle2D>> circles;
    std::vector<std::shared_ptr<Arc2D>> arcs;
};

}  // namespace brenmoor
