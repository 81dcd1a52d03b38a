#pragma once

#include <optional>
#include <vector>

#include "Sketch/AreaDetection/CurveGeometry.hpp"
#include "Sketch/AreaDetection/CurveIntersectionResult.hpp"

namespace brenmoor {

class Element2D;
class Ellipse2D;

// Common points of two sketch elements. Pairs with a closed form are solved
// directly; every other pair is intersected as fine polylines and the points
// are refined by Newton's method on the true curves. Results name the first
// argument as the first curve and carry parameters in each element's own
// convention (see CurveGeometry).
//
// Keeps no state: every operation is a function of its arguments. Calls may
// run on several threads, except on one spline whose segment cache is still
// empty (reading it fills the cache).
class CurveIntersectionService {
public:
    static constexpr double epsilon = 1e-6;

    // rawIntersections, then refineResults.
    std::vector<CurveIntersectionResult> intersections(const Element2D& a, const Element2D& b) const;
    // Before refinement; empty when either element has no curve.
    std::vector<CurveIntersectionResult> rawIntersections(const Element2D& a, const Element2D& b) const;
    // One result per raw result, in order: moved onto both curves when the
    // refined point lies within max(smaller bounds diagonal / 200, 0.001) of
    // the raw one, else unchanged. Tangent merges pass unchanged.
    std::vector<CurveIntersectionResult> refineResults(const std::vector<CurveIntersectionResult>& results,
                                                       const Element2D& a, const Element2D& b) const;

    EllipseCurve ellipseGeometry(const Ellipse2D& ellipse) const;
    // The parameter of the point's projection onto the element's curve.
    std::optional<double> closestParameter(const Element2D& element, const Point2& point) const;
    // Where the two elements touch tangentially near the point, no farther
    // from it than maxShift; never for two lines.
    std::optional<Point2> refineTangentPoint(const Element2D& a, const Element2D& b, const Point2& near,
                                             double maxShift) const;
};

}  // namespace brenmoor
