#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "Platform/Path2D.hpp"
#include "Sketch/AreaDetection/CurveIntersectionService.hpp"

namespace brenmoor {

class Arc2D;
class Circle2D;
class Element2D;
class Line2D;
class Point2D;

// A new cut point and the curve whose crossing made it.
struct TrimIntersectionInfo {
    std::shared_ptr<Point2D> point;
    std::shared_ptr<Element2D> intersectedElement;
};

// What a trim leaves of an element: the remaining pieces (new lines or arcs
// on the element's own points except at cuts), the element itself, and one
// entry per new cut point in piece order. No pieces: the whole element goes.
struct TrimResult {
    std::vector<std::shared_ptr<Element2D>> fragments;
    std::shared_ptr<Element2D> trimmedElement;
    std::vector<TrimIntersectionInfo> intersections;
};

// The geometry of trimming a line, circle or arc at its crossings with other
// curves: the piece holding the near point goes. Changes nothing; the objects
// it makes have no names, no 3D twins and belong to no sketch. The same
// inputs always give the same result.
class TrimService {
public:
    // Nothing for kinds other than lines, circles and arcs. The element itself
    // may be among the cutting curves; it is skipped by identity.
    std::optional<TrimResult> trim(const std::shared_ptr<Element2D>& element, const Point2& nearPoint,
                                   const std::vector<std::shared_ptr<Element2D>>& allElements) const;
    TrimResult trimLine(const std::shared_ptr<Line2D>& line, const Point2& nearPoint,
                        const std::vector<std::shared_ptr<Element2D>>& allElements) const;
    TrimResult trimCircle(const std::shared_ptr<Circle2D>& circle, const Point2& nearPoint,
                          const std::vector<std::shared_ptr<Element2D>>& allElements) const;
    TrimResult trimArc(const std::shared_ptr<Arc2D>& arc, const Point2& nearPoint,
                       const std::vector<std::shared_ptr<Element2D>>& allElements) const;

    // The projection's fraction along the line, clamped to [0, 1]; 0 on a
    // line of squared length up to 1e-12.
    static double parameterOnLine(const Point2& point, const Line2D& line);
    // The index i of the interval [b[i], b[(i + 1) mod n]] holding the angle,
    // the last one running through angle 0; 0 when none does.
    static int findAngularSegment(double angle, const std::vector<double>& boundaries);
    // Into [0, 2π).
    static double normalizeAngle(double angle);
    // The fraction of the sweep from the start angle in the arc's direction;
    // 0 for a sweep up to 1e-9.
    static double angleToParam(double angle, double startAngle, bool clockwise, double sweep);

private:
    CurveIntersectionService intersectionService_;
};

}  // namespace brenmoor
