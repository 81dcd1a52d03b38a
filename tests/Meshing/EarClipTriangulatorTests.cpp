#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include "Design/Meshing/EarClipTriangulator.hpp"

using namespace brenmoor;

namespace {

using Points = std::vector<Eigen::Vector2d>;
using Indices = std::vector<std::uint32_t>;

Points square(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

Points reversed(Points p) {
    std::reverse(p.begin(), p.end());
    return p;
}

double cross(const Eigen::Vector2d& a, const Eigen::Vector2d& b, const Eigen::Vector2d& c) {
    return (b.x() - a.x()) * (c.y() - a.y()) - (b.y() - a.y()) * (c.x() - a.x());
}

// Total area of the triangles; fails when one of them runs clockwise.
double coveredArea(const Indices& indices, const Points& points) {
    double area = 0;
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
        const double twice = cross(points[indices[t]], points[indices[t + 1]], points[indices[t + 2]]);
        EXPECT_GE(twice, 0) << "triangle " << t / 3 << " runs clockwise";
        area += 0.5 * twice;
    }
    return area;
}

}  // namespace

TEST(EarClipTriangulator, UnitSquareInEitherOrientation) {
    EXPECT_EQ(EarClipTriangulator::triangulate(square(0, 0, 1, 1)), (Indices{3, 0, 1, 3, 1, 2}));
    const Points clockwise = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    const Indices cw = EarClipTriangulator::triangulate(clockwise);
    EXPECT_EQ(cw, (Indices{0, 3, 2, 0, 2, 1}));
    EXPECT_DOUBLE_EQ(coveredArea(cw, clockwise), 1.0);
}

TEST(EarClipTriangulator, DegenerateInputGivesNoTriangles) {
    EXPECT_TRUE(EarClipTriangulator::triangulate(Points{{0, 0}, {1, 1}}).empty());
    EXPECT_TRUE(EarClipTriangulator::triangulate(Points{{0, 0}, {1, 1}, {2, 2}}).empty());
    EXPECT_TRUE(EarClipTriangulator::triangulate(Points{}).empty());
    EXPECT_EQ(EarClipTriangulator::signedArea({}), 0.0);
}

TEST(EarClipTriangulator, ConcavePolygonIsCoveredCompletely) {
    // An L shape (area 3) and a comb with reflex corners.
    const Points ell = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
    const Indices l = EarClipTriangulator::triangulate(ell);
    EXPECT_EQ(l.size(), 3u * 4u);
    EXPECT_DOUBLE_EQ(coveredArea(l, ell), 3.0);

    Points comb = {{0, 0}, {10, 0}, {10, 3}};
    for (int k = 4; k >= 0; --k) {
        comb.push_back({2.0 * k + 1.5, 3});
        comb.push_back({2.0 * k + 1, 1});
        comb.push_back({2.0 * k + 0.5, 3});
    }
    comb.push_back({0, 3});
    const Indices c = EarClipTriangulator::triangulate(comb);
    EXPECT_EQ(c.size(), 3 * (comb.size() - 2));
    EXPECT_NEAR(coveredArea(c, comb), EarClipTriangulator::signedArea(comb), 1e-9);
}

TEST(EarClipTriangulator, PointOnCandidateEdgeBlocksTheEar) {
    // (1, 1) lies on the edge (0,0)–(2,2) of the first candidate ear at (2, 0):
    // that ear is refused, yet the polygon is still covered.
    const Points polygon = {{0, 0}, {2, 0}, {2, 2}, {1, 1}, {0, 2}};
    const Indices t = EarClipTriangulator::triangulate(polygon);
    EXPECT_EQ(t.size(), 9u);
    EXPECT_NEAR(coveredArea(t, polygon), EarClipTriangulator::signedArea(polygon), 1e-12);
    for (std::size_t k = 0; k < t.size(); k += 3) {
        const bool firstCandidate = (t[k] == 0 && t[k + 1] == 1 && t[k + 2] == 2);
        EXPECT_FALSE(firstCandidate);
    }
}

TEST(EarClipTriangulator, NoHolesKeepsTheOutlineAsGiven) {
    const Points clockwise = reversed(square(0, 0, 1, 1));
    const auto result = EarClipTriangulator::triangulate(clockwise, {});
    EXPECT_EQ(result.mergedVertices, clockwise);
    EXPECT_EQ(result.indices, EarClipTriangulator::triangulate(clockwise));
}

TEST(EarClipTriangulator, CentredHoleBridgesFromItsTopRightCorner) {
    const auto result = EarClipTriangulator::triangulate(square(0, 0, 10, 10), {square(4, 4, 6, 6)});
    const Points expectedMerged = {
        {0, 0}, {10, 0}, {10, 10}, {6, 6}, {6, 4}, {4, 4}, {4, 6}, {6, 6}, {10, 10}, {0, 10}};
    EXPECT_EQ(result.mergedVertices, expectedMerged);
    EXPECT_EQ(result.indices.size(), 3u * 8u);
    EXPECT_DOUBLE_EQ(coveredArea(result.indices, result.mergedVertices), 96.0);

    // The hole given clockwise yields the same merged polygon.
    const auto again = EarClipTriangulator::triangulate(square(0, 0, 10, 10), {reversed(square(4, 4, 6, 6))});
    EXPECT_EQ(again.mergedVertices, expectedMerged);
}

TEST(EarClipTriangulator, BridgesNeverRunThroughTheirHole) {
    // The nearest outline corner (0, 0) lies beyond the hole on its diagonal.
    struct Case {
        const char* name;
        std::vector<Points> holes;
        std::size_t triangles;
        double area;
    };
    const Case cases[] = {
        {"corner hole", {square(1, 1, 2, 2)}, 8, 99},
        {"two corner holes", {square(1, 1, 2, 2), square(7, 7, 8, 8)}, 14, 98},
        {"clockwise outline", {square(1, 1, 2, 2)}, 8, 99},
    };
    for (const auto& c : cases) {
        Points outer = square(0, 0, 10, 10);
        if (std::string(c.name) == "clockwise outline") outer = reversed(outer);
        const auto result = EarClipTriangulator::triangulate(outer, c.holes);
        EXPECT_EQ(result.indices.size(), 3 * c.triangles) << c.name;
        EXPECT_NEAR(coveredArea(result.indices, result.mergedVertices), c.area, 1e-9) << c.name;
    }
}

TEST(EarClipTriangulator, HolesInARowAreAllCut) {
    // Five holes side by side, two with equal rightmost x (kept in given order),
    // inside a polygon with a notch.
    const Points outer = {{0, 0}, {30, 0}, {30, 10}, {16, 10}, {15, 8}, {14, 10}, {0, 10}};
    std::vector<Points> holes = {
        square(1, 2, 4, 4), square(6, 2, 9, 4), square(11, 5, 13, 7), square(10, 1, 13, 3), square(20, 2, 25, 8)};
    double expected = EarClipTriangulator::signedArea(outer);
    for (const auto& h : holes) expected -= EarClipTriangulator::signedArea(h);

    const auto result = EarClipTriangulator::triangulate(outer, holes);
    const std::size_t vertexCount = outer.size() + 5 * (4 + 2);
    EXPECT_EQ(result.mergedVertices.size(), vertexCount);
    EXPECT_EQ(result.indices.size(), 3 * (vertexCount - 2));
    EXPECT_NEAR(coveredArea(result.indices, result.mergedVertices), expected, 1e-9);
}

TEST(EarClipTriangulator, CircularHoleInACircle) {
    Points outer, hole;
    for (int k = 0; k < 64; ++k) {
        const double a = 2 * std::numbers::pi * k / 64;
        outer.push_back({10 * std::cos(a), 10 * std::sin(a)});
        hole.push_back({3 + 2 * std::cos(a), 1 + 2 * std::sin(a)});
    }
    const auto result = EarClipTriangulator::triangulate(outer, {hole});
    const double expected = EarClipTriangulator::signedArea(outer) - EarClipTriangulator::signedArea(hole);
    EXPECT_EQ(result.indices.size(), 3u * (64 + 64 + 2 - 2));
    EXPECT_NEAR(coveredArea(result.indices, result.mergedVertices), expected, 1e-9);
}

namespace {

// A star-shaped outline around the origin: radii between 0.6 and 1 at
// increasing angles, so the outline is simple but has reflex corners.
Points randomOutline(std::mt19937& random, int count, double quantum) {
    std::uniform_real_distribution<double> radius(0.6, 1.0);
    std::uniform_real_distribution<double> jitter(0.0, 0.9);
    Points outline;
    for (int k = 0; k < count; ++k) {
        const double a = 2 * std::numbers::pi * (k + jitter(random)) / count;
        Eigen::Vector2d p = radius(random) * Eigen::Vector2d(std::cos(a), std::sin(a));
        // Coarse coordinates give ties in distance and collinear runs.
        if (quantum > 0) p = (p / quantum).array().round() * quantum;
        outline.push_back(p);
    }
    return outline;
}

// Round holes well inside the outline's inner radius, not overlapping.
std::vector<Points> randomHoles(std::mt19937& random, int count, int points, double quantum) {
    std::uniform_real_distribution<double> coordinate(-0.4, 0.4);
    std::vector<Points> holes;
    std::vector<Eigen::Vector2d> centres;
    for (int attempt = 0; attempt < 200 && static_cast<int>(holes.size()) < count; ++attempt) {
        const Eigen::Vector2d c(coordinate(random), coordinate(random));
        bool apart = true;
        for (const auto& other : centres) apart = apart && (other - c).norm() > 0.13;
        if (!apart) continue;
        centres.push_back(c);
        Points hole;
        for (int k = 0; k < points; ++k) {
            const double a = 2 * std::numbers::pi * k / points;
            Eigen::Vector2d p = c + 0.05 * Eigen::Vector2d(std::cos(a), std::sin(a));
            if (quantum > 0) p = (p / quantum).array().round() * quantum;
            hole.push_back(p);
        }
        holes.push_back(hole);
    }
    return holes;
}

}  // namespace

TEST(EarClipTriangulator, IndexedSearchGivesThePlainScansTriangles) {
    std::mt19937 random(20261213);
    std::uniform_int_distribution<int> outlineSize(3, 160);
    std::uniform_int_distribution<int> holeCount(0, 8);
    std::uniform_int_distribution<int> holeSize(3, 12);
    const double quanta[] = {0, 0.05, 0.25};
    for (int round = 0; round < 300; ++round) {
        const double quantum = quanta[round % 3];
        Points outer = randomOutline(random, outlineSize(random), quantum);
        auto holes = randomHoles(random, holeCount(random), holeSize(random), quantum);
        if (round % 7 == 0) outer = reversed(outer);
        if (round % 11 == 0 && outer.size() > 4) outer.insert(outer.begin() + 2, outer[2]);  // a repeated point
        if (round % 13 == 0) {
            // Self-intersecting input: the plain scan stalls; the stall must match.
            std::shuffle(outer.begin(), outer.end(), random);
        }
        const auto indexed = EarClipTriangulator::triangulate(outer, holes);
        const auto plain = EarClipTriangulator::reference::triangulate(outer, holes);
        ASSERT_EQ(indexed.mergedVertices, plain.mergedVertices) << "round " << round;
        ASSERT_EQ(indexed.indices, plain.indices) << "round " << round;
        ASSERT_EQ(EarClipTriangulator::triangulate(outer), EarClipTriangulator::reference::triangulate(outer))
            << "round " << round;
    }
}

TEST(EarClipTriangulator, AWavyRingIsClippedAsThePlainScanClipsIt) {
    // The cap of an extruded closed spline: a ring with seven waves, whose
    // ears fan out from one corner and stay blocked by the inner waves
    // while the corners beside them are clipped.
    for (const int n : {300, 2000}) {
        Points ring;
        for (int k = 0; k < n; ++k) {
            const double angle = 2 * std::numbers::pi * k / n;
            const double radius = 40 + 3 * std::sin(7 * angle);
            ring.push_back({radius * std::cos(angle), radius * std::sin(angle)});
        }
        const auto indices = EarClipTriangulator::triangulate(ring);
        ASSERT_EQ(indices, EarClipTriangulator::reference::triangulate(ring)) << n << " points";
        // n − 2 counter-clockwise triangles that cover the ring exactly.
        ASSERT_EQ(indices.size(), 3u * static_cast<std::size_t>(n - 2));
        double area = 0;
        for (std::size_t t = 0; t < indices.size(); t += 3) {
            const Eigen::Vector2d u = ring[indices[t + 1]] - ring[indices[t]];
            const Eigen::Vector2d v = ring[indices[t + 2]] - ring[indices[t]];
            const double twice = u.x() * v.y() - u.y() * v.x();
            ASSERT_GT(twice, 0) << "triangle " << t / 3;
            area += twice / 2;
        }
        EXPECT_NEAR(area, EarClipTriangulator::signedArea(ring), 1e-9 * area);
    }
}

TEST(EarClipTriangulator, IndexedSearchMatchesThePlainScanOnOddPoints) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Points> cases = {
        // A point that is not a number blocks every ear it is tested against.
        {{0, 0}, {2, 0}, {2, 2}, {nan, 1}, {0, 2}},
        {{0, 0}, {2, 0}, {inf, 1}, {2, 2}, {0, 2}, {-1, 1}},
        {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {2, 2}, {2, 2}, {1, 3}},
        // All points on one line, and a comb with long thin teeth.
        {{0, 0}, {1, 0}, {2, 0}, {3, 0}},
        {{0, 0}, {10, 0}, {10, 1}, {9, 1}, {9, 0.1}, {8, 0.1}, {8, 1}, {7, 1}, {7, 0.1}, {0, 0.1}},
        // Very large and very small coordinates.
        {{1e300, 0}, {2e300, 0}, {2e300, 1e300}, {1.5e300, 0.5e300}, {1e300, 1e300}},
        {{0, 0}, {1e-300, 0}, {1e-300, 1e-300}, {0.5e-300, 0.4e-300}, {0, 1e-300}},
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        EXPECT_EQ(EarClipTriangulator::triangulate(cases[k]), EarClipTriangulator::reference::triangulate(cases[k]))
            << "case " << k;
    }
}

TEST(EarClipTriangulator, ManyHolesBridgeAsThePlainScan) {
    // Dense rows of holes on a lattice: bridges land on holes spliced
    // before, distances tie, bridges run along lattice lines through other
    // corners, and holes hide one another from the nearest outline points.
    std::mt19937 random(1412);
    std::uniform_int_distribution<int> holeSize(1, 9);
    std::uniform_int_distribution<int> coin(0, 3);
    for (int round = 0; round < 60; ++round) {
        const double quantum = round % 2 == 0 ? 0.01 : 0;
        Points outer = randomOutline(random, 40 + round * 5, quantum);
        if (round % 5 == 0) outer = square(-1, -1, 1, 1);
        std::vector<Points> holes;
        const int grid = 2 + round % 7;
        const double spacing = 1.0 / grid;
        for (int i = 0; i < grid; ++i) {
            for (int j = 0; j < grid; ++j) {
                const Eigen::Vector2d c(-0.5 + spacing * (i + 0.5), -0.5 + spacing * (j + 0.5));
                const double r = 0.3 * spacing;
                Points hole;
                switch (coin(random)) {
                    case 0: hole = square(c.x() - r, c.y() - r, c.x() + r, c.y() + r); break;
                    case 1: hole = {}; break;  // empty: left out
                    default: {
                        const int size = holeSize(random);
                        for (int k = 0; k < size; ++k) {
                            const double a = 2 * std::numbers::pi * k / size;
                            Eigen::Vector2d p = c + r * Eigen::Vector2d(std::cos(a), std::sin(a));
                            if (quantum > 0) p = (p / quantum).array().round() * quantum;
                            hole.push_back(p);
                        }
                    }
                }
                holes.push_back(hole);
            }
        }
        const auto indexed = EarClipTriangulator::triangulate(outer, holes);
        const auto plain = EarClipTriangulator::reference::triangulate(outer, holes);
        ASSERT_EQ(indexed.mergedVertices, plain.mergedVertices) << "round " << round;
        ASSERT_EQ(indexed.indices, plain.indices) << "round " << round;
    }

    // Sixty triangles in a row, each bridged to the one on its right, where
    // its two left corners tie for nearest: a long chain of splices, each
    // into the one before, with every tie decided by the merged order.
    std::vector<Points> chain;
    for (int k = 0; k < 60; ++k) {
        const double x = 3.0 * k;
        chain.push_back({{x + 1, 0}, {x - 1, 1}, {x - 1, -1}});
    }
    const Points box = square(-5, -5, 185, 5);
    const auto indexed = EarClipTriangulator::triangulate(box, chain);
    const auto plain = EarClipTriangulator::reference::triangulate(box, chain);
    ASSERT_EQ(indexed.mergedVertices, plain.mergedVertices);
    ASSERT_EQ(indexed.indices, plain.indices);
}

TEST(EarClipTriangulator, HolesWithOddPointsBridgeAsThePlainScan) {
    // Points that are not finite or too large for squared distances take
    // the plain scan's bridges all the same.
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    const Points outer = square(0, 0, 10, 10);
    const std::vector<std::vector<Points>> cases = {
        {square(1, 1, 2, 2), {{5, 5}, {6, 5}, {nan, 6}}},
        {{{4, 4}, {inf, 4}, {5, 5}}, square(7, 7, 8, 8)},
        {square(1, 1, 2, 2), {{3, 3}, {4, 3}, {4, 1e200}}},
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const auto indexed = EarClipTriangulator::triangulate(outer, cases[k]);
        const auto plain = EarClipTriangulator::reference::triangulate(outer, cases[k]);
        ASSERT_EQ(indexed.indices, plain.indices) << "case " << k;
        ASSERT_EQ(indexed.mergedVertices.size(), plain.mergedVertices.size()) << "case " << k;
    }
}

TEST(EarClipTriangulator, BridgeNeverRunsThroughAnotherCorner) {
    // The hole's right side rises from its bridge point (0, 0) to a corner
    // 1.09e-9 left of the vertical. Straight above, a spike of the outline
    // reaches to 0.95e-9 left of the vertical at height 0.4, and a notch
    // comes down to (0, 0.8). The spike's tip is nearest, but its bridge
    // would touch the hole's corner; the notch's bridge would touch the
    // spike's tip, both within the tolerance of lying on a segment. The
    // bridge goes to the next nearest corner, (0.1, 1), instead.
    const Points outer = {
        {-1, -1}, {1, -1}, {1, 1}, {0.1, 1}, {0, 0.8}, {-0.1, 1}, {-1, 1}, {-1, 0.45}, {-0.95e-9, 0.4}, {-1, 0.35}};
    const Points hole = {{0, 0}, {-1.09e-9, 0.08}, {-0.2, 0.08}, {-0.2, 0}};
    const Points expectedMerged = {{-1, -1},     {1, -1},          {1, 1},          {0.1, 1},  {0, 0},   {-0.2, 0},
                                   {-0.2, 0.08}, {-1.09e-9, 0.08}, {0, 0},          {0.1, 1},  {0, 0.8}, {-0.1, 1},
                                   {-1, 1},      {-1, 0.45},       {-0.95e-9, 0.4}, {-1, 0.35}};
    const double expectedArea = EarClipTriangulator::signedArea(outer) - EarClipTriangulator::signedArea(hole);
    struct Case {
        const char* name;
        EarClipTriangulator::Result result;
    };
    const Case cases[] = {{"indexed", EarClipTriangulator::triangulate(outer, {hole})},
                          {"plain scan", EarClipTriangulator::reference::triangulate(outer, {hole})}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.result.mergedVertices, expectedMerged) << c.name;
        EXPECT_EQ(c.result.indices.size(), 3 * (expectedMerged.size() - 2)) << c.name;
        EXPECT_NEAR(coveredArea(c.result.indices, c.result.mergedVertices), expectedArea, 1e-12) << c.name;
    }
}

TEST(EarClipTriangulator, HolesTouchingEachOtherLeaveTheirAreaUncovered) {
    // Holes sharing an edge or a corner pinch the merged polygon to a point
    // or a slit of no width; the clipper must still cover exactly the rest.
    struct Case {
        const char* name;
        Points outer;
        std::vector<Points> holes;
    };
    const Case cases[] = {
        {"shared edge", square(0, 0, 4, 4), {square(1, 1, 2, 2), square(2, 1, 3, 2)}},
        {"shared corner", square(0, 0, 4, 4), {square(1, 1, 2, 2), square(2, 2, 3, 3)}},
        {"shared corner, other diagonal", square(0, 0, 4, 4), {square(1, 2, 2, 3), square(2, 1, 3, 2)}},
        {"two by two block",
         square(0, 0, 4, 4),
         {square(1, 1, 2, 2), square(2, 1, 3, 2), square(1, 2, 2, 3), square(2, 2, 3, 3)}},
        {"split pocket", square(0, 0, 40, 40), {square(10, 10, 20, 30), square(20, 10, 30, 30)}},
        {"shared edge, holes counter-clockwise",
         reversed(square(0, 0, 4, 4)),
         {reversed(square(1, 1, 2, 2)), reversed(square(2, 1, 3, 2))}},
        {"three in a column", square(0, 0, 4, 6), {square(1, 1, 3, 2), square(1, 2, 3, 3), square(1, 3, 3, 5)}},
        {"hole on the outline's side", square(0, 0, 4, 4), {square(0, 1, 1, 2)}},
        {"hole in the outline's corner", square(0, 0, 4, 4), {square(3, 3, 4, 4), square(1, 1, 2, 2)}},
        {"hole touching the outline at a corner", square(0, 0, 4, 4), {{{0, 0}, {2, 1}, {1, 2}}}},
    };
    for (const auto& c : cases) {
        double expected = std::abs(EarClipTriangulator::signedArea(c.outer));
        for (const auto& h : c.holes) expected -= std::abs(EarClipTriangulator::signedArea(h));
        struct Variant {
            const char* name;
            EarClipTriangulator::Result result;
        };
        const Variant variants[] = {{"indexed", EarClipTriangulator::triangulate(c.outer, c.holes)},
                                    {"plain scan", EarClipTriangulator::reference::triangulate(c.outer, c.holes)}};
        for (const auto& v : variants) {
            EXPECT_NEAR(coveredArea(v.result.indices, v.result.mergedVertices), expected, 1e-9)
                << c.name << " (" << v.name << ")";
        }
        EXPECT_EQ(variants[0].result.indices, variants[1].result.indices) << c.name;
    }
}

namespace {

Points circleLoop(double cx, double cy, double r, int pieces) {
    Points loop;
    for (int k = 0; k < pieces; ++k) {
        const double a = 2 * std::numbers::pi * k / pieces;
        loop.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return loop;
}

bool insideLoop(const Eigen::Vector2d& p, const Points& loop) {
    bool inside = false;
    for (std::size_t i = 0, j = loop.size() - 1; i < loop.size(); j = i++) {
        const Eigen::Vector2d& a = loop[i];
        const Eigen::Vector2d& b = loop[j];
        if ((a.y() > p.y()) != (b.y() > p.y()) && p.x() < a.x() + (b.x() - a.x()) * (p.y() - a.y()) / (b.y() - a.y())) {
            inside = !inside;
        }
    }
    return inside;
}

bool crossesProperly(const Eigen::Vector2d& p, const Eigen::Vector2d& q, const Eigen::Vector2d& a,
                     const Eigen::Vector2d& b) {
    const double d1 = cross(a, b, p), d2 = cross(a, b, q), d3 = cross(p, q, a), d4 = cross(p, q, b);
    return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

// The triangles cover the region exactly: their areas add up to the
// outline's less the holes', and each lies inside the outline and outside
// every hole (its centre so, and no side crossing a loop).
void expectCoversRegion(const EarClipTriangulator::Result& result, const Points& outer,
                        const std::vector<Points>& holes, const std::string& name) {
    double expected = std::abs(EarClipTriangulator::signedArea(outer));
    for (const auto& h : holes) expected -= std::abs(EarClipTriangulator::signedArea(h));
    EXPECT_NEAR(coveredArea(result.indices, result.mergedVertices), expected, 1e-9 * expected) << name;
    std::vector<const Points*> loops{&outer};
    for (const auto& h : holes) loops.push_back(&h);
    std::size_t outside = 0;
    for (std::size_t t = 0; t + 2 < result.indices.size(); t += 3) {
        const Eigen::Vector2d corners[3] = {result.mergedVertices[result.indices[t]],
                                            result.mergedVertices[result.indices[t + 1]],
                                            result.mergedVertices[result.indices[t + 2]]};
        const Eigen::Vector2d centre = (corners[0] + corners[1] + corners[2]) / 3;
        bool inside = insideLoop(centre, outer);
        for (const auto& h : holes) inside = inside && !insideLoop(centre, h);
        for (int side = 0; side < 3 && inside; ++side) {
            for (const Points* loop : loops) {
                for (std::size_t i = 0; i < loop->size(); ++i) {
                    if (crossesProperly(
                            corners[side], corners[(side + 1) % 3], (*loop)[i], (*loop)[(i + 1) % loop->size()])) {
                        inside = false;
                    }
                }
            }
        }
        if (!inside) ++outside;
    }
    EXPECT_EQ(outside, 0u) << name;
}

}  // namespace

TEST(EarClipTriangulator, HolesBridgedToOnePointAreAllCut) {
    // Where several holes find the same outline point nearest, the merged
    // polygon passes that point once per bridge; each hole must be spliced
    // into the right corner there, or the clipper stalls with a partial cap.
    struct Case {
        std::string name;
        Points outer;
        std::vector<Points> holes;
    };
    std::vector<Case> cases;
    // Diamonds (one rightmost point each) whose bridges all find one
    // outline point nearest: a notch's tip reaching into the plate, with
    // diamonds above, left of and below it; an L's inner corner with
    // diamonds left of and below it; both with a tip.
    const auto diamond = [](double cx, double cy) {
        return Points{{cx + 0.5, cy}, {cx, cy + 0.5}, {cx - 0.5, cy}, {cx, cy - 0.5}};
    };
    const Points notch = {{0, 0}, {20, 0}, {20, 9.5}, {10, 10}, {20, 10.5}, {20, 20}, {0, 20}};
    cases.push_back({"diamonds around a notch's tip", notch, {diamond(10, 14), diamond(6, 10), diamond(10, 6)}});
    cases.push_back({"diamonds above and below a notch's tip", notch, {diamond(10, 14), diamond(10, 6)}});
    const Points ell = {{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}};
    cases.push_back({"diamonds at an inner corner", ell, {diamond(10, 6), diamond(6, 10)}});
    // Holes in a row, a row above and below it.
    {
        std::vector<Points> holes;
        for (int row = 0; row < 3; ++row) {
            for (int k = 0; k < 8; ++k) holes.push_back(circleLoop(2 + 3 * k, 2 + 3 * row, 0.8, 16));
        }
        cases.push_back({"holes in rows", square(0, 0, 25, 9), holes});
    }
    // The plate's top: its outline, the block standing on it and the 36
    // holes around the block, at several divisions of the circles.
    for (const int pieces : {12, 16, 24, 48}) {
        std::vector<Points> holes = {square(20, 10, 80, 50)};
        for (int i = 0; i < 10; ++i) {
            for (int j = 0; j < 6; ++j) {
                const double x = 5 + 10 * i, y = 5 + 10 * j;
                if (x > 20 && x < 80 && y > 10 && y < 50) continue;
                holes.push_back(circleLoop(x, y, 1.5, pieces));
            }
        }
        cases.push_back({"plate with 36 holes, " + std::to_string(pieces) + " pieces", square(0, 0, 100, 60), holes});
    }
    for (const auto& c : cases) {
        const auto indexed = EarClipTriangulator::triangulate(c.outer, c.holes);
        const auto plain = EarClipTriangulator::reference::triangulate(c.outer, c.holes);
        expectCoversRegion(indexed, c.outer, c.holes, c.name);
        EXPECT_EQ(indexed.mergedVertices, plain.mergedVertices) << c.name;
        EXPECT_EQ(indexed.indices, plain.indices) << c.name;
        // Turned by quarter turns (exact), the same region meets other ties.
        for (int turns = 1; turns < 4; ++turns) {
            const auto turn = [&](Points loop) {
                for (auto& p : loop) {
                    for (int k = 0; k < turns; ++k) p = Eigen::Vector2d(-p.y(), p.x());
                }
                return loop;
            };
            std::vector<Points> holes;
            for (const auto& h : c.holes) holes.push_back(turn(h));
            expectCoversRegion(EarClipTriangulator::triangulate(turn(c.outer), holes), turn(c.outer), holes,
                               c.name + ", turned " + std::to_string(turns));
        }
    }
}
