/*
 * Checks how boundary pieces become a graph whose vertices are grid keys, 10000 steps to the unit,
 * and whose edges are stored in both directions. Three public maps, for points, neighbours and
 * segments, must agree with each other, and expectInvariants tests that after pieces have been
 * split and after pruning. The tests that need a whole graph build it with graphOf, while
 * splitting, key choice and angle spans are also called directly.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "AreaDetectionTestSupport.hpp"
#include "Sketch/AreaDetection/PlanarGraph.hpp"

using namespace brenmoor;
using namespace testing_area;

namespace {

// Each stored segment needs its reverse and an entry in its start's neighbour list; each listed
// vertex needs a point and may not neighbour itself. The assertion guards the dereference after it
// and, on failure, leaves only this helper, not the calling test.
void expectInvariants(const PlanarGraph& graph) {
    for (const auto& [key, s] : graph.segmentInfo) {
        const auto back = graph.segmentInfo.find({key.to, key.from});
        ASSERT_NE(back, graph.segmentInfo.end());
        EXPECT_EQ(back->second.fromVertex, s.toVertex);
        const auto& neighbors = graph.adjacency.at(key.from);
        EXPECT_NE(std::find(neighbors.begin(), neighbors.end(), key.to), neighbors.end());
    }
    for (const auto& [v, neighbors] : graph.adjacency) {
        EXPECT_TRUE(graph.pointByVertex.contains(v));
        EXPECT_EQ(std::find(neighbors.begin(), neighbors.end(), v), neighbors.end());
    }
}

TEST(PlanarGraph, ASelfLoopAddsNothing) {
    // Both ends scale to 0.1 of a grid step and share the key (0, 0).
    const auto graph = graphOf({piece({0, 0}, {0.00001, 0.00001})});
    EXPECT_TRUE(graph.pointByVertex.empty());
    EXPECT_TRUE(graph.adjacency.empty());
    EXPECT_TRUE(graph.segmentInfo.empty());
}

TEST(PlanarGraph, ParallelSegmentsSplitAtShiftedMiddleVertices) {
    const Point2 a{0, 0}, b{1, 0};
    const auto graph = graphOf({piece(a, b), piece(a, b), piece(a, b)});
    EXPECT_EQ(graph.parallelEdgeCount, 2);
    // The first piece stays whole and takes 2 directed entries. The other two are each split into
    // halves, 4 entries apiece: 2 + 4 + 4 = 10.
    EXPECT_EQ(graph.segmentInfo.size(), 10u);
    // The true middle has key (5000, 0), and the nth collision moves it to (5000 + n, -n), so each
    // parallel piece gets a vertex of its own.
    const VertexKey first{5001, -1}, second{5002, -2};
    for (const VertexKey& k : {first, second}) {
        ASSERT_TRUE(graph.pointByVertex.contains(k));
        expectNear(graph.pointByVertex.at(k), {0.5, 0}, 0);  // the exact middle, not the key
        const auto& half = graph.segmentInfo.at({*gridKey(a), k});
        expectNear(half.toPoint, {0.5, 0}, 0);
    }
    expectInvariants(graph);

    // Both directions are stored, so the reverse of a stored segment collides too.
    const auto reverse = graphOf({piece(a, b), piece(b, a)});
    EXPECT_EQ(reverse.parallelEdgeCount, 1);
    EXPECT_EQ(reverse.adjacency.size(), 3u);
}

TEST(PlanarGraph, CollisionHalvesFollowTheCurve) {
    const auto arcB = arcPiece({0, 0}, 1, pi, 2 * pi, false, 3, true, false);
    const auto halves = PlanarGraph().splitSegmentForCollision(arcB, 1);
    ASSERT_TRUE(halves);
    expectNear(halves->first.toPoint, {0, -1}, 1e-15);
    // The middle's key (0, -10000) is shifted by one step, while the point itself stays on the
    // curve.
    EXPECT_EQ(halves->first.toVertex, (VertexKey{1, -10001}));
    // Tangent marks stay with the original ends; the new middle vertex carries none.
    EXPECT_TRUE(halves->first.fromIsTangentVertex);
    EXPECT_FALSE(halves->first.toIsTangentVertex || halves->second.fromIsTangentVertex);
    EXPECT_EQ(halves->second.sourceElementID, 3u);
    EXPECT_NEAR(std::get<BoundaryCircleArc>(halves->first.kind).endAngle, 3 * pi / 2, 1e-15);

    const auto bezier = piece({0, 0}, {3, 0}, BoundaryCubicBezier{{1, 1}, {2, 1}});
    const auto bezierHalves = PlanarGraph().splitSegmentForCollision(bezier, 1);
    ASSERT_TRUE(bezierHalves);
    // Halving at t = 0.5 gives y = (3 * 1 + 3 * 1) / 8 = 0.75. The second half's last control
    // point is midway between (2, 1) and (3, 0).
    expectNear(bezierHalves->first.toPoint, {1.5, 0.75}, 1e-15);
    expectNear(std::get<BoundaryCubicBezier>(bezierHalves->second.kind).control2, {2.5, 0.5}, 1e-15);

    // Equal angles span nothing, not a full turn; otherwise the sign follows the direction,
    // whichever way is shorter.
    EXPECT_DOUBLE_EQ(PlanarGraph::directedSpan(1, 1, false), 0);
    EXPECT_DOUBLE_EQ(PlanarGraph::directedSpan(1, 0.5, false), 2 * pi - 0.5);
    EXPECT_DOUBLE_EQ(PlanarGraph::directedSpan(1, 1.5, true), 0.5 - 2 * pi);
    EXPECT_DOUBLE_EQ(PlanarGraph::directedSpan(1, 0.5, true), -0.5);
}

TEST(PlanarGraph, MiddleKeysSkipTheEnds) {
    // With the ends sitting on the first candidates, the next free one is taken.
    const Point2 middle{0.5, 0};
    EXPECT_EQ(PlanarGraph::midpointKey(middle, {5001, -1}, {5002, -2}, 1), (VertexKey{5003, -3}));
    // The scaled coordinate fits no integer key, so there is no middle vertex to offer.
    EXPECT_EQ(PlanarGraph::midpointKey({1e300, 0}, {0, 0}, {1, 1}, 1), std::nullopt);
}

TEST(PlanarGraph, PruningKeepsCyclesAndTheirBridges) {
    struct Case {
        const char* name;
        std::vector<BoundarySegment> segments;
        std::size_t vertices;
    };
    auto square = polygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    auto withTail = square;
    // Two segments long, so pruning has to repeat: (2, 2) becomes a loose end only once (3, 2) is
    // gone.
    withTail.push_back(piece({1, 1}, {2, 2}));
    withTail.push_back(piece({2, 2}, {3, 2}));
    auto bridged = square;
    for (const auto& s : polygon({{5, 0}, {6, 0}, {6, 1}, {5, 1}})) bridged.push_back(s);
    // Both ends sit on loops, so the bridge has no loose end and all 8 vertices stay.
    bridged.push_back(piece({1, 0}, {5, 0}));
    const Case cases[] = {
        {"lone segment", {piece({0, 0}, {1, 0})}, 0},
        {"path", {piece({0, 0}, {1, 0}), piece({1, 0}, {2, 1}), piece({2, 1}, {3, 0})}, 0},
        {"loop", square, 4},
        {"loop with tail", withTail, 4},
        {"two loops and a bridge", bridged, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto graph = graphOf(c.segments);
        graph.pruneDanglingEdges();
        EXPECT_EQ(graph.adjacency.size(), c.vertices);
        EXPECT_EQ(graph.pointByVertex.size(), c.vertices);
        expectInvariants(graph);
    }
}

TEST(PlanarGraph, ComponentsListEachPieceOnce) {
    auto segments = polygon({{0, 0}, {1, 0}, {1, 1}});
    for (const auto& s : polygon({{5, 0}, {6, 0}, {6, 1}, {5, 1}})) segments.push_back(s);
    const auto components = graphOf(segments).computeConnectedComponents();
    ASSERT_EQ(components.lists.size(), 2u);
    const auto* triangle = components.componentOf(*gridKey({1, 1}));
    const auto* square = components.componentOf(*gridKey({6, 1}));
    ASSERT_TRUE(triangle && square);
    EXPECT_EQ(triangle->size(), 3u);
    EXPECT_EQ(square->size(), 4u);
    // Comparing pointers shows that vertices of one piece lead to the same list, not to equal
    // copies.
    EXPECT_EQ(components.componentOf(*gridKey({0, 0})), triangle);
    EXPECT_EQ(components.componentOf({99, 99}), nullptr);
}

}  // namespace
