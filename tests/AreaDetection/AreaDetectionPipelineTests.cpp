/*
 * Runs area detection end to end and stage by stage, and compares the results with sizes, points
 * and counts worked out by hand. The whole-run tests build elements, pass them through detect and
 * examine the returned areas. The others call the engine's own steps: dropping repeated curves,
 * finding split points, merging those that nearly coincide, cutting circles and ellipses into
 * quarters, and sampling outlines. Tests that read log messages create a LogCapture before the
 * work and take its lines afterwards. Two distances recur: the 1e-4 grid of vertex keys and the
 * split point merge threshold, which grows with the size of the sketch.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <locale>
#include <random>
#include <regex>

#include "AreaDetectionSketches.hpp"
#include "AreaDetectionTestSupport.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "LogCapture.hpp"
#include "Sketch/AreaDetection/AreaDetectionEngine.hpp"
#include "Utilities/WorkStop.hpp"

using namespace brenmoor;
using namespace testing_area;

namespace {

using Elements = AreaDetectionEngine::Elements;

// Closed polygon of lines sharing their corner points.
void addPolygon(Elements& elements, const std::vector<Point2>& corners) {
    // Neighbouring sides get the same Point2D object, not just equal coordinates. The modulo joins
    // the last corner to the first: four corners give sides 0-1, 1-2, 2-3 and 3-0. The sides are
    // appended, so one list can collect several polygons.
    std::vector<std::shared_ptr<Point2D>> points;
    for (const auto& c : corners) points.push_back(Point2D::create(c));
    for (std::size_t i = 0; i < points.size(); ++i) {
        elements.push_back(Line2D::create(points[i], points[(i + 1) % points.size()]));
    }
}

// Counter-clockwise from the lower left corner, with area (to - from) squared; tests find their
// squares by that size.
void addSquare(Elements& elements, double from, double to) {
    addPolygon(elements, {{from, from}, {to, from}, {to, to}, {from, to}});
}

// A fresh engine for each call, so no engine state can carry over from one detection to the next.
std::vector<DetectedArea> detect(const Elements& elements) {
    return AreaDetectionEngine().detectAreas(elements, {}, nullptr);
}

// The result points into the vector passed in, so it is valid only until that vector is changed,
// reassigned or destroyed. The first match within 1e-6 wins; null means no area has that size.
const DetectedArea* findAreaOfSize(const std::vector<DetectedArea>& areas, double size) {
    for (const auto& area : areas) {
        if (std::fabs(area.area - size) < 1e-6) return &area;
    }
    return nullptr;
}

// Raises the application's log level to debug for the length of a test and removes the override
// afterwards, so that a level set here does not leak into other tests.
class AreaDetectionPipeline : public ::testing::Test {
protected:
    void SetUp() override { AppLogSettings::setOverride(AppLogLevel::debug); }
    void TearDown() override { AppLogSettings::setOverride(std::nullopt); }
};

}  // namespace

TEST_F(AreaDetectionPipeline, SquareOfSharedCornersIsOneAreaAndOneLogLine) {
    struct CommaPunctuation : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    // The second round makes the comma the global decimal point. The same input must give the same
    // area and a log line that still writes its milliseconds with a dot.
    for (bool commaLocale : {false, true}) {
        Elements square;
        addSquare(square, 0, 10);
        LogCapture log;
        // global() returns the locale it replaces, which is kept to be put back. The new
        // std::locale takes ownership of the facet, so nothing here deletes it.
        const std::locale previous = std::locale::global(
            commaLocale ? std::locale(std::locale::classic(), new CommaPunctuation) : std::locale::classic());
        const auto areas = detect(square);
        // Restored before the first assertion: a failing ASSERT returns from the test at once and
        // would otherwise leave the comma locale in force for later tests.
        std::locale::global(previous);

        ASSERT_EQ(areas.size(), 1u);
        const DetectedArea& area = areas[0];
        EXPECT_NEAR(area.area, 100, 1e-9);
        expectNear(area.centroid, {5, 5});
        EXPECT_EQ(area.boundingRect, (Rect2{0, 0, 10, 10}));
        EXPECT_EQ(area.elementTypes, std::set{DetectedArea::ElementType::line});
        EXPECT_EQ(area.boundaryElementIDs.size(), 4u);
        // An ASSERT, because the next line dereferences the optional.
        ASSERT_TRUE(area.curvedBoundary);
        EXPECT_EQ(area.curvedBoundary->size(), 4u);
        EXPECT_FALSE(area.holes);

        const auto lines = log.take(AppLogCategory::area);
        // The summary is the second of two lines in this category; the count is asserted first so
        // that the index 1 below exists.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_TRUE(
            std::regex_match(lines[1], std::regex(R"(\[AreaDetect\] detectAreas: 4 elements → 1 areas in \d+\.\dms)")))
            << lines[1];
    }
}

TEST_F(AreaDetectionPipeline, NothingToDetectLogsNothing) {
    LogCapture log;
    EXPECT_TRUE(detect({}).empty());
    // Open polylines that never meet: pruning leaves no vertex.
    EXPECT_TRUE(detect({line({0, 0}, {1, 0}), line({0, 1}, {1, 2})}).empty());
    // Other messages of the category are allowed; only the summary, recognised by the word
    // detectAreas, must be missing.
    for (const auto& message : log.take(AppLogCategory::area)) {
        EXPECT_EQ(message.find("detectAreas"), std::string::npos) << message;
    }
}

TEST_F(AreaDetectionPipeline, LoneCircleIsFourQuarterArcs) {
    const auto areas = detect({circle({0, 0}, 10)});
    ASSERT_EQ(areas.size(), 1u);
    ASSERT_TRUE(areas[0].curvedBoundary);
    EXPECT_EQ(areas[0].curvedBoundary->size(), 4u);
    for (const auto& segment : *areas[0].curvedBoundary) {
        EXPECT_TRUE(std::holds_alternative<BoundaryCircleArc>(segment.kind));
    }
    // Four arcs, each giving its start point and 7 interior samples: 4 · 8 = 32.
    EXPECT_EQ(areas[0].boundary.size(), 32u);
    // The area is that of the sampled polygon, not of the true circle. A regular 32-gon of radius
    // 10 has ½ · 32 · 10² · sin(2π/32) = 1600 · sin(π/16) ≈ 312.1, against 100π ≈ 314.2.
    EXPECT_NEAR(areas[0].area, 1600 * std::sin(pi / 16), 1e-9);
    EXPECT_EQ(areas[0].elementTypes, std::set{DetectedArea::ElementType::circle});
}

TEST(AreaDetectionCutting, StandaloneCircleQuarterKeys) {
    const auto segments = AreaDetectionEngine::splitStandaloneCircle(*circle({0, 0}, 2), 7);
    ASSERT_EQ(segments.size(), 4u);
    // Keys count steps of 1e-4, so radius 2 lies 2 / 1e-4 = 20000 steps from the centre. The
    // quarters start at angle 0 and run counter-clockwise.
    const std::vector<VertexKey> expected{{20000, 0}, {0, 20000}, {-20000, 0}, {0, -20000}};
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(segments[k].fromVertex, expected[k]);
        // The modulo makes the fourth quarter end on the key where the first began, which closes
        // the loop.
        EXPECT_EQ(segments[k].toVertex, expected[(k + 1) % 4]);
        EXPECT_EQ(segments[k].sourceElementID, 7u);
        const auto& arc = std::get<BoundaryCircleArc>(segments[k].kind);
        EXPECT_FALSE(arc.clockwise);
    }
    const auto& last = std::get<BoundaryCircleArc>(segments[3].kind);
    EXPECT_EQ(last.startAngle, 3 * pi / 2);
    // The last quarter ends at 0 rather than 2π, so the end angle is smaller than the start
    // although the arc runs counter-clockwise. Code that computes a sweep has to allow for that.
    EXPECT_EQ(last.endAngle, 0);
    // Radii of a fifth and a hundredth of a grid step are too small for four distinct keys, and no
    // segments come back.
    EXPECT_TRUE(AreaDetectionEngine::splitStandaloneCircle(*circle({0, 0}, 2e-5), 7).empty());
    EXPECT_TRUE(AreaDetectionEngine::splitStandaloneCircle(*circle({0, 0}, 1e-6), 7).empty());
}

TEST(AreaDetectionCutting, StandaloneEllipseQuarterPoints) {
    // a = 3, b = 1, major axis along y.
    const auto e = Ellipse2D::create(
        Point2D::create(0, -std::sqrt(8.0)), Point2D::create(0, std::sqrt(8.0)), Point2D::create(1, 0));
    // The foci lie √8 from the centre and (1, 0) is √(1 + 8) = 3 from both, so 2a = 6 and b = √(9
    // - 8) = 1. The first quarter point is the end of the major axis, then they go
    // counter-clockwise.
    const auto segments = AreaDetectionEngine().splitStandaloneEllipse(*e, std::nullopt);
    ASSERT_EQ(segments.size(), 4u);
    const std::vector<Point2> expected{{0, 3}, {-1, 0}, {0, -3}, {1, 0}};
    for (std::size_t k = 0; k < 4; ++k) expectNear(segments[k].fromPoint, expected[k], 1e-9);
}

TEST_F(AreaDetectionPipeline, HolesAreDirectChildren) {
    Elements twoHoles;
    addSquare(twoHoles, 0, 10);
    addPolygon(twoHoles, {{2, 2}, {4, 2}, {4, 4}, {2, 4}});
    addPolygon(twoHoles, {{6, 6}, {8, 6}, {8, 8}, {6, 8}});
    auto areas = detect(twoHoles);
    ASSERT_EQ(areas.size(), 3u);
    // The size is still 100 although two 2 × 2 holes lie inside: area measures the outer boundary
    // and does not subtract the holes.
    const DetectedArea* big = findAreaOfSize(areas, 100);
    ASSERT_NE(big, nullptr);
    // The three optional lists describe the same holes as points, as curve segments and as element
    // identities, so they must be present together and equally long.
    ASSERT_TRUE(big->holes && big->curvedHoles && big->holeElementIDs);
    EXPECT_EQ(big->holes->size(), 2u);
    ASSERT_EQ(big->curvedHoles->size(), 2u);
    for (const auto& hole : *big->curvedHoles) EXPECT_FALSE(hole.empty());
    ASSERT_EQ(big->holeElementIDs->size(), 2u);
    for (const auto& ids : *big->holeElementIDs) EXPECT_EQ(ids.size(), 4u);
    // (3, 3) is inside the first hole, while (5, 3) lies in the strip between the two.
    EXPECT_FALSE(big->contains({3, 3}));
    EXPECT_TRUE(big->contains({5, 3}));
    // The maximum x edge of the rectangle is outside, whatever the polygon says.
    EXPECT_FALSE(big->contains({10, 5}));

    Elements nested;
    addSquare(nested, 0, 10);
    addSquare(nested, 1, 9);
    addSquare(nested, 2, 8);
    // The assignment replaces the vector that big points into, so big must not be used from here
    // on.
    areas = detect(nested);
    ASSERT_EQ(areas.size(), 3u);
    const DetectedArea* outer = findAreaOfSize(areas, 100);
    const DetectedArea* middle = findAreaOfSize(areas, 64);
    const DetectedArea* inner = findAreaOfSize(areas, 36);
    ASSERT_TRUE(outer && middle && inner);
    ASSERT_TRUE(outer->holes && middle->holes);
    // One hole, not two: the 6 × 6 square also lies inside the outer one but belongs to the middle
    // square, its direct parent.
    ASSERT_EQ(outer->holes->size(), 1u);
    ASSERT_EQ(middle->holes->size(), 1u);
    // A hole carries the identities of the elements that bound the child area, so parent and child
    // can be matched by them.
    EXPECT_EQ(outer->holeElementIDs->front(), middle->boundaryElementIDs);
    EXPECT_EQ(middle->holeElementIDs->front(), inner->boundaryElementIDs);
    EXPECT_FALSE(inner->holes);
}

TEST(AreaDetectionElements, MergeThresholdFollowsTheExtent) {
    struct Case {
        double width;
        double expected;
    };
    // The threshold is 5e-5 of the extent, at most 0.01: width 10 gives 0.0005, width 100 gives
    // 0.005, and width 1000 would give 0.05 but is capped. The height of 1 has no influence.
    for (const Case c : {Case{10, 0.0005}, Case{100, 0.005}, Case{1000, 0.01}}) {
        EXPECT_DOUBLE_EQ(AreaDetectionEngine::splitPointMergeThreshold({line({0, 0}, {c.width, 1})}), c.expected)
            << c.width;
    }
    // With no elements there is no extent, and the cap itself is returned. The same holds below
    // when none of the elements has finite bounds.
    EXPECT_EQ(AreaDetectionEngine::splitPointMergeThreshold({}), 0.01);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(AreaDetectionEngine::splitPointMergeThreshold({line({0, 0}, {inf, 1}), circle({0, 0}, nan)}), 0.01);
    // Non-finite bounds stay out of the union.
    EXPECT_DOUBLE_EQ(
        AreaDetectionEngine::splitPointMergeThreshold({line({0, 0}, {inf, 1}), line({0, 0}, {100, 0})}), 0.005);
}

TEST(AreaDetectionElements, RepeatedCurvesCountOnce) {
    const auto a = line({0, 0}, {10, 0});
    // Half of the 1e-4 tolerance away at one end, so it counts as the same line; the next one is
    // 0.9 of it away and also runs the other way.
    const auto same = line({0, 0.00005}, {10, 0});
    const auto reversed = line({10, 0.00009}, {0, 0});
    const auto apart = line({0, 0.0001}, {10, 0});  // exactly one tolerance: distinct
    const auto c1 = circle({0, 0}, 5);
    const auto c2 = circle({0, 0}, 5);
    const auto wider = circle({0, 0}, 5.001);
    const auto kept = AreaDetectionEngine::deduplicateElements({a, same, c1, reversed, c2, apart, wider});
    // Compares pointers, so it also checks that the first copy of each curve is the one kept and
    // that the input order survives.
    EXPECT_EQ(kept, (Elements{a, c1, apart, wider}));

    // One ellipse (a = 5, b = 4) given by its foci either way round and two
    // of its points, and a smaller one on the same foci.
    const auto ellipse = [](Point2 f1, Point2 f2, Point2 p) {
        return Ellipse2D::create(Point2D::create(f1), Point2D::create(f2), Point2D::create(p));
    };
    const auto e1 = ellipse({-3, 0}, {3, 0}, {0, 4});
    // From (5, 0) the distances to the foci are 2 and 8, from (0, 4) they are 5 and 5. Both sums
    // are 10, hence the same ellipse. The point (0, 3) of the next one gives 2√18 ≈ 8.49, a
    // smaller curve.
    const auto e2 = ellipse({3, 0}, {-3, 0}, {5, 0});
    const auto inner = ellipse({-3, 0}, {3, 0}, {0, 3});
    EXPECT_EQ(AreaDetectionEngine::deduplicateElements({e1, e2, inner}), (Elements{e1, inner}));

    // A spline through the same points, forwards or backwards, open or closed.
    const std::vector<Point2> wave{{0, 0}, {3, 2}, {6, 0}, {9, 2}};
    const auto s1 = spline(wave, false);
    const auto s2 = spline({wave.rbegin(), wave.rend()}, false);
    // Closing the spline adds a piece from the last point back to the first, so the same points no
    // longer describe the same curve.
    const auto loop = spline(wave, true);
    const auto bent = spline({{0, 0}, {3, 2.5}, {6, 0}, {9, 2}}, false);
    EXPECT_EQ(AreaDetectionEngine::deduplicateElements({s1, s2, loop, bent}), (Elements{s1, loop, bent}));

    // The same quarter circle in opposite directions.
    const auto ccw = arc({0, 0}, 5, 0, pi / 2, false);
    const auto cw = arc({0, 0}, 5, pi / 2, 0, true);
    const auto other = arc({0, 0}, 5, 0, pi, false);
    EXPECT_EQ(AreaDetectionEngine::deduplicateElements({ccw, cw, other}), (Elements{ccw, other}));
}

// A curve drawn twice at one place bounds one area, as it would drawn once.
TEST_F(AreaDetectionPipeline, ACurveDrawnTwiceBoundsOneArea) {
    // A new circle with its own centre object on each call, so the two copies can be recognised
    // only by their geometry.
    const auto disc = [] { return circle({5, 5}, 2); };
    const auto oval = [] {
        return Ellipse2D::create(Point2D::create(-3, 0), Point2D::create(3, 0), Point2D::create(0, 4));
    };
    struct Case {
        std::string what;
        Elements elements;
        double area;
    };
    for (const auto& c : {Case{"circle", {disc(), disc()}, 4 * pi}, Case{"ellipse", {oval(), oval()}, 20 * pi}}) {
        SCOPED_TRACE(c.what);
        const auto areas = AreaDetectionEngine().detectAreas(c.elements, {}, nullptr);
        ASSERT_EQ(areas.size(), 1u);
        // One percent leaves room for the sampled outline: a circle cut into 32 chords loses about
        // 0.64 % of its area.
        EXPECT_NEAR(areas[0].area / c.area, 1, 0.01);
    }
}

// A closed curve drawn again that traces the same points is the same curve,
// whichever of its points it starts from and whichever way round it runs;
// one through points only near the first stays a curve of its own.
TEST_F(AreaDetectionPipeline, AClosedCurveDrawnAgainFromAnotherStartIsTheSameCurve) {
    using Repeat = AreaDetectionEngine::Repeat;
    // A rhombus of diagonals 20 rounded by the spline's handles (0.3 of the
    // distance to the nearer neighbour, h = 3√2, along the diagonal's normal
    // at each corner): by Green's theorem over its four cubic pieces
    // 4·(50 + 6h − 0.15h²) = 189.2 + 72√2.
    const std::vector<Point2> corners{{10, 0}, {0, 10}, {-10, 0}, {0, -10}};
    // About 291, between the plain rhombus with 200 and the circle through its corners with about
    // 314.
    const double rounded = 189.2 + 72 * std::sqrt(2.0);
    // Lists the corners from another start, optionally in reverse. With by = 3 and backwards, k
    // runs 3, 2, 1, 0 and the corners come out as 2, 1, 0, 3.
    const auto shifted = [&](std::size_t by, bool backwards) {
        std::vector<Point2> points;
        for (std::size_t i = 0; i < corners.size(); ++i) {
            const std::size_t k = backwards ? corners.size() - 1 - i : i;
            points.push_back(corners[(k + by) % corners.size()]);
        }
        return spline(points, true);
    };
    const auto ellipse = [](Point2 f1, Point2 f2, Point2 p) {
        return Ellipse2D::create(Point2D::create(f1), Point2D::create(f2), Point2D::create(p));
    };
    struct Case {
        std::string what;
        std::shared_ptr<Element2D> first, second;
        Repeat repeat;
        double area;  // of the first drawn alone
    };
    const Case cases[] = {
        {"spline again from the same point", shifted(0, false), shifted(0, false), Repeat::sameWay, rounded},
        {"spline from its second point", shifted(0, false), shifted(1, false), Repeat::sameWay, rounded},
        {"spline from its third point", shifted(0, false), shifted(2, false), Repeat::sameWay, rounded},
        {"spline backwards", shifted(0, false), shifted(0, true), Repeat::otherWay, rounded},
        {"spline backwards from another point", shifted(0, false), shifted(3, true), Repeat::otherWay, rounded},
        // Circles carry no start: the same centre and radius are the same circle.
        {"circle twice", circle({0, 0}, 10), circle({0, 0}, 10), Repeat::sameWay, 100 * pi},
        // Ellipses (a = 5, b = 4) carry a third point; any of the curve's own will do.
        {"ellipse through another of its points", ellipse({-3, 0}, {3, 0}, {0, 4}), ellipse({3, 0}, {-3, 0}, {-5, 0}),
         Repeat::sameWay, 20 * pi},
        {"spline through a point 0.001 off", shifted(0, false),
         spline({{10, 0}, {0, 10.001}, {-10, 0}, {0, -10}}, true), Repeat::none, rounded},
        {"spline through the points in another order", shifted(0, false),
         spline({{10, 0}, {-10, 0}, {0, 10}, {0, -10}}, true), Repeat::none, rounded},
        {"the same points left open", shifted(0, false), spline(corners, false), Repeat::none, rounded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(AreaDetectionEngine::repeatOf(*c.first, *c.second), c.repeat);
        // The relation must be symmetric, otherwise the outcome would depend on the order in which
        // the curves were drawn.
        EXPECT_EQ(AreaDetectionEngine::repeatOf(*c.second, *c.first), c.repeat) << "either copy first";
        const auto kept = AreaDetectionEngine::deduplicateElements({c.first, c.second});
        EXPECT_EQ(kept.size(), c.repeat == Repeat::none ? 2u : 1u);
        // The first drawn alone bounds one area of its own size (its cubic
        // pieces are followed by a few points each); drawn again, the same.
        const auto alone = detect({c.first});
        ASSERT_EQ(alone.size(), 1u);
        EXPECT_NEAR(alone[0].area / c.area, 1, 0.01);
        // Here the second curve is a different one, so the two together need not have the area of
        // the first alone.
        if (c.repeat == Repeat::none) continue;
        const auto twice = detect({c.first, c.second});
        ASSERT_EQ(twice.size(), 1u);
        // Compared with the run on the single curve instead of the formula, so the sampling error
        // cancels and the match can be tight.
        EXPECT_DOUBLE_EQ(twice[0].area, alone[0].area);
    }
}

TEST_F(AreaDetectionPipeline, CrossingLinesGetOneSplitPointEach) {
    const auto first = line({0, 0}, {10, 10});
    const auto second = line({0, 10}, {10, 0});
    const AreaDetectionEngine engine;
    SplitPointMap splits;
    TangentDiagnosticMap diagnostics;
    LogCapture log;
    // The stage is called on its own. It fills the split map, keyed by element identity, with the
    // points where the elements must be cut.
    engine.computeGeometricIntersections({first, second}, {}, splits, 0.0005, diagnostics);
    ASSERT_EQ(splits[first->objectId()].size(), 1u);
    ASSERT_EQ(splits[second->objectId()].size(), 1u);
    for (const auto& [id, list] : splits) {
        expectNear(list[0].point, {5, 5});
        // The parameter is the position along the element's own length; both diagonals are crossed
        // halfway.
        EXPECT_NEAR(list[0].parameter, 0.5, 1e-12);
        EXPECT_FALSE(list[0].isTangent);
    }
    EXPECT_EQ(
        log.take(AppLogCategory::area),
        std::vector<std::string>{"[AreaDetect] geometric intersections: 2 elements, 1 pairs tested, 0 culled by AABB"});

    // Far apart: culled, and counted.
    engine.computeGeometricIntersections({first, line({100, 0}, {110, 0})}, {}, splits, 0.0005, diagnostics);
    // A single element forms no pair, yet the stage still logs its line with zero counts.
    engine.computeGeometricIntersections({first}, {}, splits, 0.0005, diagnostics);
    // Only the two latest messages are expected: the take above has already removed the first one.
    EXPECT_EQ(log.take(AppLogCategory::area),
              (std::vector<std::string>{
                  "[AreaDetect] geometric intersections: 2 elements, 0 pairs tested, 1 culled by AABB",
                  "[AreaDetect] geometric intersections: 1 elements, 0 pairs tested, 0 culled by AABB"}));
}

TEST(AreaDetectionCanonicalization, SnapsToTheRepresentativeWithoutChaining) {
    const double t = 0.01;
    // B lies 0.006 from A, and C lies 0.006 from B but 0.012 from A. C is measured against A, the
    // representative, not against B, so a row of close points cannot drift together.
    SplitPointMap splits{
        {1, {{{0, 0}, 0.1, false}}}, {2, {{{0.6 * t, 0}, 0.2, false}}}, {3, {{{1.2 * t, 0}, 0.3, true}}}};
    AreaDetectionEngine::canonicalizeSplitPoints(splits, t);
    // A, A, C: B moved onto A; C is 1.2 thresholds from A and stays.
    expectNear(splits[1][0].point, {0, 0}, 0);
    expectNear(splits[2][0].point, {0, 0}, 0);
    // Only the point is moved; the parameter still says where the element itself was cut.
    EXPECT_EQ(splits[2][0].parameter, 0.2);
    expectNear(splits[3][0].point, {1.2 * t, 0}, 0);
    EXPECT_TRUE(splits[3][0].isTangent);

    // Across elements: the larger identity takes the smaller one's point and
    // keeps its own parameter; exactly one threshold apart stays apart.
    SplitPointMap across{
        {9, {{{0.6 * t, 0}, 0.7, false}, {{0, 1 + t}, 0.8, false}}}, {4, {{{0, 0}, 0.2, false}, {{0, 1}, 0.3, false}}}};
    AreaDetectionEngine::canonicalizeSplitPoints(across, t);
    ASSERT_EQ(across[9].size(), 2u);
    expectNear(across[9][0].point, {0, 0}, 0);
    EXPECT_EQ(across[9][0].parameter, 0.7);
    expectNear(across[9][1].point, {0, 1 + t}, 0);

    // A tangent repeat of a plain point goes; the plain one stays.
    SplitPointMap repeat{{2, {{{0, 0}, 0, false}, {{0.3 * t, 0}, 0, true}}}};
    AreaDetectionEngine::canonicalizeSplitPoints(repeat, t);
    // The two points are 0.003 apart on the same element. Once snapped together, they would cut it
    // twice at one place, so only one is kept.
    ASSERT_EQ(repeat[2].size(), 1u);
    EXPECT_FALSE(repeat[2][0].isTangent);
}

TEST(AreaDetectionCutting, ArcPiecesAreSampledBySweep) {
    struct Case {
        double sweep;
        std::size_t interior;
    };
    // One step covers π/16. A full turn has 32 steps and 31 points between them, a quarter 8 and
    // 7. The last sweep, about 0.383, is 1.95 steps and is cut into two, with one point between.
    for (const Case c : {Case{2 * pi, 31}, Case{pi / 2, 7}, Case{2 * pi / 16 - 0.01, 1}}) {
        const std::vector<BoundarySegment> face{arcPiece({0, 0}, 1, 0, c.sweep, false)};
        // The 1 is the segment's start. Its end is left out because in a closed outline it is the
        // start of the next segment.
        EXPECT_EQ(AreaDetectionEngine::flattenedOutline(face).size(), 1 + c.interior) << c.sweep;
        const std::vector<BoundarySegment> clockwise{arcPiece({0, 0}, 1, c.sweep, 0, true)};
        EXPECT_EQ(AreaDetectionEngine::flattenedOutline(clockwise).size(), 1 + c.interior) << c.sweep;
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<BoundarySegment> broken{piece({1, 0}, {0, 1}, BoundaryCircleArc{{0, 0}, 1, nan, pi / 2, false})};
    // Without a finite sweep there is nothing to sample, and only the start point remains.
    EXPECT_EQ(AreaDetectionEngine::flattenedOutline(broken).size(), 1u);
    const std::vector<BoundarySegment> cubic{piece({0, 0}, {3, 0}, BoundaryCubicBezier{{1, 1}, {2, 1}})};
    EXPECT_EQ(AreaDetectionEngine::flattenedOutline(cubic).size(), 8u);
}

TEST_F(AreaDetectionPipeline, UnusableCoordinatesAreLeftOut) {
    Elements elements;
    addSquare(elements, 0, 10);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // This line and the next start on sides of the square. The unusable ends must neither spoil
    // the square's area nor stop the detection.
    elements.push_back(line({5, 0}, {nan, 0}));
    elements.push_back(line({5, 10}, {1e300, 0}));
    const auto areas = detect(elements);
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_NEAR(areas[0].area, 100, 1e-9);
}

TEST(AreaDetectionDesign, SketchPlaneAtAnIndexOutsideTheListIsNone) {
    const auto design = Design::create();
    ASSERT_EQ(design->referenceSystem().list().size(), 3u);
    EXPECT_EQ(design->referenceSystem().at(0), design->referenceSystem().xy());
    EXPECT_EQ(design->referenceSystem().at(2), design->referenceSystem().zx());
    // 3 is the first index past the end. Indexes beyond either end give null instead of an
    // exception, so callers can test the result.
    EXPECT_EQ(design->referenceSystem().at(3), nullptr);
    EXPECT_EQ(design->referenceSystem().at(5), nullptr);
    EXPECT_EQ(design->referenceSystem().at(-1), nullptr);
}

TEST_F(AreaDetectionPipeline, TheSameSketchBuiltTwiceGivesTheSameAreas) {
    const auto first = detect(bench::makeAreaSketch(8));
    const auto second = detect(bench::makeAreaSketch(8));
    ASSERT_EQ(first.size(), second.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        // Exact comparison, index by index: both the order of the areas and the last bit of their
        // coordinates must be reproducible from a sketch built anew.
        EXPECT_EQ(first[i].boundary, second[i].boundary) << i;
        EXPECT_EQ(first[i].area, second[i].area) << i;
        EXPECT_EQ(first[i].centroid, second[i].centroid) << i;
    }
}

TEST_F(AreaDetectionPipeline, BenchmarkGridAreasAndHoles) {
    const auto areas = detect(bench::makeAreaSketch(16));
    EXPECT_EQ(areas.size(), 1761u);
    std::size_t withOneHole = 0;
    // && binds tighter than ?:, so holes is checked before it is dereferenced, and areas without
    // holes or with several add 0.
    for (const auto& area : areas) withOneHole += area.holes && area.holes->size() == 1 ? 1 : 0;
    EXPECT_EQ(withOneHole, 512u);
}

TEST(AreaDetectionCanonicalization, GridGivesTheResultOfComparingEveryPair) {
    // Clustered points, many within a threshold of several others, on cell
    // borders too; compared with the plain greedy pass over every pair.
    const double t = 0.01;
    // A fixed seed makes the points repeatable. The expected result is computed from the same
    // points, so the test does not depend on their particular values.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> cluster(0, 5);
    std::uniform_real_distribution<double> jitter(-1.5 * t, 1.5 * t);
    SplitPointMap splits;
    for (ObjectId id = 1; id <= 40; ++id) {
        for (int k = 0; k < 6; ++k) {
            // Centres are 0.02 apart and the jitter reaches 0.015 either way, so neighbouring
            // clusters overlap and a point can be within reach of several representatives.
            const Point2 centre(cluster(random) * 0.02, cluster(random) * 0.02);
            // The parameter k records which of the element's six points this is, so the final
            // comparison shows which ones survived.
            splits[id].push_back({centre + Point2(jitter(random), jitter(random)), double(k), k % 2 == 0});
        }
    }

    // The flat order, by ascending identity and then by place in the list, decides who becomes a
    // representative: the earlier point wins.
    std::vector<std::pair<ObjectId, std::size_t>> flat;
    std::vector<Point2> points;
    for (ObjectId id = 1; id <= 40; ++id) {
        for (std::size_t i = 0; i < splits[id].size(); ++i) {
            flat.emplace_back(id, i);
            points.push_back(splits[id][i].point);
        }
    }
    SplitPointMap expected = splits;
    std::vector<bool> assigned(points.size(), false);
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (assigned[i]) continue;
        for (std::size_t j = i + 1; j < points.size(); ++j) {
            // Distances use the original positions in points, which are never overwritten.
            // Measuring from moved points would change the result.
            if (assigned[j] || !((points[j] - points[i]).norm() < t)) continue;
            // A point that has been taken is neither moved again nor made a representative itself.
            assigned[j] = true;
            expected[flat[j].first][flat[j].second].point = points[i];
        }
    }
    // Second step, within one element: the first point at a place stays and later ones go,
    // whatever their tangent flags. Representatives are at least t apart, so only points snapped
    // to the same one are dropped.
    for (auto& [id, list] : expected) {
        std::vector<SplitPoint> kept;
        for (const auto& split : list) {
            if (std::none_of(
                    kept.begin(), kept.end(), [&](const auto& k) { return (k.point - split.point).norm() < t; }))
                kept.push_back(split);
        }
        list = kept;
    }

    // Runs after the expected copy was made, because the call changes splits in place.
    AreaDetectionEngine::canonicalizeSplitPoints(splits, t);
    for (ObjectId id = 1; id <= 40; ++id) {
        ASSERT_EQ(splits[id].size(), expected[id].size()) << id;
        for (std::size_t i = 0; i < splits[id].size(); ++i) {
            EXPECT_EQ(splits[id][i].point, expected[id][i].point);
            EXPECT_EQ(splits[id][i].parameter, expected[id][i].parameter);
            EXPECT_EQ(splits[id][i].isTangent, expected[id][i].isTangent);
        }
    }
}

// A stopped run's detection ends at its next loop head instead of handing
// back a partial answer.
TEST_F(AreaDetectionPipeline, ADetectionUnderAStopThatWasAskedForThrowsInsteadOfAnswering) {
    Elements squares;
    addSquare(squares, 0, 10);
    addSquare(squares, 20, 30);
    const auto stop = std::make_shared<WorkStop>();
    // detect is not handed the stop; the scope makes it known to the work done on this thread and
    // must therefore outlive both calls.
    const WorkStop::Scope scope(stop);
    // The stop is in scope but not yet requested, so detection still gives its full answer.
    EXPECT_EQ(detect(squares).size(), 2u);
    stop->request();
    EXPECT_THROW(detect(squares), WorkStopped);
}
