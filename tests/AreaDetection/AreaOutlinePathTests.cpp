/*
 * Checks, element by element, the drawing path that Area2DAdapter makes from a DetectedArea. Each
 * test fills an area by hand, with a polygon outline and sometimes curved segments or holes, then
 * reads the path's elements in drawing order. Where both forms are given they describe different
 * shapes, so the result shows which one was drawn. Most expectations are worked out in sketch
 * coordinates and mapped to the screen separately from the transform under test.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "AreaDetectionTestSupport.hpp"
#include "Sketch/AreaDetection/Area2DAdapter.hpp"
#include "Sketch/Elements/Transform.hpp"

using namespace brenmoor;
using namespace testing_area;

namespace {

using Polygon = std::vector<Point2>;

// Scale 2, then moved by (10, 20): a sketch point p lands on 2p + (10, 20).
Transform zoomedView() {
    Transform transform;
    // The scale has to come first: with the move first, the offset would be doubled too, giving 2p
    // + (20, 40).
    transform.scale(2, {0, 0});
    transform.translate({10, 20});
    return transform;
}

// Repeats zoomedView() as plain arithmetic, so the two must change together. For example (10, 6)
// lands on (30, 32).
Point2 onScreen(const Point2& p) { return 2 * p + Point2(10, 20); }

std::vector<std::size_t> subpathStarts(const Path2D& path) {
    // Keeps indices rather than a count, so a caller can also look up a subpath's first point and
    // measure its length.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < path.elements().size(); ++i)
        if (std::holds_alternative<Path2D::MoveTo>(path.elements()[i])) starts.push_back(i);
    return starts;
}

DetectedArea areaWithOutline(const Polygon& outline) {
    DetectedArea area;
    area.boundary = outline;
    area.area = 1;
    return area;
}

}  // namespace

TEST(AreaOutlinePath, RectangleWithoutCurvesIsOneClosedPolygon) {
    const Polygon rectangle{{0, 0}, {10, 0}, {10, 6}, {0, 6}};
    for (const bool emptyCurvedList : {false, true}) {
        DetectedArea area = areaWithOutline(rectangle);
        // An absent curved list and a present but empty one must both fall back to the polygon.
        if (emptyCurvedList) area.curvedBoundary = std::vector<BoundarySegment>{};
        const Path2D path = Area2DAdapter::create(area)->path(zoomedView());
        // One MoveTo, three LineTo and a Close: the edge back to the first corner comes from
        // Close, not from a fourth LineTo.
        ASSERT_EQ(path.elements().size(), 5u);
        expectNear(std::get<Path2D::MoveTo>(path.elements()[0]).point, onScreen(rectangle[0]), 1e-5);
        for (std::size_t i = 1; i < 4; ++i)
            expectNear(std::get<Path2D::LineTo>(path.elements()[i]).point, onScreen(rectangle[i]), 1e-5);
        EXPECT_TRUE(std::holds_alternative<Path2D::Close>(path.elements()[4]));
    }
}

TEST(AreaOutlinePath, QuarterArcDiscDrawsTrueArcsScaledToTheScreen) {
    const Point2 center(1, 2);
    // The square outline differs from the disc on purpose: a path drawn from it could not pass the
    // arc checks below.
    DetectedArea area = areaWithOutline(square(0, 1));
    std::vector<BoundarySegment> quarters;
    // The last quarter ends at 0 instead of 2π, so its end angle is smaller than its start; the
    // checks on the last arc expect both angles unchanged.
    for (int k = 0; k < 4; ++k)
        quarters.push_back(arcPiece(center, 3, k * pi / 2, k == 3 ? 0 : (k + 1) * pi / 2, false, 7));
    area.curvedBoundary = quarters;
    const Path2D path = Area2DAdapter::create(area)->path(zoomedView());
    ASSERT_EQ(path.elements().size(), 6u);
    expectNear(std::get<Path2D::MoveTo>(path.elements()[0]).point, onScreen(center + Point2(3, 0)), 1e-5);
    for (std::size_t i = 1; i <= 4; ++i) {
        const auto& arc = std::get<Path2D::Arc>(path.elements()[i]);
        expectNear(arc.center, onScreen(center), 1e-5);
        EXPECT_DOUBLE_EQ(arc.radiusX, 6);
        EXPECT_DOUBLE_EQ(arc.radiusY, 6);
        EXPECT_FALSE(arc.clockwise);
    }
    const auto& last = std::get<Path2D::Arc>(path.elements()[4]);
    EXPECT_DOUBLE_EQ(last.startAngle, 3 * pi / 2);
    EXPECT_DOUBLE_EQ(last.endAngle, 0);
    EXPECT_TRUE(std::holds_alternative<Path2D::Close>(path.elements()[5]));
}

TEST(AreaOutlinePath, EllipseArcAndBezierKeepTheirShape) {
    DetectedArea area = areaWithOutline(square(0, 1));
    // The quarter-turn rotation puts the radius of 4 along y, so angle 0 lies at (0, 4) and angle
    // π at (0, -4), matching the piece's end points.
    const BoundaryEllipseArc half{{0, 0}, 4, 2, pi / 2, 0, pi, true};
    const BoundaryCubicBezier bend{{0, -1}, {1, 1}};
    area.curvedBoundary = std::vector<BoundarySegment>{piece({0, 4}, {0, -4}, half), piece({0, -4}, {0, 4}, bend)};
    const Path2D path = Area2DAdapter::create(area)->path(zoomedView());
    ASSERT_EQ(path.elements().size(), 4u);
    const auto& arc = std::get<Path2D::Arc>(path.elements()[1]);
    // The radii stay in the ellipse's own axes: 4 and 2 double to 8 and 4 and are not swapped by
    // the rotation.
    EXPECT_DOUBLE_EQ(arc.radiusX, 8);
    EXPECT_DOUBLE_EQ(arc.radiusY, 4);
    EXPECT_TRUE(arc.clockwise);
    // The unit circle's start and end land on the segment's end points.
    expectNear(arc.startPoint(), onScreen({0, 4}), 1e-5);
    expectNear(arc.endPoint(), onScreen({0, -4}), 1e-5);
    const auto& curve = std::get<Path2D::CubicTo>(path.elements()[2]);
    expectNear(curve.control1, onScreen({0, -1}), 1e-5);
    expectNear(curve.control2, onScreen({1, 1}), 1e-5);
    expectNear(curve.point, onScreen({0, 4}), 1e-5);
}

TEST(AreaOutlinePath, HolesFromTheirSegmentsOrTheirPolygons) {
    DetectedArea area = areaWithOutline(square(0, 10));
    area.holes = std::vector<Polygon>{square(1, 3), square(5, 8), {}};
    // Entries pair with holes by index: the first has arcs, the second is empty and the third hole
    // has no entry.
    area.curvedHoles = std::vector<std::vector<BoundarySegment>>{
        {arcPiece({2, 2}, 1, 0, pi, true), arcPiece({2, 2}, 1, pi, 2 * pi, true)}, {}};
    const Path2D path = Area2DAdapter::create(area)->path(Transform{});
    // Outer square, a curved hole and the second hole's polygon; the empty
    // third hole adds nothing.
    const auto starts = subpathStarts(path);
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_EQ(path.count<Path2D::Close>(), 3u);
    EXPECT_EQ(path.count<Path2D::Arc>(), 2u);
    EXPECT_EQ(std::get<Path2D::MoveTo>(path.elements()[starts[2]]).point, Point2(5, 5));
    // The last subpath runs to the end of the path: MoveTo, three LineTo and Close.
    EXPECT_EQ(path.elements().size() - starts[2], 5u);
    EXPECT_TRUE(Area2DAdapter::create(area)->hasHoles());
}

TEST(AreaOutlinePath, EmptyOutlineGivesAnEmptyPath) {
    EXPECT_TRUE(Area2DAdapter::create(DetectedArea{})->path(Transform{}).isEmpty());
}
