/*
 * Checks the geometry of sketch arcs, circles and ellipses, first on their own and then together
 * with their 3D twins. The plain tests build curves from loose points and look at sweeps, bounds
 * and the elements of drawn paths. The conversion tests send a curve to the plane with toWorld(),
 * change one side, and convert again or read back with convert3Dto2D(). Many of them convert the
 * same curve twice to show that the existing twin is updated and not replaced.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <tuple>

#include "Design/Constraints/PointOnPlane.hpp"
#include "Design/Elements/Circle3D.hpp"
#include "Design/Elements/Ellipse3D.hpp"
#include "LogCapture.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Transform.hpp"
#include "SketchTestSupport.hpp"

using namespace brenmoor;

namespace {

constexpr double pi = std::numbers::pi;

// Runs from angle 0 to 90 degrees on the unit circle. Clockwise takes the long way round, so it
// covers the other three quarters.
std::shared_ptr<Arc2D> quarterArc(bool clockwise) {
    return Arc2D::create(Point2D::create(0, 0), Point2D::create(1, 0), Point2D::create(0, 1), clockwise);
}

TEST(ArcTest, SweepAndContainmentCounterClockwise) {
    auto arc = quarterArc(false);
    EXPECT_DOUBLE_EQ(arc->sweepAngle(), pi / 2);
    struct Case {
        double angle;
        bool inside;
    };
    // The end has a slack of about 0.001 radians: 0.0009 past it still counts, 0.0011 does not.
    // The start has no such slack, so −0.0005 is outside. The last row shows that whole turns are
    // taken off first.
    const Case cases[] = {{pi / 4, true},
                          {pi, false},
                          {0, true},
                          {-0.0005, false},
                          {pi / 2 + 0.0009, true},
                          {pi / 2 + 0.0011, false},
                          {2 * pi + pi / 4, true}};
    for (const auto& c : cases) EXPECT_EQ(arc->containsAngle(c.angle), c.inside) << c.angle;
}

TEST(ArcTest, SweepAndContainmentClockwise) {
    auto arc = quarterArc(true);
    EXPECT_DOUBLE_EQ(arc->sweepAngle(), 3 * pi / 2);
    // Going clockwise from 0, the arc passes −90 and 180 degrees before it reaches 90, so only the
    // first quarter is left out.
    EXPECT_TRUE(arc->containsAngle(pi));
    EXPECT_TRUE(arc->containsAngle(-pi / 2));
    EXPECT_FALSE(arc->containsAngle(pi / 4));
}

TEST(ArcTest, ArcThroughTheSeam) {
    // From −45° to +45° counter-clockwise crosses angle 0.
    auto arc = Arc2D::create(Point2D::create(0, 0), Point2D::create(1, -1), Point2D::create(1, 1), false);
    // Counted from 0 to 360 degrees, the arc starts at 315 and ends at 45. The plain difference of
    // −270 has to be brought up by a full turn to give 90.
    EXPECT_DOUBLE_EQ(arc->sweepAngle(), pi / 2);
    EXPECT_TRUE(arc->containsAngle(0));
    EXPECT_TRUE(arc->containsAngle(-pi / 8));
    EXPECT_FALSE(arc->containsAngle(pi));
}

TEST(ArcTest, EqualAnglesMakeAFullTurnButContainOnlyThatAngle) {
    // Start and end lie on the same ray at distances 2 and 3, so their angles are equal although
    // the points differ.
    auto arc = Arc2D::create(Point2D::create(0, 0), Point2D::create(2, 0), Point2D::create(3, 0), false);
    EXPECT_DOUBLE_EQ(arc->sweepAngle(), 2 * pi);
    EXPECT_EQ(arc->path(Transform{}).count<Path2D::LineTo>(), 64u);
    // Containment does not follow the full sweep here: start and end are one angle, so apart from
    // the slack after it nothing is inside, not even the opposite side.
    EXPECT_TRUE(arc->containsAngle(0.0005));
    EXPECT_FALSE(arc->containsAngle(pi));
}

TEST(ArcTest, PathSegmentCountFollowsTheSweep) {
    struct Case {
        double endAngle;
        std::size_t segments;
    };
    // Segments follow the sweep at 64 to a full turn, so half a turn gets 32. An eighth would get
    // 8, and the expected 16 shows a lower limit. End angle 0 equals the start angle and counts as
    // a full turn.
    const Case cases[] = {{pi, 32}, {pi / 4, 16}, {0, 64}};
    for (const auto& c : cases) {
        auto arc = Arc2D::create(Point2D::create(0, 0), Point2D::create(2, 0),
                                 Point2D::create(2 * std::cos(c.endAngle), 2 * std::sin(c.endAngle)), false);
        auto path = arc->path(Transform{});
        EXPECT_EQ(path.count<Path2D::MoveTo>(), 1u);
        EXPECT_EQ(path.count<Path2D::LineTo>(), c.segments) << c.endAngle;
        // An arc stays open; closing the path would draw the chord from its end back to its start.
        EXPECT_EQ(path.count<Path2D::Close>(), 0u);
    }
    // The path runs from the start point along the arc's direction.
    auto path = quarterArc(true)->path(Transform{});
    // Element 0 is the move to the start, so element 1 holds the first step along the arc.
    // Clockwise from (1, 0) that step goes below the x axis.
    auto second = std::get<Path2D::LineTo>(path.elements()[1]).point;
    EXPECT_EQ(std::get<Path2D::MoveTo>(path.elements()[0]).point, Point2(1, 0));
    EXPECT_LT(second.y(), 0);
    // A degenerate arc draws nothing.
    auto tiny = Arc2D::create(Point2D::create(0, 0), Point2D::create(1e-10, 0), Point2D::create(0, 1), false);
    EXPECT_TRUE(tiny->path(Transform{}).isEmpty());
    // So does an arc whose points are not numbers or whose radius is infinite.
    const double nan = std::nan("");
    for (auto [centre, start, end] : {std::tuple{Point2(nan, 0), Point2(1, 0), Point2(0, 1)},
                                      std::tuple{Point2(0, 0), Point2(1, nan), Point2(0, 1)},
                                      std::tuple{Point2(0, 0), Point2(1, 0), Point2(nan, nan)},
                                      std::tuple{Point2(0, 0), Point2(INFINITY, 0), Point2(0, 1)}}) {
        auto arc = Arc2D::create(Point2D::create(centre.x(), centre.y()), Point2D::create(start.x(), start.y()),
                                 Point2D::create(end.x(), end.y()), false);
        EXPECT_TRUE(arc->path(Transform{}).isEmpty()) << start.transpose() << " / " << end.transpose();
    }
}

TEST(ArcTest, BoundsAreTheWholeCircle) {
    auto arc = Arc2D::create(Point2D::create(1, 1), Point2D::create(3, 1), Point2D::create(1, 3), false);
    // The rectangle is x, y, width, height. Centre (1, 1) and radius 2 give −1 to 3 both ways,
    // although this quarter arc itself covers only 1 to 3.
    EXPECT_EQ(arc->bounds(), (Rect2{-1, -1, 4, 4}));
}

TEST(EllipseTest, GeometryAndBounds) {
    auto e = Ellipse2D::create(Point2D::create(-3, 0), Point2D::create(3, 0), Point2D::create(0, 4));
    auto g = e->geom();
    // The point (0, 4) is 5 from each focus, so a = (5 + 5) / 2 = 5. With the foci 3 from the
    // centre, b = √(25 − 9) = 4.
    EXPECT_DOUBLE_EQ(g.a, 5);
    EXPECT_DOUBLE_EQ(g.b, 4);
    EXPECT_DOUBLE_EQ(g.theta, 0);
    EXPECT_EQ(e->bounds(), (Rect2{-5, -4, 10, 8}));
    // The rotated ellipse still reports the unrotated rectangle.
    auto upright = Ellipse2D::create(Point2D::create(0, -3), Point2D::create(0, 3), Point2D::create(4, 0));
    EXPECT_EQ(upright->bounds(), (Rect2{-5, -4, 10, 8}));
    // A point between the foci gives the smallest minor axis.
    auto flat = Ellipse2D::create(Point2D::create(-3, 0), Point2D::create(3, 0), Point2D::create(1, 0));
    // The distances 4 and 2 give a = 3, which is also the distance from centre to focus. The
    // computed b would be 0, so the lower limit of 0.001 takes its place.
    EXPECT_DOUBLE_EQ(flat->geom().b, 0.001);
}

TEST(EllipseTest, PathIsAClosedPolygonOfEightySegments) {
    auto e = Ellipse2D::create(Point2D::create(0, -3), Point2D::create(0, 3), Point2D::create(4, 0));
    auto path = e->path(Transform{});
    EXPECT_EQ(path.count<Path2D::LineTo>(), 80u);
    EXPECT_EQ(path.count<Path2D::Close>(), 1u);
    // t = 0 lies on the major axis, which points along +y here.
    auto first = std::get<Path2D::MoveTo>(path.elements()[0]).point;
    // With the foci on the y axis and a = 5, the outline starts at (0, 5). The tolerance allows
    // for the rounding of the rotation.
    EXPECT_NEAR(first.x(), 0, 1e-6);
    EXPECT_NEAR(first.y(), 5, 1e-6);
}

TEST(CircleTest, BoundsAndScaledPath) {
    auto circle = Circle2D::create(Point2D::create(1, 2), 5);
    EXPECT_EQ(circle->bounds(), (Rect2{-4, -3, 10, 10}));
    Transform transform;
    transform.scale(2, {0, 0});
    auto path = circle->path(transform);
    // The path's rectangle is the bounds with the transform applied: (−4, −3, 10, 10) doubled
    // about the origin.
    EXPECT_EQ(std::get<Path2D::Ellipse>(path.elements()[0]).rect, (Rect2{-8, -6, 20, 20}));
}

// Uses the design, plane and frame of SketchPlaneTest. The plane lies at z = 10, so sketch point
// (1, 2) becomes (1, 2, 10) in space.
class CurveConversionTest : public SketchPlaneTest {};

TEST_F(CurveConversionTest, CircleMakesSphereAndCircleOnThePlane) {
    auto circle = Circle2D::create(Point2D::create(1, 2), 5);
    toWorld(*circle);
    ASSERT_TRUE(circle->circle3D);
    EXPECT_EQ(circle->circle3D->plane, plane);
    EXPECT_EQ(circle->circle3D->center(), circle->center->point3D.lock());
    EXPECT_EQ(circle->circle3D->radius(), 5);
    EXPECT_EQ(circle->circle3D->center()->toVector(), Eigen::Vector3d(1, 2, 10));
}

TEST_F(CurveConversionTest, CircleRadiusIsWrittenOnlyWhenItDiffers) {
    auto circle = Circle2D::create(Point2D::create(0, 0), 5);
    toWorld(*circle);
    auto twin = circle->circle3D;
    VarRef ref = twin->sphere->refRadius;
    struct Case {
        double stored;
        double expected;
    };
    // The stored radius is compared with the sketch's 5 under a small tolerance. Being off by 5e-7
    // leaves the variable as it is; being off by 1e-5 gets it written back to 5.
    const Case cases[] = {{5.0000005, 5.0000005}, {5.00001, 5}};
    for (const auto& c : cases) {
        design->variables().setVariableValue(ref, c.stored);
        toWorld(*circle);
        EXPECT_EQ(design->variables().variableValue(ref), c.expected) << c.stored;
        EXPECT_EQ(circle->circle3D, twin);
    }
    // A fixed radius variable is overwritten too.
    design->variables().fixVar(ref);
    circle->radius = 7;
    toWorld(*circle);
    EXPECT_EQ(design->variables().variableValue(ref), 7);
}

TEST_F(CurveConversionTest, CircleReadsCentreAndRadiusBack) {
    auto circle = Circle2D::create(Point2D::create(0, 0), 5);
    toWorld(*circle);
    // Only the 3D side changes here, the radius through its variable and the centre through its
    // twin point. The sketch circle keeps its old values until convert3Dto2D() runs.
    design->variables().setVariableValue(circle->circle3D->sphere->refRadius, 3);
    circle->center->point3D.lock()->setX(4);
    circle->convert3Dto2D(frame.world2sketch);
    EXPECT_EQ(circle->radius, 3);
    EXPECT_EQ(circle->center->p, Point2(4, 0));
}

TEST_F(CurveConversionTest, CircleWithoutCentreTwinWarns) {
    LogCapture log;
    auto circle = Circle2D::create(Point2D::create(0, 0), 5);
    // Without a design the centre's twin cannot live.
    circle->convert2Dto3D(nullptr, plane, frame.sketch2world);
    EXPECT_FALSE(circle->circle3D);
    EXPECT_TRUE(log.contains("Circle2D.convert2Dto3D: center Point3D missing; skipping Circle3D creation"));
}

TEST_F(CurveConversionTest, ArcTwinIsTheCircleOfItsStartRadius) {
    // The start lies 5 from the centre and the end only 2. The twin takes its radius from the
    // start alone, but the end still gets a twin point of its own.
    auto arc = Arc2D::create(Point2D::create(0, 0), Point2D::create(3, 4), Point2D::create(0, 2), false);
    toWorld(*arc);
    ASSERT_TRUE(arc->arc3D);
    EXPECT_EQ(arc->arc3D->radius(), 5);
    EXPECT_FALSE(arc->endPoint->point3D.expired());
    arc->startPoint->p = {6, 0};
    toWorld(*arc);
    EXPECT_EQ(arc->arc3D->radius(), 6);
    // Read back copies the end where it now is, at distance 1 from the centre, and does not pull
    // it onto the circle of radius 6.
    arc->endPoint->point3D.lock()->setY(-1);
    arc->convert3Dto2D(frame.world2sketch);
    EXPECT_EQ(arc->endPoint->p, Point2(0, -1));
}

TEST_F(CurveConversionTest, EllipseTwinFollowsItsPoints) {
    auto e = Ellipse2D::create(Point2D::create(-3, 0), Point2D::create(3, 0), Point2D::create(0, 4));
    toWorld(*e);
    ASSERT_TRUE(e->ellipse3D);
    auto twin = e->ellipse3D;
    EXPECT_EQ(twin->focus1, e->focus1->point3D.lock());
    EXPECT_EQ(twin->point->toVector(), Eigen::Vector3d(0, 4, 10));

    // A replaced point re-points the existing twin.
    e->point = Point2D::create(0, -4);
    // Converting again points the old twin at the new point instead of making another ellipse, so
    // whatever holds the twin stays connected to the sketch.
    toWorld(*e);
    EXPECT_EQ(e->ellipse3D, twin);
    EXPECT_EQ(twin->point, e->point->point3D.lock());

    // Read back takes the 3D positions without a range test.
    twin->focus2->setX(20000);
    e->convert3Dto2D(frame.world2sketch);
    EXPECT_EQ(e->focus2->p, Point2(20000, 0));
}

}  // namespace
