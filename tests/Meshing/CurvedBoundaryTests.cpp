#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Design/Meshing/BoundaryFlattening.hpp"
#include "Design/Meshing/ExtrudedMesh.hpp"

using namespace brenmoor;

namespace {

constexpr double pi = std::numbers::pi;
using Points = std::vector<Eigen::Vector2d>;

BoundarySegment piece(Eigen::Vector2d from, Eigen::Vector2d to, BoundarySegmentKind kind) {
    return BoundarySegment{*VertexKey::from(from), *VertexKey::from(to), from, to, kind, std::nullopt, false, false};
}

BoundarySegment arc(double radius, double start, double end, bool clockwise = false, Eigen::Vector2d center = {0, 0}) {
    const Eigen::Vector2d from = center + radius * Eigen::Vector2d(std::cos(start), std::sin(start));
    const Eigen::Vector2d to = center + radius * Eigen::Vector2d(std::cos(end), std::sin(end));
    return piece(from, to, BoundaryCircleArc{center, radius, start, end, clockwise});
}

std::size_t countFor(const BoundarySegment& s, double sagitta) {
    return ExtrudedMesh::discretizeCurvedBoundary({s}, {}, sagitta).size();
}

}  // namespace

TEST(CurvedBoundary, EmptyChainReturnsTheFallback) {
    const Points fallback = {{0, 0}, {1, 0}, {0, 1}};
    EXPECT_EQ(ExtrudedMesh::discretizeCurvedBoundary({}, fallback, 0.1), fallback);
    EXPECT_TRUE(ExtrudedMesh::discretizeCurvedBoundary({}, {}, 0.1).empty());
}

TEST(CurvedBoundary, SampleCountsFollowSagittaAndChord) {
    struct Case {
        const char* name;
        BoundarySegment segment;
        double sagitta;
        std::size_t points;
    };
    const Case cases[] = {
        {"quarter circle r10 clamps up to 8", arc(10, 0, pi / 2), 0.1, 8},
        {"full circle r100 at ultra", arc(100, 0, 2 * pi), 0.005, 315},
        {"huge arc capped", arc(1e6, 0, 2 * pi), 1e-6, 1024},
        {"tiny radius", arc(1e-7, 0, pi), 0.1, 8},
        {"tiny sweep", arc(10, 1, 1 + 1e-7), 0.1, 8},
        // Equal start and end angles sweep nothing, not a full turn.
        {"zero sweep", arc(10, 1, 1), 0.005, 8},
        {"tolerance beyond radius", arc(1, 0, 2 * pi), 5, 8},
        // A sweep wraps into [0, 2π]: -π/2 → π/2 counter-clockwise is a half turn.
        {"wrapped half turn", arc(100, -pi / 2, pi / 2), 0.005, 158},
        {"bezier chord 1", piece({0, 0}, {1, 0}, BoundaryCubicBezier{{0.3, 0.5}, {0.7, 0.5}}), 0.1, 8},
        {"bezier chord 100 capped", piece({0, 0}, {100, 0}, BoundaryCubicBezier{{30, 5}, {70, 5}}), 0.005, 1024},
        {"bezier chord 10 at standard", piece({0, 0}, {10, 0}, BoundaryCubicBezier{{3, 5}, {7, 5}}), 0.1, 20},
        {"line", piece({0, 0}, {5, 0}, BoundaryLine{}), 0.1, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(countFor(c.segment, c.sagitta), c.points) << c.name;
    }
}

TEST(CurvedBoundary, ArcsWalkInTheirDirection) {
    // Quarter circle counter-clockwise: start plus 7 interior points at 11.25°.
    const Points ccw = ExtrudedMesh::discretizeCurvedBoundary({arc(10, 0, pi / 2)}, {}, 0.1);
    ASSERT_EQ(ccw.size(), 8u);
    for (std::size_t k = 0; k < ccw.size(); ++k) {
        const double a = k * pi / 16;
        EXPECT_NEAR(ccw[k].x(), 10 * std::cos(a), 1e-12);
        EXPECT_NEAR(ccw[k].y(), 10 * std::sin(a), 1e-12);
    }

    // Clockwise from 90° to 0° walks downward: 90°, 78.75°, …
    const Points cw = ExtrudedMesh::discretizeCurvedBoundary({arc(10, pi / 2, 0, true)}, {}, 0.1);
    ASSERT_EQ(cw.size(), 8u);
    EXPECT_NEAR(std::atan2(cw[1].y(), cw[1].x()), pi / 2 - pi / 16, 1e-12);
    EXPECT_NEAR(std::atan2(cw[7].y(), cw[7].x()), pi / 16, 1e-12);
}

TEST(CurvedBoundary, EllipseUsesItsParameterAndRotation) {
    const double rot = pi / 2;
    const BoundarySegment s = piece({0, 4}, {-2, 0}, BoundaryEllipseArc{{0, 0}, 4, 2, rot, 0, pi / 2, false});
    const Points pts = ExtrudedMesh::discretizeCurvedBoundary({s}, {}, 0.1);
    ASSERT_EQ(pts.size(), 8u);
    for (std::size_t k = 1; k < pts.size(); ++k) {
        const double t = k * (pi / 2) / 8;
        // Rotated by 90°: local (4 cos t, 2 sin t) becomes (-2 sin t, 4 cos t).
        EXPECT_NEAR(pts[k].x(), -2 * std::sin(t), 1e-12);
        EXPECT_NEAR(pts[k].y(), 4 * std::cos(t), 1e-12);
    }
}

TEST(CurvedBoundary, ChainsJoinWithoutDuplicatesOrClosingPoint) {
    // A unit square of lines gives its four corners.
    const Points corners = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    std::vector<BoundarySegment> square;
    for (std::size_t i = 0; i < 4; ++i) square.push_back(piece(corners[i], corners[(i + 1) % 4], BoundaryLine{}));
    EXPECT_EQ(ExtrudedMesh::discretizeCurvedBoundary(square, {}, 0.1), corners);

    // A zero-length piece at the previous point adds nothing; a start within
    // 1e-6 of the last point is not repeated.
    std::vector<BoundarySegment> chain = {
        piece({0, 0}, {1, 0}, BoundaryLine{}),
        piece({1, 0}, {1, 0}, BoundaryLine{}),
        piece({1 + 5e-7, 0}, {1, 1}, BoundaryLine{}),
        piece({1, 1}, {0, 0}, BoundaryLine{}),
    };
    EXPECT_EQ(ExtrudedMesh::discretizeCurvedBoundary(chain, {}, 0.1), (Points{{0, 0}, {1, 0}, {1, 1}}));

    // A half disc: a line and a counter-clockwise arc, same result every time.
    std::vector<BoundarySegment> halfDisc = {piece({-10, 0}, {10, 0}, BoundaryLine{}), arc(10, 0, pi)};
    const Points first = ExtrudedMesh::discretizeCurvedBoundary(halfDisc, {}, 0.1);
    EXPECT_EQ(first.size(), 1u + 12u);  // ceil(π / 0.2838) = 12 steps
    EXPECT_EQ(first.front(), Eigen::Vector2d(-10, 0));
    EXPECT_EQ(first[1], Eigen::Vector2d(10, 0));
    EXPECT_EQ(ExtrudedMesh::discretizeCurvedBoundary(halfDisc, {}, 0.1), first);
}

// The flattened outline's corners are where the sketch's pieces meet at an
// angle, however small; the points sampled along a curve, and junctions of
// pieces that meet tangent, are none.
TEST(CurvedBoundary, CornersAreWhereThePiecesMeetAtAnAngle) {
    const auto lines = [](const Points& corners) {
        std::vector<BoundarySegment> chain;
        for (std::size_t i = 0; i < corners.size(); ++i) {
            chain.push_back(piece(corners[i], corners[(i + 1) % corners.size()], BoundaryLine{}));
        }
        return chain;
    };
    Points sixteenGon;
    for (int k = 0; k < 16; ++k) sixteenGon.push_back(10 * Eigen::Vector2d(std::cos(k * pi / 8), std::sin(k * pi / 8)));
    // Semicircles of radius 5 joined by tangent lines 20 long.
    const std::vector<BoundarySegment> stadium = {piece({0, -5}, {20, -5}, BoundaryLine{}),
                                                  arc(5, -pi / 2, pi / 2, false, {20, 0}),
                                                  piece({20, 5}, {0, 5}, BoundaryLine{}), arc(5, pi / 2, 3 * pi / 2)};
    // Two arcs of radius 10 whose centres lie 12 apart meet at ±8 at an angle.
    const double half = std::acos(0.6);
    const std::vector<BoundarySegment> lens = {
        arc(10, pi - half, pi + half, false, {6, 0}), arc(10, -half, half, false, {-6, 0})};
    // Bézier pieces from (0, 0) to (10, 0) and back: smooth where the
    // handles across a junction are aligned, a corner where they are not.
    const auto bezierLoop = [](Eigen::Vector2d leaving) {
        return std::vector<BoundarySegment>{piece({0, 0}, {10, 0}, BoundaryCubicBezier{{3, -4}, {7, -4}}),
                                            piece({10, 0}, {0, 0}, BoundaryCubicBezier{leaving, {-3, 4}})};
    };
    struct Case {
        const char* what;
        std::vector<BoundarySegment> chain;
        // The indices of the pieces whose start is a corner.
        std::vector<std::size_t> cornerPieces;
    };
    const Case cases[] = {
        {"16-gon of lines, turning 22.5° at each",
         lines(sixteenGon),
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {"circle in quarters",
         {arc(10, 0, pi / 2), arc(10, pi / 2, pi), arc(10, pi, 1.5 * pi), arc(10, 1.5 * pi, 2 * pi)},
         {}},
        {"stadium", stadium, {}},
        {"half disc", {piece({-10, 0}, {10, 0}, BoundaryLine{}), arc(10, 0, pi)}, {0, 1}},
        {"lens", lens, {0, 1}},
        {"Bézier loop, handles aligned", bezierLoop({13, 4}), {}},
        {"Bézier loop with a point", bezierLoop({13, 12}), {1}},
    };
    for (const auto& c : cases) {
        Points points;
        std::vector<bool> corners;
        BoundaryFlattening::appendChain(c.chain, 0.1, points, &corners);
        EXPECT_EQ(points, ExtrudedMesh::discretizeCurvedBoundary(c.chain, {}, 0.1)) << c.what;
        ASSERT_EQ(corners.size(), points.size()) << c.what;
        std::vector<bool> expected(points.size(), false);
        for (const std::size_t k : c.cornerPieces) {
            const auto at = std::find(points.begin(), points.end(), c.chain[k].fromPoint);
            ASSERT_NE(at, points.end()) << c.what;
            expected[static_cast<std::size_t>(at - points.begin())] = true;
        }
        EXPECT_EQ(corners, expected) << c.what;
    }
}
