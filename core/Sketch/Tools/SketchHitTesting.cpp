/*
 * Finds what lies at a position by letting the spatial index narrow the candidates and then
 * measuring those exactly. Point picking for the drawing tools builds on the same index through
 * findNearbyPoint. Only the membership test goes to the model's own point list.
 */
#include "Sketch/Tools/SketchHitTesting.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Sketch/AreaDetection/Area2DAdapter.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Sketch/Services/SketchHitTestGeometryService.hpp"
#include "Sketch/SketchModel.hpp"
#include "Sketch/Tools/SketchSpatialIndex.hpp"
#include "Utilities/CoordinateSnapping.hpp"

namespace brenmoor {

// The tolerance shrinks as the view is enlarged: 8 screen points at scale 2 are 4 sketch units.
// The scale must not be zero.
std::shared_ptr<Element2D> SketchHitTesting::hitTest(const Point2& at, double tolerance, double viewScale) {
    const double t = tolerance / viewScale;
    const auto& s = index_.current();
    thread_local std::vector<std::uint32_t> near;
    s.pointGrid.query(BoundsGrid::Box{at.x(), at.y(), at.x(), at.y()}.grown(t), near);
    // The grid is asked for a square, so its corners need the exact test: with a tolerance of 4, a
    // point offset by (3, 3) is in the square but 4.24 away.
    for (const auto i : near)
        if (std::hypot(s.points[i]->p.x() - at.x(), s.points[i]->p.y() - at.y()) <= t) return s.points[i];
    const SketchHitTestGeometryService geometry;
    thread_local std::vector<std::uint32_t> curves;
    s.curvesNear(at, t, curves);
    // Items are numbered by kind in the order of the test, then by list
    // order, so the first that passes is the answer.
    for (const auto i : curves) {
        // With 3 lines and 2 circles, circlesFrom is 3 and ellipsesFrom is 5, so item 4 is
        // circles[1].
        if (i < s.circlesFrom) {
            const auto& line = s.lines[i];
            if (geometry.distanceFromPointToLineSegment(at, line->point1->p, line->point2->p) <= t) return line;
        } else if (i < s.ellipsesFrom) {
            const auto& circle = s.circles[i - s.circlesFrom];
            // Measures to the rim, so a click at the centre of a large circle does not hit it.
            if (std::fabs(std::hypot(circle->center->p.x() - at.x(), circle->center->p.y() - at.y()) -
                          circle->radius) <= t)
                return circle;
        } else if (i < s.splinesFrom) {
            const auto& ellipse = s.ellipses[i - s.ellipsesFrom];
            if (geometry.isPointNearEllipse(at, *ellipse, t)) return ellipse;
        } else if (i < s.arcsFrom) {
            const auto& spline = s.splines[i - s.splinesFrom];
            if (geometry.isPointNearSpline(at, *spline, t)) return spline;
        } else {
            const auto& arc = s.arcs[i - s.arcsFrom];
            if (geometry.isPointNearArc(at, *arc, t)) return arc;
        }
    }
    // Areas count by containment and come last; tested earlier, they would hide the curves drawn
    // inside them.
    for (const auto& area : s.areas)
        if (geometry.isPointInArea(at, *area)) return area;
    return nullptr;
}

std::shared_ptr<Point2D> SketchHitTesting::findNearbyPoint(const Point2& at, double viewScale) {
    const auto nearest =
        index_.current().nearestPoint(at, nearbyPointRadius / viewScale, [](const Point2D&) { return true; });
    return nearest ? nearest->first : nullptr;
}

std::shared_ptr<Point2D> SketchHitTesting::createTemporaryPoint(const Point2& at) {
    return Point2D::create(CoordinateSnapping::snap(Point2(at)));
}

std::shared_ptr<Point2D> SketchHitTesting::pickPoint(const Point2& at, double viewScale) {
    auto point = findNearbyPoint(at, viewScale);
    return point ? point : createTemporaryPoint(at);
}

// Compares identity, not position: a temporary point lying exactly on a plane point is not one
// itself. Null gives false.
bool SketchHitTesting::isPlanePoint(const std::shared_ptr<Point2D>& point) const {
    const auto& points = model_->points();
    return point && std::find(points.begin(), points.end(), point) != points.end();
}

}  // namespace brenmoor
