#include <gtest/gtest.h>

#include "AreaDetectionTestSupport.hpp"
#include "Sketch/AreaDetection/CurveSplitter.hpp"
#include "Sketch/AreaDetection/PlanarGraph.hpp"

using namespace brenmoor;
using namespace testing_area;

namespace {

// A unit circle about the origin touched at v = (0, 1). Its two halves leave
// v as arcs: clockwise towards the right (to 45°) and counter-clockwise
// towards the left (to 135°), both flagged tangent at v.
const Point2 v{0, 1};
const VertexKey V{0, 10000};
const Point2 right = polar({0, 0}, 1, pi / 4);
const Point2 left = polar({0, 0}, 1, 3 * pi / 4);
constexpr ObjectId circleId = 11;

BoundarySegment tangentLine(Point2 to) { return piece(v, to, BoundaryLine{}, true, false, 1); }
BoundarySegment chord(Point2 to) { return piece(v, to, BoundaryLine{}, false, false, 2); }

std::vector<BoundarySegment> circleArcs(ObjectId secondId = circleId, bool secondTangent = true, double radius = 1) {
    auto first = arcPiece({0, 0}, 1, pi / 2, pi / 4, true, circleId, true);
    auto second = arcPiece({0, 0}, 1, pi / 2, 3 * pi / 4, false, secondId, secondTangent);
    std::get<BoundaryCircleArc>(first.kind).radius = radius;
    std::get<BoundaryCircleArc>(second.kind).radius = radius;
    return {first, second};
}

PlanarGraph::TangentOverrides overridesOf(std::vector<BoundarySegment> segments) {
    PlanarGraph graph;
    for (const auto& s : segments) graph.addSegment(s);
    return graph.computeTangentOverrides(graph.computeOrderedNeighbors());
}

std::vector<BoundarySegment> with(std::vector<BoundarySegment> a, const std::vector<BoundarySegment>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

HalfEdgeKey arriving(Point2 from) { return {*gridKey(from), V}; }
HalfEdgeKey leaving(Point2 to) { return {V, *gridKey(to)}; }

void expectTurns(const PlanarGraph::TangentOverrides& overrides,
                 const std::vector<std::pair<Point2, Point2>>& expected) {
    EXPECT_EQ(overrides.size(), expected.size());
    for (const auto& [from, to] : expected) {
        const auto it = overrides.find(arriving(from));
        ASSERT_NE(it, overrides.end()) << from.transpose();
        EXPECT_EQ(it->second, leaving(to)) << from.transpose();
    }
}

TEST(TangentOverrides, ALineEndingAtTheTouchingPoint) {
    // The line arrives from the left heading +x with the circle on its right.
    expectTurns(
        overridesOf(with(circleArcs(), {tangentLine({-2, 1})})), {{{-2, 1}, right}, {left, {-2, 1}}, {right, left}});
}

TEST(TangentOverrides, ALinePassingThroughTheTouchingPoint) {
    // Arriving from the right (circle on the left) turns back down the right
    // arc; arriving from the left goes straight on; the right arc arriving
    // (centre on its left) goes on round the circle; the left arc turns onto
    // the line leaving beside it.
    expectTurns(overridesOf(with(circleArcs(), {tangentLine({2, 1}), tangentLine({-2, 1})})),
                {{{2, 1}, right}, {{-2, 1}, {2, 1}}, {right, left}, {left, {-2, 1}}});
}

TEST(TangentOverrides, ChordsLeavingIntoTheCircle) {
    const auto through = with(circleArcs(), {tangentLine({2, 1}), tangentLine({-2, 1})});
    expectTurns(overridesOf(with(through, {chord({0, -1})})),
                {{{2, 1}, right}, {{-2, 1}, {2, 1}}, {right, {0, -1}}, {{0, -1}, left}, {left, {-2, 1}}});
    // Two chords in the order a sweep from the right arc meets them.
    expectTurns(overridesOf(with(through, {chord({-0.5, -0.5}), chord({0.5, -0.5})})), {{{2, 1}, right},
                                                                                        {{-2, 1}, {2, 1}},
                                                                                        {right, {0.5, -0.5}},
                                                                                        {{0.5, -0.5}, {-0.5, -0.5}},
                                                                                        {{-0.5, -0.5}, left},
                                                                                        {left, {-2, 1}}});
}

TEST(TangentOverrides, NothingIsSetOutsideTheseCases) {
    struct Case {
        const char* name;
        std::vector<BoundarySegment> segments;
    };
    auto ellipseArcs = circleArcs();
    for (auto& s : ellipseArcs) {
        const auto& c = std::get<BoundaryCircleArc>(s.kind);
        s.kind = BoundaryEllipseArc{c.center, 1, 1, 0, c.startAngle, c.endAngle, c.clockwise};
    }
    const Case cases[] = {
        {"line not aligned with an arc", with(circleArcs(), {tangentLine({-2, 1.05})})},
        {"two lines not opposite", with(circleArcs(), {tangentLine({2, 1}), tangentLine({-2, 1.05})})},
        {"three tangent lines", with(circleArcs(), {tangentLine({2, 1}), tangentLine({-2, 1}), tangentLine({-2, 2})})},
        {"one tangent arc", with(circleArcs(circleId, false), {tangentLine({-2, 1})})},
        {"arcs of two circles", with(circleArcs(circleId + 1), {tangentLine({-2, 1})})},
        {"ellipse arcs", with(ellipseArcs, {tangentLine({-2, 1})})},
        {"a vanishing radius", with(circleArcs(circleId, true, 1e-12), {tangentLine({-2, 1})})},
        {"no tangent line", with(circleArcs(), {chord({-2, 1})})},
    };
    for (const auto& c : cases) EXPECT_TRUE(overridesOf(c.segments).empty()) << c.name;
}

TEST(TangentOverrides, FacesOfABoxWhoseTopTouchesACircle) {
    // The box (−2, −2)…(2, 1) with the circle inside touching its top edge:
    // the disc, and the box without the disc, whose outline passes v twice.
    const CurveSplitter::VertexKeyFunction keys = gridKey;
    auto top = line({-2, 1}, {2, 1});
    auto c = circle({0, 0}, 1);
    PlanarGraph graph;
    for (const auto& s : CurveSplitter::splitLine(*top, {{0.5, v, true}}, keys, top->objectId())) graph.addSegment(s);
    for (const auto& s : CurveSplitter::splitCircle(*c, {{v, true}, {{0, -1}, false}}, keys, c->objectId())) {
        graph.addSegment(s);
    }
    for (const auto& [a, b] :
         std::vector<std::pair<Point2, Point2>>{{{2, 1}, {2, -2}}, {{2, -2}, {-2, -2}}, {{-2, -2}, {-2, 1}}}) {
        graph.addSegment(piece(a, b));
    }
    graph.pruneDanglingEdges();
    const auto faces = graph.traceFaces();
    ASSERT_EQ(faces.size(), 2u);
    std::vector<std::size_t> sizes{faces[0].size(), faces[1].size()};
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{4, 9}));
}

}  // namespace
