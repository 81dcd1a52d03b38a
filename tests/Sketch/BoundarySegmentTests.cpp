/*
 * Checks the building blocks of area boundaries: quantised vertex keys, segments that can be
 * reversed, and directed edge keys. Coordinates are rounded to integer keys so that nearly equal
 * points can be matched exactly, and coordinates that cannot be represented yield no key.
 * Reversing a segment swaps its ends and adapts the data of its curve kind, so that the same piece
 * is traversed the other way. Two small helpers build a segment and compare two of them field by
 * field.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <unordered_map>

#include "Design/Bodies/BoundarySegment.hpp"
#include "Sketch/AreaDetection/HalfEdgeKey.hpp"

using namespace brenmoor;

namespace {

// The points must have a key, as the optionals are dereferenced unchecked. The tangent flags
// differ on purpose: equal ones would hide a missing swap.
BoundarySegment segment(Eigen::Vector2d from, Eigen::Vector2d to, BoundarySegmentKind kind) {
    return BoundarySegment{*VertexKey::from(from), *VertexKey::from(to), from, to, kind, 42, true, false};
}

void expectSame(const BoundarySegment& a, const BoundarySegment& b) {
    EXPECT_EQ(a.fromVertex, b.fromVertex);
    EXPECT_EQ(a.toVertex, b.toVertex);
    EXPECT_EQ(a.fromPoint, b.fromPoint);
    EXPECT_EQ(a.toPoint, b.toPoint);
    EXPECT_EQ(a.sourceElementID, b.sourceElementID);
    EXPECT_EQ(a.fromIsTangentVertex, b.fromIsTangentVertex);
    EXPECT_EQ(a.toIsTangentVertex, b.toIsTangentVertex);
    // The kinds have to match before the code below goes on, since std::get throws on the wrong
    // alternative. A straight line has no data of its own and needs no branch.
    ASSERT_EQ(a.kind.index(), b.kind.index());
    if (auto* c = std::get_if<BoundaryCircleArc>(&a.kind)) {
        auto& d = std::get<BoundaryCircleArc>(b.kind);
        EXPECT_EQ(c->center, d.center);
        EXPECT_EQ(c->radius, d.radius);
        EXPECT_EQ(c->startAngle, d.startAngle);
        EXPECT_EQ(c->endAngle, d.endAngle);
        EXPECT_EQ(c->clockwise, d.clockwise);
    } else if (auto* e = std::get_if<BoundaryEllipseArc>(&a.kind)) {
        auto& f = std::get<BoundaryEllipseArc>(b.kind);
        EXPECT_EQ(e->center, f.center);
        EXPECT_EQ(e->semiMajor, f.semiMajor);
        EXPECT_EQ(e->semiMinor, f.semiMinor);
        EXPECT_EQ(e->rotation, f.rotation);
        EXPECT_EQ(e->startAngle, f.startAngle);
        EXPECT_EQ(e->endAngle, f.endAngle);
        EXPECT_EQ(e->clockwise, f.clockwise);
    } else if (auto* g = std::get_if<BoundaryCubicBezier>(&a.kind)) {
        auto& h = std::get<BoundaryCubicBezier>(b.kind);
        EXPECT_EQ(g->control1, h.control1);
        EXPECT_EQ(g->control2, h.control2);
    }
}

}  // namespace

TEST(VertexKey, QuantisesToTheTenThousandthHalfAwayFromZero) {
    // 1.23456 becomes 12345.6 ten-thousandths and rounds to 12346; -2.5 gives exactly -25000.
    EXPECT_EQ(VertexKey::from({1.23456, -2.5}), (VertexKey{12346, -25000}));
    // Half a step rounds away from zero on both sides, to 1 and -1, whereas 0.49 of a step in the
    // next line gives 0.
    EXPECT_EQ(VertexKey::from({0.00005, -0.00005}), (VertexKey{1, -1}));
    EXPECT_EQ(VertexKey::from({0.000049, -0.000049}), (VertexKey{0, 0}));
    EXPECT_EQ((VertexKey{3, -7}).description(), "VertexKey(x: 3, y: -7)");
}

TEST(VertexKey, OnlyFiniteCoordinatesUpToTheLimitHaveAKey) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    // The limit itself still has a key: 1e11 times 10000 is 1e15. Slightly beyond it, as in the
    // last point of the loop, there is none.
    EXPECT_EQ(VertexKey::from({1e11, -1e11}), (VertexKey{1'000'000'000'000'000, -1'000'000'000'000'000}));
    for (Eigen::Vector2d p : {Eigen::Vector2d(nan, 0), Eigen::Vector2d(0, inf), Eigen::Vector2d(-inf, 0),
                              Eigen::Vector2d(1e300, 0), Eigen::Vector2d(0, -1.0000001e11)}) {
        EXPECT_FALSE(VertexKey::from(p).has_value()) << p.transpose();
    }
}

TEST(BoundarySegment, ReversingTwiceRestoresEveryKind) {
    const Eigen::Vector2d a(0, 0), b(1, 2);
    const BoundarySegmentKind kinds[] = {
        BoundaryCircleArc{{0.5, 1}, 1.2, 0.3, 2.1, true},
        BoundaryEllipseArc{{0.5, 1}, 2, 1, 0.4, -1, 3, false},
        BoundaryCubicBezier{{0.2, 0.8}, {0.9, 1.1}},
        BoundaryLine{},
    };
    for (const auto& kind : kinds) {
        // One reversal alone would change the segment; the second has to undo the swapped ends,
        // flags, angles and control points as well as the direction.
        const BoundarySegment s = segment(a, b, kind);
        expectSame(s.reversed().reversed(), s);
    }
}

TEST(BoundarySegment, ReversalRunsTheSamePieceBackwards) {
    // A clockwise quarter of the unit circle, from angle 0 at (1, 0) down to -π/2 at (0, -1).
    const BoundarySegment arc = segment({1, 0}, {0, -1}, BoundaryCircleArc{{0, 0}, 1, 0, -std::numbers::pi / 2, true});
    const BoundarySegment r = arc.reversed();
    const auto& k = std::get<BoundaryCircleArc>(r.kind);
    EXPECT_EQ(k.startAngle, -std::numbers::pi / 2);
    EXPECT_EQ(k.endAngle, 0);
    // With the angles swapped, the direction flag has to flip too; otherwise the arc would take
    // the other three quarters of the circle.
    EXPECT_FALSE(k.clockwise);
    EXPECT_EQ(k.center, Eigen::Vector2d(0, 0));
    EXPECT_EQ(k.radius, 1);
    EXPECT_EQ(r.fromPoint, Eigen::Vector2d(0, -1));
    EXPECT_EQ(r.fromVertex, arc.toVertex);
    // The start was a tangent vertex and the end was not: the flags swap.
    EXPECT_FALSE(r.fromIsTangentVertex);
    EXPECT_TRUE(r.toIsTangentVertex);
    EXPECT_EQ(r.sourceElementID, arc.sourceElementID);

    const BoundarySegment bezier = segment({0, 0}, {3, 0}, BoundaryCubicBezier{{1, 1}, {2, 1}}).reversed();
    // The control points change places, so the one next to the old end comes first.
    EXPECT_EQ(std::get<BoundaryCubicBezier>(bezier.kind).control1, Eigen::Vector2d(2, 1));

    const BoundarySegment line = segment({0, 0}, {3, 0}, BoundaryLine{}).reversed();
    EXPECT_TRUE(std::holds_alternative<BoundaryLine>(line.kind));
    EXPECT_EQ(line.toPoint, Eigen::Vector2d(0, 0));
}

// An edge between two vertices can be walked both ways, and each way is a key of its own: a to b
// and b to a make two entries in the map.
TEST(HalfEdgeKey, DirectionMatters) {
    const VertexKey a{1, 2}, b{3, 4};
    std::unordered_map<HalfEdgeKey, int> edges;
    edges[HalfEdgeKey{a, b}] = 1;
    edges[HalfEdgeKey{b, a}] = 2;
    EXPECT_EQ(edges.size(), 2u);
    EXPECT_EQ(edges.at(HalfEdgeKey{a, b}), 1);
    EXPECT_NE((HalfEdgeKey{a, b}), (HalfEdgeKey{b, a}));
}
