#pragma once

#include <vector>

#include "Sketch/AreaDetection/CurveIntersectionResult.hpp"

namespace brenmoor {

class Arc2D;
class Circle2D;
class Element2D;
class Ellipse2D;
class Line2D;

// Closed-form common points of the element pairs that have one. A line's
// parameter is accepted within [−1e-6, 1.000001] and then clamped to [0, 1];
// angles come normalised into [0, 2π). The flag of a mixed routine says
// whether the line (or circle) is the first curve of the results. The line,
// circle and arc routines merge two results closer than 1% of the smaller
// radius into one tangential contact.
namespace AnalyticIntersections {

using Results = std::vector<CurveIntersectionResult>;

// Parallel lines meet only when they lie on one line: then at every end point
// of one that lies within the other.
Results lineLineIntersection(const Line2D& a, const Line2D& b);
Results lineCircleIntersections(const Line2D& line, const Circle2D& circle, bool lineFirst);
Results lineEllipseIntersections(const Line2D& line, const Ellipse2D& ellipse, bool lineFirst);
Results lineArcIntersections(const Line2D& line, const Arc2D& arc, bool lineFirst);
Results circleCircleIntersections(const Circle2D& a, const Circle2D& b);
// An arc lying on the circle gives its two end points.
Results circleArcIntersections(const Circle2D& circle, const Arc2D& arc, bool circleFirst);
Results arcArcIntersections(const Arc2D& a, const Arc2D& b);
// Arcs on one circle: the end points of each that lie on the other, once each.
Results concentricArcIntersections(const Arc2D& a, const Arc2D& b);

// Two results closer than the threshold (at least 1e-6) become one result
// flagged isTangentMerge, at the refined contact point when the tangency
// solve lands within the threshold; any other list comes back unchanged.
Results mergeCloseResults(const Results& results, double threshold, const Element2D& first, const Element2D& second);

}  // namespace AnalyticIntersections

}  // namespace brenmoor
