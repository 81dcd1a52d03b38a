#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <variant>

#include "AreaDetectionTestSupport.hpp"
#include "Sketch/AreaDetection/AreaBoundaryResolutionService.hpp"
#include "Sketch/AreaDetection/AreaDetectionEngine.hpp"
#include "Sketch/AreaDetection/RegionLoopTracer.hpp"

using namespace brenmoor;
using namespace testing_area;

namespace {

using Letter = RegionLoopTracer::Letter;
using Polygon = RegionLoopTracer::Polygon;

class RegionLoopTracerTest : public ::testing::Test {
protected:
    RegionLoopTracer tracer{std::make_shared<AreaBoundaryResolutionService>()};
    AreaDetectionEngine::Elements elements;

    template <typename Element>
    Letter letter(const std::shared_ptr<Element>& element, const std::string& name, bool reversed = false) {
        elements.push_back(element);
        return {element, name, reversed};
    }

    // The square 10 x 10 from the origin, sides ab, bc, cd and da round it
    // counter-clockwise.
    RegionLoopTracer::Loop tenSquare() {
        return {letter(line({0, 0}, {10, 0}), "ab"), letter(line({10, 0}, {10, 10}), "bc"),
                letter(line({10, 10}, {0, 10}), "cd"), letter(line({0, 10}, {0, 0}), "da")};
    }

    std::vector<DetectedArea> detect() const { return AreaDetectionEngine().detectAreas(elements, {}, nullptr); }
    RegionBoundaryWord::ElementsByID byID() const {
        RegionBoundaryWord::ElementsByID map;
        for (const auto& e : elements) map[e->objectId()] = e;
        return map;
    }
    RegionLoopTracer::Outcome resolve(const RegionLoopTracer::Loop& outer,
                                      const std::vector<RegionLoopTracer::Loop>& holes = {},
                                      const std::vector<Point2>& inside = {}) const {
        return tracer.resolveRegion(outer, holes, inside, detect(), byID());
    }
    // The failure's reason, or "" for a resolved region.
    static std::string reason(const RegionLoopTracer::Outcome& outcome) {
        const auto* failure = std::get_if<RegionLoopTracer::Failure>(&outcome);
        return failure ? failure->reasonDescription() : "";
    }
    static std::vector<Polygon> polygons(const RegionLoopTracer::Closures& closures) {
        const auto* found = std::get_if<std::vector<Polygon>>(&closures);
        return found ? *found : std::vector<Polygon>{};
    }
};

TEST_F(RegionLoopTracerTest, ALoneCircleClosesIntoOneCanonicalPolygonFromAngleZero) {
    const auto c = letter(circle({1, 2}, 3), "c", true);
    for (bool clockwise : {false, true}) {
        const auto closures = polygons(tracer.canonicalClosures({c}, clockwise));
        ASSERT_EQ(closures.size(), 1u);
        ASSERT_EQ(closures[0].size(), 96u);
        EXPECT_TRUE(closures[0][0].isApprox(Point2(4, 2)));
        EXPECT_EQ(RegionLoopTracer::signedArea(closures[0]) < 0, clockwise);
    }
}

TEST_F(RegionLoopTracerTest, TracingFailuresNameTheirElements) {
    const auto l1 = letter(line({0, 0}, {1, 0}), "l1");
    const auto a = letter(line({0, 0}, {1, 1}), "a");
    const auto b = letter(line({5, 0}, {6, 1}), "b");
    const auto c = letter(line({0, 1}, {6, 0}), "c");
    const auto open = letter(arc({0, 0}, 1, 0, 1, false), "open");
    struct Case {
        RegionLoopTracer::Loop loop;
        const char* reason;
    } cases[] = {
        {{}, "no junction combination closes the loop"},
        {{l1}, "loop element l1 is not a closed curve"},
        {{open}, "loop element open is not a closed curve"},
        // The first pair is named, in loop order, though later pairs fail too.
        {{a, b, c}, "loop elements a and b do not intersect"},
    };
    for (const auto& [loop, expected] : cases) EXPECT_EQ(reason(resolve(loop)), expected);
}

TEST_F(RegionLoopTracerTest, ALineAndAHalfCircleCloseWhicheverWayEachIsWritten) {
    const auto base = letter(line({-1, 0}, {1, 0}), "base");
    const auto dome = letter(arc({0, 0}, 1, 0, pi, false), "dome");
    const auto outer = polygons(tracer.canonicalClosures({base, dome}, false));
    ASSERT_EQ(outer.size(), 1u);
    EXPECT_TRUE(outer[0][0].isApprox(Point2(-1, 0)));
    EXPECT_TRUE(outer[0][1].isApprox(Point2(1, 0)));
    EXPECT_GT(RegionLoopTracer::signedArea(outer[0]), 0);
    // As a hole the loop is read the other way round: the same outline, clockwise.
    const auto hole = polygons(tracer.canonicalClosures({base, dome}, true));
    ASSERT_EQ(hole.size(), 1u);
    EXPECT_NEAR(RegionLoopTracer::signedArea(hole[0]), -RegionLoopTracer::signedArea(outer[0]), 1e-9);
    // An open curve is walked the way its junctions lead, along itself,
    // never round the gap between the arc's ends: the same half disc.
    auto flipped = [](Letter l) {
        l.reversed = !l.reversed;
        return l;
    };
    for (const auto& loop : {RegionLoopTracer::Loop{flipped(base), dome}, RegionLoopTracer::Loop{base, flipped(dome)},
                             RegionLoopTracer::Loop{dome, base}}) {
        for (bool clockwise : {false, true}) {
            const auto closures = polygons(tracer.canonicalClosures(loop, clockwise));
            ASSERT_EQ(closures.size(), 1u);
            EXPECT_NEAR(RegionLoopTracer::signedArea(closures[0]),
                        (clockwise ? -1 : 1) * RegionLoopTracer::signedArea(outer[0]), 1e-9);
        }
    }
}

TEST_F(RegionLoopTracerTest, ALoopThatClosesNowhereNamesTheLetterToLookAt) {
    // The square a b c d and a line x through its corners a and c, past both.
    const auto ab = letter(line({0, 0}, {10, 0}), "ab");
    const auto bc = letter(line({10, 0}, {10, 10}), "bc");
    const auto cd = letter(line({10, 10}, {0, 10}), "cd");
    const auto da = letter(line({0, 10}, {0, 0}), "da");
    const auto x = letter(line({-1, -1}, {11, 11}), "x");
    const auto ac = letter(line({0, 0}, {10, 10}), "ac");
    const auto half = letter(line({-1, -1}, {10, 10}), "half");
    struct Case {
        RegionLoopTracer::Loop loop;
        const char* reason;
    } cases[] = {
        // ab is entered and left at a; x's ends lie on neither neighbour.
        {{x, cd, da, ab}, "no junction combination closes the loop: the ends of x meet neither ab nor cd"},
        // The diagonal ends on both neighbours, ab on both at one end.
        {{ab, ac, cd, da}, "no junction combination closes the loop: ab meets da and ac at the same end"},
        // The diagonal from past a to c ends on cd, not on ab.
        {{half, cd, da, ab}, "no junction combination closes the loop: the ends of half meet cd but not ab"},
    };
    for (const auto& [loop, expected] : cases) EXPECT_EQ(reason(resolve(loop)), expected);
    EXPECT_EQ(reason(resolve({ab, bc, cd, da})), "");
}

TEST_F(RegionLoopTracerTest, AHoleTouchingTheOutlineIsCutOutOfIt) {
    // The square, and discs of radius 2 touching its bottom side, or its
    // bottom and left sides in the corner.
    const auto square = tenSquare();
    const auto drawn = elements;
    for (const Point2& centre : {Point2(5, 2), Point2(2, 2), Point2(7.5, 2)}) {
        elements = drawn;
        const auto hole = letter(circle(centre, 2), "hole");
        const auto outcome = resolve(square, {{hole}});
        ASSERT_TRUE(std::holds_alternative<DetectedArea>(outcome)) << reason(outcome);
        const auto& region = std::get<DetectedArea>(outcome);
        EXPECT_NEAR(region.area, 100, 1e-9);
        ASSERT_TRUE(region.holes);
        ASSERT_EQ(region.holes->size(), 1u);
        const auto& cut = region.holes->front();
        EXPECT_NEAR(std::fabs(RegionLoopTracer::signedArea(cut)), 4 * pi, 0.01);
        // Where it touches, the hole keeps clear of the outline by a hair.
        double nearest = 1e9;
        for (const auto& p : cut) {
            for (std::size_t i = 0; i < region.boundary.size(); ++i) {
                nearest =
                    std::min(nearest, RegionLoopTracer::distanceToSegment(
                                          p, region.boundary[i], region.boundary[(i + 1) % region.boundary.size()]));
            }
        }
        EXPECT_GE(nearest, 0.99e-4);
        EXPECT_LT(nearest, 1e-3);
    }
}

TEST_F(RegionLoopTracerTest, ADeclaredHoleIsWhatItsLoopBoundsWhateverCurvesDivideIt) {
    // The square, and holes whose inside other curves cross: the region is
    // the square less the declared holes, each cut as one opening.
    const auto square = tenSquare();
    const auto drawn = elements;
    const double disc = 4 * pi;  // radius 2
    // Two discs of radius 2 whose centres stand 2 apart overlap in a lens of
    // 2 r² acos(d / 2r) − (d / 2) √(4r² − d²).
    const double lens = 8 * std::acos(0.5) - std::sqrt(12.0);
    using Curves = std::vector<std::shared_ptr<Element2D>>;
    // The curves drawn besides, the loops declared as holes, the area left.
    struct Case {
        std::string name;
        Curves others;
        std::vector<Curves> holes;
        double area;
    };
    const auto slot = [] {
        return Curves{line({3, 4}, {7, 4}), arc({7, 5}, 1, -pi / 2, pi / 2, false), line({7, 6}, {3, 6}),
                      arc({3, 5}, 1, pi / 2, 3 * pi / 2, false)};
    };
    const auto squareHole = [] {
        return Curves{line({3, 3}, {7, 3}), line({7, 3}, {7, 7}), line({7, 7}, {3, 7}), line({3, 7}, {3, 3})};
    };
    const std::vector<Case> cases = {
        {"a disc crossed by a line with loose ends", {line({2, 5}, {8, 5})}, {{circle({5, 5}, 2)}}, 100 - disc},
        {"a disc crossed by two lines", {line({2, 5}, {8, 5}), line({5, 2}, {5, 8})}, {{circle({5, 5}, 2)}}, 100 - disc},
        {"a disc crossed by a line from side to side", {line({0, 5}, {10, 5})}, {{circle({5, 5}, 2)}}, 100 - disc},
        {"a disc with a small circle inside it", {circle({5, 5}, 0.5)}, {{circle({5, 5}, 2)}}, 100 - disc},
        {"a slot with its centre line", {line({2, 5}, {8, 5})}, {slot()}, 100 - (8 + pi)},
        {"a square hole cut by its diagonal", {line({3, 3}, {7, 7})}, {squareHole()}, 100 - 16},
        {"two overlapping discs, both holes", {}, {{circle({4, 5}, 2)}, {circle({6, 5}, 2)}}, 100 - (2 * disc - lens)},
        {"two overlapping discs, one a hole", {circle({6, 5}, 2)}, {{circle({4, 5}, 2)}}, 100 - disc},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        elements = drawn;
        for (const auto& curve : test.others) elements.push_back(curve);
        std::vector<RegionLoopTracer::Loop> holes;
        for (const auto& hole : test.holes) {
            auto& loop = holes.emplace_back();
            for (const auto& curve : hole) loop.push_back(letter(curve, "h" + std::to_string(loop.size())));
        }
        const auto outcome = resolve(square, holes);
        ASSERT_TRUE(std::holds_alternative<DetectedArea>(outcome)) << reason(outcome);
        const auto& region = std::get<DetectedArea>(outcome);
        // Curves are flattened for the outline polygons: within 0.5 %.
        EXPECT_NEAR(region.area, test.area, 0.005 * test.area);
        ASSERT_TRUE(region.holes);
        ASSERT_EQ(region.holes->size(), 1u);
        double holeArea = 0;
        for (const auto& hole : *region.holes) holeArea += std::fabs(RegionLoopTracer::signedArea(hole));
        // Their polygons run through points of the curves (a 32-gon lacks
        // 0.6 % of its circle): within 1.5 %, far from a half or a lens.
        EXPECT_NEAR(holeArea, 100 - test.area, 0.015 * (100 - test.area));
        // The material holds a corner of the square, not the middle of the hole.
        EXPECT_TRUE(region.contains({1, 1}));
        EXPECT_FALSE(region.contains({5.01, 5.01}));
    }
}

TEST_F(RegionLoopTracerTest, TwoCrossingLinesCannotClose) {
    const auto a = letter(line({0, 0}, {2, 2}), "a");
    const auto b = letter(line({0, 2}, {2, 0}), "b");
    EXPECT_TRUE(polygons(tracer.closedTraces({a, b})).empty());
}

TEST_F(RegionLoopTracerTest, ARectangleResolvesReadEitherWayAndChecksItsHoles) {
    const auto l1 = letter(line({0, 0}, {10, 0}), "l1");
    const auto l2 = letter(line({10, 0}, {10, 6}), "l2");
    const auto l3 = letter(line({10, 6}, {0, 6}), "l3");
    const auto l4 = letter(line({0, 6}, {0, 0}), "l4");
    auto flipped = [](Letter l) {
        l.reversed = !l.reversed;
        return l;
    };
    const auto forward = resolve({l1, l2, l3, l4});
    ASSERT_TRUE(std::holds_alternative<DetectedArea>(forward)) << reason(forward);
    EXPECT_NEAR(std::get<DetectedArea>(forward).area, 60, 1e-9);
    EXPECT_EQ(reason(resolve({flipped(l4), flipped(l3), flipped(l2), flipped(l1)})), "");

    const auto hole = letter(circle({5, 3}, 1), "hole");
    const auto outside = letter(circle({30, 3}, 1), "outside");
    // Without the circle as a hole the loop bounds the rectangle with the disc
    // drawn in it: one solid.
    const auto slab = resolve({l1, l2, l3, l4});
    ASSERT_TRUE(std::holds_alternative<DetectedArea>(slab)) << reason(slab);
    EXPECT_NEAR(std::get<DetectedArea>(slab).area, 60, 1e-9);
    EXPECT_FALSE(std::get<DetectedArea>(slab).holes);
    EXPECT_EQ(reason(resolve({l1, l2, l3, l4}, {{hole}})), "");
    EXPECT_EQ(reason(resolve({l1, l2, l3, l4}, {{outside}})), "hole loop #1 does not lie inside the outer loop");
    EXPECT_EQ(reason(resolve({hole}, {{outside}})), "hole loop #1 does not lie inside the outer loop");
}

TEST_F(RegionLoopTracerTest, ALoopAroundEmptySpaceEnclosesNoFaces) {
    // The plane's only face lies far from the ring, which bounds no face of its own.
    const auto faraway = AreaDetectionEngine().detectAreas(
        {line({20, 20}, {21, 20}), line({21, 20}, {21, 21}), line({21, 21}, {20, 21}), line({20, 21}, {20, 20})}, {},
        nullptr);
    ASSERT_EQ(faraway.size(), 1u);
    const auto ring = letter(circle({0, 0}, 1), "ring");
    EXPECT_EQ(
        reason(tracer.resolveRegion({ring}, {}, {}, faraway, byID())), "the traced loop encloses no detected faces");
    EXPECT_EQ(reason(tracer.resolveRegion({ring}, {}, {}, detect(), byID())), "");
}

TEST_F(RegionLoopTracerTest, TwoRegionsTracingOneLoopNeedAnInsidePointInExactlyOne) {
    const auto c1 = letter(circle({0, 0}, 5), "c1");
    const auto c2 = letter(circle({6, 0}, 5), "c2");
    // The union and the lens both close through the loop (c1, c2).
    EXPECT_EQ(reason(resolve({c1, c2})), "2 distinct regions trace the loop");
    EXPECT_EQ(reason(resolve({c1, c2}, {}, {{3, 0}})), "2 distinct regions trace the loop");
    EXPECT_EQ(reason(resolve({c1, c2}, {}, {{20, 0}})), "2 distinct regions trace the loop");
    const auto united = resolve({c1, c2}, {}, {{-3, 0}});
    ASSERT_TRUE(std::holds_alternative<DetectedArea>(united)) << reason(united);
    EXPECT_GT(std::get<DetectedArea>(united).area, 100);
}

TEST_F(RegionLoopTracerTest, TheJunctionSearchStopsAfterItsVisitBound) {
    // Fourteen circles in a ring, each meeting its neighbours twice: 2^14
    // junction choices, far beyond the bound.
    RegionLoopTracer::Loop ring;
    for (int i = 0; i < 14; ++i) {
        const double angle = 2 * pi * i / 14;
        ring.push_back(letter(circle(polar({0, 0}, 10, angle), 3), "c" + std::to_string(i)));
    }
    const auto found = polygons(tracer.closedTraces(ring));
    EXPECT_FALSE(found.empty());
    EXPECT_LT(found.size(), std::size_t(RegionLoopTracer::maxTraceCombinations));
}

TEST_F(RegionLoopTracerTest, PolygonHelpers) {
    const Polygon square{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const Polygon shifted{{0, 1}, {0, 0}, {1, 0}, {1, 1}};
    EXPECT_TRUE(RegionLoopTracer::polygonsCoincide(square, shifted));
    EXPECT_FALSE(RegionLoopTracer::polygonsCoincide(square, {{0, 0}, {1.01, 0}, {1.01, 1}, {0, 1}}));
    EXPECT_FALSE(RegionLoopTracer::polygonsCoincide(square, {{0, 0}, {1, 0}}));
    EXPECT_DOUBLE_EQ(RegionLoopTracer::distanceToSegment({3, 4}, {0, 0}, {0, 0}), 5);
    EXPECT_DOUBLE_EQ(RegionLoopTracer::distanceToSegment({0.5, 2}, {0, 0}, {1, 0}), 2);
    EXPECT_EQ(RegionLoopTracer::maxVertexDistance({}, square), 0);
    EXPECT_EQ(RegionLoopTracer::maxVertexDistance(square, {}), std::numeric_limits<double>::max());
    EXPECT_TRUE(RegionLoopTracer::polygonLiesInside({{0.2, 0.2}, {0.4, 0.2}, {0.3, 0.4}}, square));
    EXPECT_FALSE(RegionLoopTracer::polygonLiesInside({}, square));
    // The same polygon from another start vertex is reported once.
    EXPECT_EQ(RegionLoopTracer::dedupedPolygons({square, shifted, {{5, 5}, {6, 5}, {6, 6}}}).size(), 2u);
    // Keys of values that cannot be rounded never crash.
    const Polygon wild{{NAN, 0}, {1e300, 0}, {0, 1e300}};
    EXPECT_EQ(RegionLoopTracer::dedupedPolygons({wild, wild}).size(), 1u);
}

TEST_F(RegionLoopTracerTest, ArcSweepFractionRunsFromStartToEndInTheArcsDirection) {
    const auto ccw = arc({0, 0}, 1, 0, pi / 2, false);
    const auto cw = arc({0, 0}, 1, pi / 2, 0, true);
    EXPECT_NEAR(RegionLoopTracer::arcSweepFraction(*ccw, pi / 4), 0.5, 1e-12);
    EXPECT_NEAR(RegionLoopTracer::arcSweepFraction(*cw, pi / 2), 0, 1e-12);
    EXPECT_NEAR(RegionLoopTracer::arcSweepFraction(*cw, 0), 1, 1e-12);
    EXPECT_EQ(RegionLoopTracer::arcSweepFraction(*ccw, pi), 1);  // clamped
    // An arc is walked either way along itself, never from a junction to itself.
    const Letter against{cw, "cw", false};
    EXPECT_TRUE(RegionLoopTracer::fragmentIsWalkable(against, pi / 2 - 0.5, 0.2));
    EXPECT_TRUE(RegionLoopTracer::fragmentIsWalkable(against, 0.2, pi / 2 - 0.5));
    EXPECT_FALSE(RegionLoopTracer::fragmentIsWalkable(against, 0.2, 0.2 + 1e-5));
}

TEST_F(RegionLoopTracerTest, NonFiniteGeometryTracesNothing) {
    const auto broken = letter(circle({NAN, 0}, 1), "broken");
    EXPECT_TRUE(polygons(tracer.closedTraces({broken})).empty());
    EXPECT_EQ(reason(tracer.resolveRegion({broken}, {}, {}, {}, byID())), "no junction combination closes the loop");
}

}  // namespace
