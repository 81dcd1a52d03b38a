#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "AreaDetectionTestSupport.hpp"
#include "Sketch/AreaDetection/AnalyticIntersections.hpp"
#include "Sketch/AreaDetection/CurveIntersectionService.hpp"

using namespace brenmoor;
using namespace testing_area;

namespace {

struct Expected {
    Point2 point;
    double first;
    double second;
    bool merged = false;
};

void expectResults(const std::vector<CurveIntersectionResult>& actual, const std::vector<Expected>& expected,
                   double tolerance = 1e-9) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE(i);
        expectNear(actual[i].point, expected[i].point, tolerance);
        EXPECT_NEAR(actual[i].parameterOnFirst, expected[i].first, tolerance);
        EXPECT_NEAR(actual[i].parameterOnSecond, expected[i].second, tolerance);
        EXPECT_EQ(actual[i].isTangentMerge, expected[i].merged);
    }
}

const CurveIntersectionService service;

TEST(AnalyticIntersections, LineAndCircleInAscendingLineParameterEitherOrder) {
    auto l = line({-10, 0}, {10, 0});
    auto c = circle({0, 0}, 5);
    expectResults(service.intersections(*l, *c), {{{-5, 0}, 0.25, pi}, {{5, 0}, 0.75, 0}});
    expectResults(service.intersections(*c, *l), {{{-5, 0}, pi, 0.25}, {{5, 0}, 0, 0.75}});
}

TEST(AnalyticIntersections, SegmentWindowAtTheLineEnd) {
    auto c = circle({0, 0}, 5);
    struct Case {
        double tAtCircle;
        std::size_t count;
    };
    // The line starts at (−10, 0) and meets (5, 0) at the given parameter; a
    // root within the window is clamped to the line's end.
    for (const Case& k : {Case{1.0, 2}, Case{1.0000005, 2}, Case{1.00001, 1}}) {
        SCOPED_TRACE(k.tAtCircle);
        auto l = line({-10, 0}, {-10 + 15 / k.tAtCircle, 0});
        const auto results = service.rawIntersections(*l, *c);
        ASSERT_EQ(results.size(), k.count);
        if (k.count == 2) {
            EXPECT_EQ(results[1].parameterOnFirst, 1.0);
            expectNear(results[1].point, {-10 + 15 / k.tAtCircle, 0});
        }
    }
}

TEST(AnalyticIntersections, TangentsAndShortChords) {
    auto c = circle({0, 0}, 5);
    // Touching: one root, not a merge.
    expectResults(service.intersections(*line({-10, 5}, {10, 5}), *c), {{{0, 5}, 0.5, pi / 2}});
    // A chord of 0.04, under 1% of the radius: one merged contact between line and circle.
    const double y = std::sqrt(25 - 0.02 * 0.02);
    const auto merged = service.intersections(*line({-10, y}, {10, y}), *c);
    expectResults(merged, {{{0, (y + 5) / 2}, 0.5, pi / 2, true}}, 1e-7);
    // A longer chord stays two results.
    EXPECT_EQ(service.intersections(*line({-10, 4.9}, {10, 4.9}), *c).size(), 2u);
}

TEST(AnalyticIntersections, CircleWithCircle) {
    expectResults(service.intersections(*circle({0, 0}, 5), *circle({6, 0}, 5)),
                  {{{3, 4}, std::atan2(4, 3), pi - std::atan2(4, 3)},
                   {{3, -4}, 2 * pi - std::atan2(4, 3), pi + std::atan2(4, 3)}});
    // Touching from outside: one result, no merge.
    expectResults(service.intersections(*circle({0, 0}, 5), *circle({10, 0}, 5)), {{{5, 0}, 0, pi}});
    EXPECT_TRUE(service.intersections(*circle({1, 1}, 5), *circle({1, 1}, 5)).empty());
    EXPECT_TRUE(service.intersections(*circle({1, 1}, 5), *circle({1, 1}, 3)).empty());
    EXPECT_TRUE(service.intersections(*circle({0, 0}, 5), *circle({20, 0}, 5)).empty());
}

TEST(AnalyticIntersections, ArcsKeepOnlyPointsOnTheirSweep) {
    // A quarter about the origin and an arc about (5, 5) that covers its end
    // (0, 5) but not the other common point of the circles, (5, 0).
    auto a = arc({0, 0}, 5, 0, pi / 2, false);
    auto b = arc({5, 5}, 5, pi, pi / 2, true);
    expectResults(service.intersections(*a, *b), {{{0, 5}, pi / 2, pi}});
    // A line crossing the arc's circle only outside the sweep.
    EXPECT_TRUE(service.intersections(*line({-10, -3}, {10, -3}), *a).empty());
    // A circle and an arc lying on it: the arc's two ends, as angles of the circle.
    expectResults(service.intersections(*circle({0, 0}, 5), *a), {{{5, 0}, 0, 0}, {{0, 5}, pi / 2, pi / 2}});
}

TEST(AnalyticIntersections, ArcsOnOneCircleGiveTheEndsInsideTheOther) {
    auto a = arc({0, 0}, 5, 0, pi, false);
    auto b = arc({0, 0}, 5, pi / 2, 3 * pi / 2, false);
    expectResults(service.intersections(*a, *b), {{{-5, 0}, pi, pi}, {{0, 5}, pi / 2, pi / 2}});
    // A shared end comes once.
    auto c = arc({0, 0}, 5, pi, 3 * pi / 2, false);
    expectResults(service.intersections(*a, *c), {{{-5, 0}, pi, pi}});
}

TEST(AnalyticIntersections, LineAndEllipseInEccentricAngles) {
    // Foci (±3, 0) through (5, 0): a = 5, b = 4.
    auto e = Ellipse2D::create(Point2D::create(-3, 0), Point2D::create(3, 0), Point2D::create(5, 0));
    expectResults(
        service.intersections(*line({0, -10}, {0, 10}), *e), {{{0, -4}, 0.3, 3 * pi / 2}, {{0, 4}, 0.7, pi / 2}});
    expectResults(
        service.intersections(*e, *line({0, -10}, {0, 10})), {{{0, -4}, 3 * pi / 2, 0.3}, {{0, 4}, pi / 2, 0.7}});
}

TEST(AnalyticIntersections, LinesCrossOnceParallelLinesMeetOnlyWhereTheyOverlap) {
    expectResults(service.intersections(*line({0, 0}, {10, 10}), *line({0, 10}, {10, 0})), {{{5, 5}, 0.5, 0.5}});
    EXPECT_TRUE(service.intersections(*line({0, 0}, {10, 0}), *line({0, 1}, {10, 1})).empty());
    // Overlapping pieces of one line meet where each other ends.
    expectResults(
        service.intersections(*line({0, 0}, {10, 0}), *line({5, 0}, {15, 0})), {{{5, 0}, 0.5, 0}, {{10, 0}, 1, 0.5}});
    expectResults(
        service.intersections(*line({0, 0}, {0, 10}), *line({0, 8}, {0, 2})), {{{0, 8}, 0.8, 0}, {{0, 2}, 0.2, 1}});
    expectResults(service.intersections(*line({0, 0}, {10, 0}), *line({10, 0}, {20, 0})), {{{10, 0}, 1, 0}});
    EXPECT_TRUE(service.intersections(*line({0, 0}, {10, 0}), *line({11, 0}, {20, 0})).empty());
}

// Neighbouring sides of a polygon of 50,000 corners on a circle of radius
// 50: 0.006 long, turning by 1.3e-4 rad.
TEST(AnalyticIntersections, ShortSidesAtAShallowTurnMeetAtTheirSharedCorner) {
    const double turn = 2 * pi / 50000;
    const Point2 a = polar({0, 0}, 50, -turn), b = polar({0, 0}, 50, 0), c = polar({0, 0}, 50, turn);
    expectResults(service.intersections(*line(a, b), *line(b, c)), {{b, 1, 0}});
    expectResults(service.intersections(*line(c, b), *line(b, a)), {{b, 1, 0}});
}

TEST(AnalyticIntersections, MergeKeepsTheMergedPointsParametersWhenTheSolveFails) {
    // Two results on either side of angle 0 with no tangency to refine (two
    // crossing lines never touch): the merged parameters are the projected
    // ones of the midpoint, not the average of 6.28 and 0.001 near π.
    auto c = circle({0, 0}, 5);
    auto l = line({4, -3}, {6, 3});
    const std::vector<CurveIntersectionResult> close{
        {polar({0, 0}, 5, -0.001), 2 * pi - 0.001, 0.4}, {polar({0, 0}, 5, 0.002), 0.002, 0.6}};
    const auto merged = AnalyticIntersections::mergeCloseResults(close, 0.05, *c, *l);
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_TRUE(merged[0].isTangentMerge);
    const double angle = merged[0].parameterOnFirst;
    EXPECT_LT(std::min(angle, 2 * pi - angle), 0.01);
}

TEST(CurveProjection, ParametersAndCanonicalForms) {
    const CurveIntersectionService s;
    auto c = circle({1, 2}, 3);
    EXPECT_EQ(s.closestParameter(*c, {1, 2}), 0.0);
    EXPECT_DOUBLE_EQ(*s.closestParameter(*c, {1, -5}), 3 * pi / 2);
    EXPECT_EQ(s.closestParameter(*line({0, 0}, {1e-7, 0}), {5, 5}), 0.0);
    EXPECT_EQ(s.closestParameter(*Point2D::create(0, 0), {1, 1}), std::nullopt);

    auto closed = spline({{0, 0}, {10, 0}, {10, 10}}, true);
    auto open = spline({{0, 0}, {10, 0}, {10, 10}}, false);
    const auto gc = Curves::geometry(*closed);
    const auto go = Curves::geometry(*open);
    ASSERT_TRUE(gc && go);
    EXPECT_DOUBLE_EQ(Curves::canonicalParameter(*gc, 1.25), 0.25);
    EXPECT_DOUBLE_EQ(Curves::canonicalParameter(*gc, -0.25), 0.75);
    EXPECT_EQ(Curves::canonicalParameter(*go, 1.25), 1.0);
    EXPECT_EQ(Curves::canonicalParameter(*go, -0.25), 0.0);
    // Parameter 1 is the end of the last segment.
    expectNear(Curves::derivatives(*go, 1.0).point, {10, 10});
    // A point on the spline projects back to its parameter.
    const Point2 onSpline = open->point(0.3);
    EXPECT_NEAR(*s.closestParameter(*open, onSpline), 0.3, 1e-9);
}

TEST(CurveProjection, NewtonSolves) {
    const auto a = *Curves::geometry(*line({0, 0}, {10, 10}));
    const auto b = *Curves::geometry(*line({0, 10}, {10, 0}));
    const auto crossing = Curves::newtonTransversal(a, b, 0.1, 0.9);
    ASSERT_TRUE(crossing);
    expectNear(crossing->midpoint(), {5, 5}, 1e-12);
    // Parallel tangents do not cross.
    EXPECT_FALSE(Curves::newtonTransversal(a, *Curves::geometry(*line({0, 1}, {10, 11})), 0.5, 0.5));

    const CurveIntersectionService s;
    EXPECT_EQ(s.refineTangentPoint(*line({0, 0}, {1, 0}), *line({0, 0}, {0, 1}), {0, 0}, 1), std::nullopt);
    // Circles touching from outside, asked at the contact point.
    const auto contact = s.refineTangentPoint(*circle({0, 0}, 5), *circle({8, 0}, 3), {5, 0}, 0.01);
    ASSERT_TRUE(contact);
    expectNear(*contact, {5, 0}, 1e-12);
    // Too far from the asked point.
    EXPECT_EQ(s.refineTangentPoint(*circle({0, 0}, 5), *line({-10, 5}, {10, 5}), {0.5, 5.2}, 0.1), std::nullopt);
    const auto onTop = s.refineTangentPoint(*circle({0, 0}, 5), *line({-10, 5}, {10, 5}), {0.05, 5.02}, 0.1);
    ASSERT_TRUE(onTop);
    expectNear(*onTop, {0, 5}, 1e-9);
}

TEST(SampledIntersections, LineAcrossASplineIsRefinedOntoBothCurves) {
    auto s = spline({{0, 0}, {5, 5}, {10, 0}, {15, 5}}, false);
    auto l = line({7, -10}, {7, 10});
    const auto results = service.intersections(*l, *s);
    ASSERT_EQ(results.size(), 1u);
    const auto& r = results[0];
    EXPECT_GE(r.parameterOnFirst, 0.0);
    EXPECT_LE(r.parameterOnFirst, 1.0);
    EXPECT_GT(r.parameterOnSecond, 1.0 / 3);  // global: in the second of three segments
    EXPECT_LT(r.parameterOnSecond, 2.0 / 3);
    const Point2 onLine = l->point1->p + r.parameterOnFirst * (l->point2->p - l->point1->p);
    const Point2 onSpline = s->point(r.parameterOnSecond);
    const double scale = std::max({std::fabs(r.point.x()), std::fabs(r.point.y()), 1.0});
    EXPECT_LE((onLine - onSpline).norm(), 2 * scale * 1e-12);
    EXPECT_LE((r.point - onSpline).norm(), 2 * scale * 1e-12);
    EXPECT_NEAR(r.point.x(), 7, 1e-12);
}

TEST(SampledIntersections, ACrossingAtASharedSampleVertexCountsOnce) {
    // A straight two-point spline from (100, −10) to (100, 10) has its middle
    // sample at (100, 0), where the line from (0, 0) to (200, 0) has one too.
    auto s = spline({{100, -10}, {100, 10}}, false);
    auto l = line({0, 0}, {200, 0});
    ASSERT_EQ(service.rawIntersections(*l, *s).size(), 1u);
    const auto results = service.intersections(*l, *s);
    ASSERT_EQ(results.size(), 1u);
    expectNear(results[0].point, {100, 0}, 1e-9);
    EXPECT_NEAR(results[0].parameterOnFirst, 0.5, 1e-9);
    EXPECT_NEAR(results[0].parameterOnSecond, 0.5, 1e-9);
}

TEST(SampledIntersections, CircleAndEllipseUseTheirOwnAngles) {
    auto e = Ellipse2D::create(Point2D::create(-3, 0), Point2D::create(3, 0), Point2D::create(5, 0));
    auto c = circle({0, 0}, 4.5);
    const auto results = service.intersections(*c, *e);
    ASSERT_EQ(results.size(), 4u);
    const auto ge = *Curves::geometry(*e);
    for (const auto& r : results) {
        expectNear(r.point, polar({0, 0}, 4.5, r.parameterOnFirst), 1e-9);
        expectNear(r.point, Curves::derivatives(ge, r.parameterOnSecond).point, 1e-9);
    }
}

TEST(SampledIntersections, AnArcHitAcrossAngleZeroKeepsItsAngle) {
    // The arc's sample segment from −π/400 to 0 holds the crossing; its
    // parameter lies just below 2π, not near π.
    auto a = arc({0, 0}, 5, -pi / 4, pi / 4, false);
    const double angle = -pi / 800;
    const Point2 hit = polar({0, 0}, 5, angle);
    auto s = spline({0.8 * hit, 1.2 * hit}, false);  // radial, crossing once
    const auto raw = service.rawIntersections(*a, *s);
    ASSERT_EQ(raw.size(), 1u);
    EXPECT_NEAR(raw[0].parameterOnFirst, 2 * pi + angle, 0.005);
    const auto refined = service.intersections(*a, *s);
    ASSERT_EQ(refined.size(), 1u);
    EXPECT_NEAR(refined[0].parameterOnFirst, 2 * pi + angle, 1e-9);
    expectNear(refined[0].point, hit, 1e-9);
}

TEST(SampledIntersections, RefinementKeepsRawResultsItMayNotMove) {
    auto l = line({-10, 3}, {10, 3});
    auto c = circle({0, 0}, 5);
    // The true crossing is (4, 3); the limit is max(min(20, 14.1) / 200, 0.001).
    const std::vector<CurveIntersectionResult> far{{{4, 3.5}, 0.7, 0.6, false}};
    expectResults(service.refineResults(far, *l, *c), {{{4, 3.5}, 0.7, 0.6}});
    const std::vector<CurveIntersectionResult> near{{{4, 3.01}, 0.7, 0.645, false}};
    expectResults(service.refineResults(near, *l, *c), {{{4, 3}, 0.7, std::atan2(3, 4)}}, 1e-10);
    // Merged contacts pass untouched.
    const std::vector<CurveIntersectionResult> merged{{{4, 3.01}, 0.7, 0.645, true}};
    expectResults(service.refineResults(merged, *l, *c), {{{4, 3.01}, 0.7, 0.645, true}});
}

TEST(SampledIntersections, ElementsWithoutACurveMeetNothing) {
    auto p = Point2D::create(0, 0);
    EXPECT_TRUE(service.intersections(*p, *line({-1, 0}, {1, 0})).empty());
    EXPECT_TRUE(service.intersections(*spline({{0, 0}}, false), *line({-1, 0}, {1, 0})).empty());
}

}  // namespace
