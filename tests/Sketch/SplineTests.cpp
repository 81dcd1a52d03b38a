/*
 * Checks how a 2D spline turns control points into cubic segments, maps a parameter to a point,
 * and converts to a 3D spline and back. Segments are derived data: a control point is changed
 * through setControlPoint or a conversion, and the segments read afterwards must reflect it. The
 * conversion tests work on the plane at height 10, where sketch x and y equal world x and y.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Design/Constraints/PointOnPlane.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Sketch/Elements/Transform.hpp"
#include "SketchTestSupport.hpp"

using namespace brenmoor;

namespace {

std::vector<std::shared_ptr<Point2D>> pointsAt(std::initializer_list<Point2> positions) {
    std::vector<std::shared_ptr<Point2D>> out;
    for (const auto& p : positions) out.push_back(Point2D::create(p));
    return out;
}

TEST(SplineTest, SegmentCounts) {
    struct Case {
        std::size_t points;
        bool closed;
        std::size_t segments;
    };
    // An open spline of n points has n - 1 segments; a closed one has n, as one more runs from the
    // last point to the first. So 4 points give 3 or 4, while a single point gives none even when
    // closed.
    const Case cases[] = {
        {0, false, 0}, {1, false, 0}, {1, true, 0}, {2, false, 1}, {2, true, 2}, {4, false, 3}, {4, true, 4}};
    for (const auto& c : cases) {
        std::vector<std::shared_ptr<Point2D>> points;
        // The points (0, 0), (1, 1), (2, 4) and (3, 9) are distinct, so no count depends on how
        // coincident points are treated.
        for (std::size_t i = 0; i < c.points; ++i) points.push_back(Point2D::create(double(i), double(i * i)));
        auto spline = Spline2D::create(points, c.closed);
        EXPECT_EQ(spline->segments().size(), c.segments) << c.points << (c.closed ? " closed" : " open");
    }
    auto empty = Spline2D::create({}, false);
    // With no segment to evaluate, the spline still answers with fixed values: the origin, a
    // default rectangle and an empty path.
    EXPECT_EQ(empty->point(0.5), Point2(0, 0));
    EXPECT_EQ(empty->bounds(), Rect2{});
    EXPECT_TRUE(empty->path(Transform{}).isEmpty());
}

TEST(SplineTest, ClosingSegmentRunsFromLastToFirst) {
    auto spline = Spline2D::create(pointsAt({{0, 0}, {10, 0}, {10, 10}}), true);
    const auto& segs = spline->segments();
    ASSERT_EQ(segs.size(), 3u);
    EXPECT_EQ(segs[2].p0, Point2(10, 10));
    EXPECT_EQ(segs[2].p3, Point2(0, 0));
    // The range 0 to 1 is shared equally between the segments, whatever their length: with three,
    // segment 1 covers 1/3 to 2/3 and segment 2 ends at 1.
    EXPECT_DOUBLE_EQ(segs[1].parameterStart, 1.0 / 3);
    EXPECT_DOUBLE_EQ(segs[2].parameterEnd, 1.0);
    auto path = spline->path(Transform{});
    // The closing segment is a real curve and is drawn as the third cubic; the Close command comes
    // in addition to it.
    EXPECT_EQ(path.count<Path2D::CubicTo>(), 3u);
    EXPECT_EQ(path.count<Path2D::Close>(), 1u);
}

TEST(SplineTest, OpenThreePointHandles) {
    auto spline = Spline2D::create(pointsAt({{0, 0}, {10, 0}, {10, 5}}), false);
    const auto& cps = spline->controlPoints();
    // The ends have no handles: the first piece starts and the last ends on its point.
    EXPECT_FALSE(cps[0].outTangent);
    EXPECT_FALSE(cps[2].inTangent);
    const auto& segs = spline->segments();
    // Without a handle, the inner control point of the segment falls onto the end point.
    EXPECT_EQ(segs[0].p1, segs[0].p0);
    EXPECT_EQ(segs[1].p2, segs[1].p3);
    // The middle handle: mean of the unit chord directions, 0.3 × the shorter chord.
    Point2 dir = Point2(1, 1).normalized();
    // The chords run along (1, 0) and (0, 1), so their mean points along (1, 1). The shorter chord
    // is 5 long, which gives a handle length of 0.3 × 5 = 1.5 to either side of (10, 0).
    ASSERT_TRUE(cps[1].outTangent);
    EXPECT_NEAR((*cps[1].outTangent - (Point2(10, 0) + 1.5 * dir)).norm(), 0, 1e-12);
    EXPECT_NEAR((*cps[1].inTangent - (Point2(10, 0) - 1.5 * dir)).norm(), 0, 1e-12);
    EXPECT_EQ(segs[0].p2, *cps[1].inTangent);
}

TEST(SplineTest, DegenerateNeighboursKeepNoHandles) {
    // A closed two-point spline: the unit directions cancel; its pieces are straight.
    auto two = Spline2D::create(pointsAt({{0, 0}, {4, 0}}), true);
    // At (4, 0) the incoming direction is (1, 0) and the outgoing one (-1, 0). Their mean is zero
    // and cannot be normalised, so no handle is set.
    for (const auto& cp : two->controlPoints()) EXPECT_FALSE(cp.outTangent);
    // A point on top of its neighbour.
    auto stacked = Spline2D::create(pointsAt({{0, 0}, {5, 5}, {5, 5}, {9, 0}}), false);
    // The chord between the two points at (5, 5) has no length and so no direction, which leaves
    // both of its ends without handles.
    EXPECT_FALSE(stacked->controlPoints()[1].outTangent);
    EXPECT_FALSE(stacked->controlPoints()[2].outTangent);
}

TEST(SplineTest, PointAtClampsAndSplitsUniformly) {
    auto spline = Spline2D::create(pointsAt({{0, 0}, {10, 0}, {20, 0}, {30, 0}}), false);
    EXPECT_EQ(spline->point(-1), Point2(0, 0));
    EXPECT_EQ(spline->point(2), Point2(30, 0));
    // Scaled to three segments, parameter 1 becomes 3, one past the last index. It has to count as
    // the end of segment 2.
    EXPECT_EQ(spline->point(1), Point2(30, 0));
    // 0.5 × 3 = 1.5, which is segment 1 at its own parameter 0.5.
    EXPECT_EQ(spline->point(0.5), spline->segments()[1].point(0.5));
    // Infinite parameters clamp like any other; no parameter gives no point.
    EXPECT_EQ(spline->point(-INFINITY), Point2(0, 0));
    EXPECT_EQ(spline->point(INFINITY), Point2(30, 0));
    // NaN is neither below 0 nor above 1, so it belongs to no end of the range; the answer has NaN
    // in both coordinates.
    Point2 none = spline->point(std::nan(""));
    EXPECT_TRUE(std::isnan(none.x()) && std::isnan(none.y()));
}

TEST(SplineTest, CubicSegmentEvaluation) {
    CubicSegment2D s{{0, 0}, {1, 2}, {3, 2}, {4, 0}};
    EXPECT_EQ(s.point(0), Point2(0, 0));
    EXPECT_EQ(s.point(1), Point2(4, 0));
    // The weights at the middle are 1/8, 3/8, 3/8 and 1/8: x = (0 + 3 + 9 + 4) / 8 = 2 and y = (0
    // + 6 + 6 + 0) / 8 = 1.5.
    EXPECT_EQ(s.point(0.5), Point2(2, 1.5));
    EXPECT_EQ(s.tangent(0), Point2(3, 6));
    EXPECT_EQ(s.tangent(1), Point2(3, -6));
    // 6 × (p0 - 2 p1 + p2) = 6 × (1, -2).
    EXPECT_EQ(s.secondDerivative(0), Point2(6, -12));
    // The rectangle encloses the control points, not the tight curve: it reaches y = 2 although
    // the curve gets no higher than 1.5.
    EXPECT_EQ(s.boundingRect(), (Rect2{0, 0, 4, 2}));
}

TEST(SplineTest, BoundsUniteTheControlPolygons) {
    auto spline = Spline2D::create(pointsAt({{0, 0}, {10, 0}, {10, 10}}), false);
    Rect2 expected = spline->segments()[0].boundingRect().united(spline->segments()[1].boundingRect());
    EXPECT_EQ(spline->bounds(), expected);
    // Both chords are 10 long, so the handle has length 3 along the diagonal and ends at about x =
    // 10 + 2.12.
    EXPECT_GT(spline->bounds().maxX(), 10);  // the middle handle reaches past the point
}

TEST(SplineTest, ControlPointChangesDropTheCache) {
    auto spline = Spline2D::create(pointsAt({{0, 0}, {10, 0}}), false);
    // This first read fills the cache; without it the test could not notice a stale one.
    EXPECT_EQ(spline->segments()[0].p3, Point2(10, 0));
    // A copy of the control point: replacing its position does not reach the spline until
    // setControlPoint puts it back.
    auto cp = spline->controlPoints()[1];
    cp.position = Point2D::create(20, 0);
    spline->setControlPoint(1, cp);
    EXPECT_EQ(spline->segments()[0].p3, Point2(20, 0));
}

class SplineConversionTest : public SketchPlaneTest {};

TEST_F(SplineConversionTest, TwinOnPinnedPointsAndOneConstraintPerPoint) {
    auto spline = Spline2D::create(pointsAt({{0, 0}, {10, 0}, {10, 10}}), false);
    // Constraints are compared with this count, so those the design already has do not matter.
    std::size_t before = pointOnPlaneCount(*design);
    spline->convert2Dto3D(design, plane, frame.sketch2world);
    ASSERT_TRUE(spline->spline3D);
    auto twin = spline->spline3D;
    EXPECT_EQ(pointOnPlaneCount(*design), before + 3);
    ASSERT_EQ(twin->controlPoints.size(), 3u);
    // The pointers are compared: the 3D spline must run through the sketch points' own 3D points,
    // not through copies at the same place.
    EXPECT_EQ(twin->controlPoints[1].position, spline->controlPoints()[1].position->point3D.lock());
    EXPECT_EQ(twin->controlPoints[2].position->toVector(), Eigen::Vector3d(10, 10, 10));

    // A repeated conversion has to update the existing 3D spline and add no second constraint for
    // a point.
    spline->convert2Dto3D(design, plane, frame.sketch2world);
    EXPECT_EQ(spline->spline3D, twin);
    EXPECT_EQ(pointOnPlaneCount(*design), before + 3);
}

TEST_F(SplineConversionTest, SecondConversionCopiesModesAndRepoints) {
    auto spline = Spline2D::create(pointsAt({{0, 0}, {10, 0}, {10, 10}}), false);
    spline->convert2Dto3D(design, plane, frame.sketch2world);
    auto cp = spline->controlPoints()[2];
    cp.tangentMode = SplineControlPoint2D::TangentMode::corner;
    // This point has not been converted yet, so the second conversion has to give it a 3D point
    // before the 3D control point can refer to it.
    cp.position = Point2D::create(20, 20);
    spline->setControlPoint(2, cp);
    spline->convert2Dto3D(design, plane, frame.sketch2world);
    const auto& cp3 = spline->spline3D->controlPoints[2];
    EXPECT_EQ(cp3.tangentMode, SplineControlPoint3D::TangentMode::corner);
    EXPECT_EQ(cp3.position, cp.position->point3D.lock());
}

TEST_F(SplineConversionTest, ReadBackTakesPositionsModesAndHandles) {
    auto spline = Spline2D::create(pointsAt({{0, 0}, {10, 0}, {10, 10}}), false);
    spline->convert2Dto3D(design, plane, frame.sketch2world);
    auto& cp3 = spline->spline3D->controlPoints;
    // The 3D spline gives even the open ends handles (as offsets); they come
    // back as absolute plane positions.
    ASSERT_TRUE(cp3[0].outTangent);
    cp3[0].position->setY(1);
    cp3[2].tangentMode = SplineControlPoint3D::TangentMode::smooth;
    cp3[2].inTangent.reset();
    spline->convert3Dto2D(frame.world2sketch);

    const auto& cps = spline->controlPoints();
    EXPECT_EQ(cps[0].position->p, Point2(0, 1));
    Eigen::Vector3d out = cp3[0].outTangent->toVector();
    ASSERT_TRUE(cps[0].outTangent);
    // The 3D handle is an offset from its point, which now lies at (0, 1); adding the two gives
    // the absolute position, hence 1 + out.y().
    EXPECT_NEAR((*cps[0].outTangent - Point2(out.x(), 1 + out.y())).norm(), 0, 1e-12);
    EXPECT_EQ(cps[2].tangentMode, SplineControlPoint2D::TangentMode::smooth);
    EXPECT_FALSE(cps[2].inTangent);
    // The segments were rebuilt from the read-back state.
    EXPECT_EQ(spline->segments()[0].p0, Point2(0, 1));
}

}  // namespace
