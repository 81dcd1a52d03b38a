#include <gtest/gtest.h>

#include <clocale>
#include <limits>
#include <locale>
#include <string>

#include "AreaDetectionTestSupport.hpp"
#include "Sketch/AreaDetection/CurveSplitter.hpp"
#include "Sketch/AreaDetection/PlanarGraph.hpp"

using namespace brenmoor;
using namespace testing_area;

namespace {

using Faces = std::vector<std::vector<BoundarySegment>>;

double areaOf(const std::vector<BoundarySegment>& face) {
    return PlanarGraph::signedArea(PlanarGraph::outlineOf(face));
}

void expectClosedCounterClockwise(const std::vector<BoundarySegment>& face) {
    ASSERT_GE(face.size(), 3u);
    for (std::size_t i = 0; i < face.size(); ++i) EXPECT_EQ(face[i].toVertex, face[(i + 1) % face.size()].fromVertex);
    EXPECT_GT(areaOf(face), 0);
}

TEST(FaceTracing, AUnitSquareIsOneCounterClockwiseFace) {
    // Added clockwise; traced counter-clockwise from the smallest key.
    const Faces faces = graphOf(polygon({{0, 1}, {1, 1}, {1, 0}, {0, 0}})).traceFaces();
    ASSERT_EQ(faces.size(), 1u);
    expectClosedCounterClockwise(faces[0]);
    ASSERT_EQ(faces[0].size(), 4u);
    EXPECT_EQ(faces[0][0].fromVertex, (VertexKey{0, 0}));
    EXPECT_EQ(faces[0][0].toVertex, (VertexKey{10000, 0}));
    EXPECT_DOUBLE_EQ(areaOf(faces[0]), 1);
}

TEST(FaceTracing, TwoSquaresSharingAnEdge) {
    auto segments = polygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    segments.push_back(piece({1, 0}, {2, 0}));
    segments.push_back(piece({2, 0}, {2, 1}));
    segments.push_back(piece({2, 1}, {1, 1}));
    const Faces faces = graphOf(segments).traceFaces();
    ASSERT_EQ(faces.size(), 2u);
    int sharedEdgeUses = 0;
    for (const auto& face : faces) {
        expectClosedCounterClockwise(face);
        EXPECT_EQ(face.size(), 4u);
        for (const auto& s : face) {
            const bool shared = (s.fromVertex == VertexKey{10000, 0} && s.toVertex == VertexKey{10000, 10000}) ||
                                (s.fromVertex == VertexKey{10000, 10000} && s.toVertex == VertexKey{10000, 0});
            sharedEdgeUses += shared ? 1 : 0;
        }
    }
    EXPECT_EQ(sharedEdgeUses, 2);
}

TEST(FaceTracing, ArcsBetweenTheSameTwoVertices) {
    const auto upper = arcPiece({0, 0}, 1, pi, 0, true);
    const auto lower = arcPiece({0, 0}, 1, pi, 2 * pi, false);
    const Faces lens = graphOf({upper, lower}).traceFaces();
    ASSERT_EQ(lens.size(), 1u);
    EXPECT_EQ(lens[0].size(), 3u);
    expectClosedCounterClockwise(lens[0]);

    // A chord between the same vertices is split too, and both faces use its halves.
    const Faces halves = graphOf({upper, lower, piece({-1, 0}, {1, 0})}).traceFaces();
    ASSERT_EQ(halves.size(), 2u);
    for (const auto& face : halves) {
        expectClosedCounterClockwise(face);
        EXPECT_EQ(std::count_if(face.begin(), face.end(),
                                [](const auto& s) { return std::holds_alternative<BoundaryLine>(s.kind); }),
                  2);
    }
}

TEST(FaceTracing, LoopsWithoutAreaAreNoFaces) {
    // A lone edge closes a walk of two segments.
    EXPECT_TRUE(graphOf({piece({0, 0}, {1, 0})}).traceFaces().empty());
    // Two identical lines: the second's halves meet at its exact middle, so
    // the loop has no width.
    EXPECT_TRUE(graphOf({piece({0, 0}, {1, 0}), piece({0, 0}, {1, 0})}).traceFaces().empty());
}

TEST(FaceTracing, ALoopHangingInsideFromACorner) {
    // A square with a triangle inside that touches it only at (0, 0): the
    // walk round the rest of the square passes that corner twice.
    auto segments = polygon({{0, 0}, {4, 0}, {4, 4}, {0, 4}});
    for (const auto& s : polygon({{0, 0}, {2, 1}, {1, 2}})) segments.push_back(s);
    const Faces faces = graphOf(segments).traceFaces();
    ASSERT_EQ(faces.size(), 2u);
    for (const auto& face : faces) expectClosedCounterClockwise(face);
    EXPECT_EQ(faces[0].size(), 7u);
    EXPECT_DOUBLE_EQ(areaOf(faces[0]), 14.5);
    EXPECT_DOUBLE_EQ(areaOf(faces[1]), 1.5);
}

TEST(NeighbourOrdering, SameDirectionOrdersByCurvatureThenKey) {
    // Four edges leave (0, 0) heading +x: an arc turning right, a line, a
    // longer line and an arc turning left.
    const auto graph = graphOf({arcPiece({0, 1}, 1, -pi / 2, 0, false), piece({0, 0}, {2, 0}),
                                arcPiece({0, -1}, 1, pi / 2, 0, true), piece({0, 0}, {1, 0})});
    const auto ordered = graph.computeOrderedNeighbors().at({0, 0});
    const std::vector<VertexKey> expected{{10000, -10000}, {10000, 0}, {20000, 0}, {10000, 10000}};
    EXPECT_EQ(ordered, expected);
}

TEST(NeighbourOrdering, TangentAnglesAndCurvaturesByKind) {
    const auto graph = graphOf({
        arcPiece({0, 0}, 2, 0, pi / 2, false),  // leaves (2, 0) upwards, curvature 1/2
        piece({2, 0}, {0, 1}, BoundaryEllipseArc{{0, 0}, 2, 1, 0, 0, pi / 2, false}),
        piece({2, 0}, {4, 1}, BoundaryCubicBezier{{2, 0}, {3, 1}}),  // first control point on the start
    });
    const VertexKey v{20000, 0};
    EXPECT_NEAR(graph.tangentAngle(v, *gridKey({0, 2})), pi / 2, 1e-12);
    EXPECT_NEAR(graph.departureCurvature(v, *gridKey({0, 2})), 0.5, 1e-12);
    // The ellipse's vertex on its major axis: curvature a / b².
    EXPECT_NEAR(graph.tangentAngle(v, *gridKey({0, 1})), pi / 2, 1e-12);
    EXPECT_NEAR(graph.departureCurvature(v, *gridKey({0, 1})), 2, 1e-12);
    EXPECT_NEAR(graph.tangentAngle(v, *gridKey({4, 1})), std::atan2(1, 2), 1e-12);
    EXPECT_EQ(graph.departureCurvature(v, *gridKey({4, 1})), 0);
    // The stored reversal: clockwise from the arc's end, heading +x, bending right.
    EXPECT_NEAR(graph.tangentAngle(*gridKey({0, 2}), v), 0, 1e-12);
    EXPECT_NEAR(graph.departureCurvature(*gridKey({0, 2}), v), -0.5, 1e-12);
    // At the end of the ellipse's minor axis the curvature is b / a².
    EXPECT_NEAR(graph.tangentAngle(*gridKey({0, 1}), v), 0, 1e-12);
    EXPECT_NEAR(graph.departureCurvature(*gridKey({0, 1}), v), -0.25, 1e-12);
}

TEST(NeighbourOrdering, TheNeighbourhoodText) {
    auto graph = graphOf({piece({0, 1}, {0, 0}), piece({0, 0}, {1, 0})});
    const std::string expected = "vertex=(0,0) point=(0.000,0.000) degree=2 neighbors=[(10000,0) line ang=0.0000 "
                                 "curv=0.0000; (0,10000) line ang=1.5708 curv=0.0000]";
    EXPECT_EQ(graph.debugNeighborhoodDescription({0, 0}), expected);

    // The same text under a decimal-comma locale, whichever is installed, and
    // with a global stream locale that writes commas.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    const std::locale previousGlobal;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"}) {
        if (std::setlocale(LC_ALL, name)) break;
    }
    struct Comma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    std::locale::global(std::locale(std::locale::classic(), new Comma));
    const std::string underComma = graph.debugNeighborhoodDescription({0, 0});
    std::locale::global(previousGlobal);
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(underComma, expected);

    EXPECT_EQ(graph.debugNeighborhoodDescription({5, -5}), "vertex=(5,-5) absent");
    graph.pointByVertex[{7, 8}] = {-1.5, 2.25};
    EXPECT_EQ(graph.debugNeighborhoodDescription({7, 8}), "vertex=(7,8) point=(-1.500,2.250) degree=0");
    graph.segmentInfo.erase({{0, 0}, {10000, 0}});
    EXPECT_NE(graph.debugNeighborhoodDescription({0, 0}).find("(10000,0) missing ang=0.0000"), std::string::npos);
}

TEST(Guards, UnusableCoordinatesLeaveTheRestTraceable) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const CurveSplitter::VertexKeyFunction keys = gridKey;
    PlanarGraph graph;
    std::vector<std::shared_ptr<Line2D>> lines{line({0, 0}, {1, 0}), line({1, 0}, {1, 1}),   line({1, 1}, {0, 1}),
                                               line({0, 1}, {0, 0}), line({nan, 0}, {0, 0}), line({1, 1}, {1e300, 0})};
    for (const auto& l : lines) {
        for (const auto& s : CurveSplitter::splitLine(*l, {}, keys, l->objectId())) graph.addSegment(s);
    }
    graph.pruneDanglingEdges();
    const Faces faces = graph.traceFaces();
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_DOUBLE_EQ(areaOf(faces[0]), 1);
}

TEST(Guards, ACurvatureBeyondTheIntegerRangeStillOrders) {
    // Control points 2e-12 from the start: a scaled curvature near ±1e29.
    const auto graph =
        graphOf({piece({0, 0}, {1, 0.001}, BoundaryCubicBezier{{2e-12, 0}, {0.5, 0.5}}), piece({0, 0}, {2, 0}),
                 piece({0, 0}, {1, -0.001}, BoundaryCubicBezier{{2e-12, 0}, {0.5, -0.5}})});
    EXPECT_GT(graph.departureCurvature({0, 0}, {10000, 10}), 1e22);
    const std::vector<VertexKey> expected{{10000, -10}, {20000, 0}, {10000, 10}};
    EXPECT_EQ(graph.computeOrderedNeighbors().at({0, 0}), expected);
}

}  // namespace
