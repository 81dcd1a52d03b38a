#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>

#include "RegionTestSupport.hpp"
#include "Sketch/AreaDetection/AreaBoundaryResolutionService.hpp"
#include "UnitSquareGridFaces.hpp"

using namespace brenmoor;
using namespace testing_area;

namespace {

using Adjacency = std::vector<std::vector<std::size_t>>;

std::vector<Uuid> idsOf(const std::vector<DetectedArea>& group) {
    std::vector<Uuid> ids;
    for (const auto& area : group) ids.push_back(area.id);
    return ids;
}

void expectPolygon(const std::vector<Point2>& actual, const std::vector<Point2>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) expectNear(actual[i], expected[i]);
}

}  // namespace

TEST(AreaMerge, DividedRectangleMergesIntoOneLoopWithoutTheDivider) {
    const AreaBoundaryResolutionService service;
    DividedRectangle halves;
    // Areas known only by their polygons merge the same way.
    DividedRectangle polygonsOnly;
    polygonsOnly.left.curvedBoundary.reset();
    polygonsOnly.right.curvedBoundary.reset();
    for (const auto& cut : {halves, polygonsOnly}) {
        const std::vector<DetectedArea> areas{cut.left, cut.right};
        EXPECT_EQ(service.groupConnectedAreas(areas).size(), 1u);
        EXPECT_EQ(service.buildAdjacencyList(areas), (Adjacency{{1}, {0}}));

        const ResolvedBoundaryLoop merged = service.mergeAreaBoundaries(areas);
        EXPECT_EQ(merged.curvedBoundary.size(), 6u);
        EXPECT_TRUE(isClosedChain(merged.curvedBoundary));
        // From the smallest start key round the outside, each side the divider
        // meets still in two pieces.
        expectPolygon(merged.boundary, {{0, 0}, {4, 0}, {10, 0}, {10, 6}, {4, 6}, {0, 6}});
        expectNear(merged.centroid, {5, 3});
    }
    const ResolvedBoundaryLoop merged = service.mergeAreaBoundaries({halves.left, halves.right});
    for (const auto& segment : merged.curvedBoundary) EXPECT_NE(segment.sourceElementID, std::optional<ObjectId>(5));
    EXPECT_EQ(merged.boundaryElementIDs, (std::set<ObjectId>{1, 2, 3, 4, 5}));
}

TEST(AreaMerge, ChordOfACircleCancels) {
    const AreaBoundaryResolutionService service;
    const double r = 2;
    const Point2 east = polar({0, 0}, r, pi / 6), west = polar({0, 0}, r, 5 * pi / 6);
    const DetectedArea cap = face({arcPiece({0, 0}, r, pi / 6, 5 * pi / 6, false, 7), side(west, east, 8)});
    // The lower face's arc runs on past 2π: angles are not normalised.
    const DetectedArea rest = face({arcPiece({0, 0}, r, 5 * pi / 6, 13 * pi / 6, false, 7), side(east, west, 8)});

    const ResolvedBoundaryLoop merged = service.mergeAreaBoundaries({cap, rest});
    ASSERT_EQ(merged.curvedBoundary.size(), 2u);
    EXPECT_TRUE(isClosedChain(merged.curvedBoundary));
    for (const auto& segment : merged.curvedBoundary) {
        EXPECT_TRUE(std::holds_alternative<BoundaryCircleArc>(segment.kind));
        EXPECT_EQ(segment.sourceElementID, std::optional<ObjectId>(7));
    }
    EXPECT_EQ(service.groupConnectedAreas({cap, rest}).size(), 1u);
}

TEST(AreaMerge, GroupsAndAdjacencyFollowSharedEdgesOnly) {
    const AreaBoundaryResolutionService service;
    const DetectedArea a = polygonFace(rectangle(0, 0, 1, 1), {1, 2, 3, 4});
    const DetectedArea b = polygonFace(rectangle(5, 5, 6, 6), {5, 6, 7, 8});
    const DetectedArea c = polygonFace(rectangle(1, 0, 2, 1), {9, 10, 11, 2});
    const DetectedArea corner = polygonFace(rectangle(1, 1, 2, 2), {12, 13, 14, 15});

    EXPECT_EQ(service.buildAdjacencyList({a, b, c}), (Adjacency{{2}, {}, {0}}));
    const auto groups = service.groupConnectedAreas({a, b, c});
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(idsOf(groups[0]), (std::vector<Uuid>{a.id, c.id}));
    EXPECT_EQ(idsOf(groups[1]), (std::vector<Uuid>{b.id}));

    // Touching at one corner is not sharing an edge.
    EXPECT_EQ(service.buildAdjacencyList({a, corner}), (Adjacency{{}, {}}));
    EXPECT_EQ(service.groupConnectedAreas({a, corner}).size(), 2u);

    EXPECT_TRUE(service.groupConnectedAreas({}).empty());
    EXPECT_TRUE(service.buildAdjacencyList({}).empty());
    EXPECT_EQ(service.buildAdjacencyList({a}), (Adjacency{{}}));
    EXPECT_EQ(service.groupConnectedAreas({a}).size(), 1u);
}

TEST(AreaMerge, ChainsAreJoinedAcrossManyFacesInInputOrder) {
    // A strip of six faces given out of order, with a far one in between:
    // groups keep input order inside and come in order of their first member.
    const AreaBoundaryResolutionService service;
    std::vector<DetectedArea> strip;
    // Face i: bottom 1, top 2, its own left side 100 + 10·i and right side
    // 101 + 10·i; neighbours meet only through the keys of their sides.
    for (int i : {3, 0, 5, 1, 4, 2}) {
        const ObjectId base = 100 + 10 * static_cast<ObjectId>(i);
        strip.push_back(polygonFace(rectangle(i, 0, i + 1, 1), {1, base + 1, 2, base}));
    }
    const DetectedArea far = polygonFace(rectangle(20, 0, 21, 1), {7, 8, 9, 10});
    std::vector<DetectedArea> areas{far};
    areas.insert(areas.end(), strip.begin(), strip.end());
    const auto groups = service.groupConnectedAreas(areas);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(idsOf(groups[0]), (std::vector<Uuid>{far.id}));
    EXPECT_EQ(idsOf(groups[1]), idsOf(strip));

    const ResolvedBoundaryLoop merged = service.mergeAreaBoundaries(strip);
    EXPECT_TRUE(isClosedChain(merged.curvedBoundary));
    EXPECT_EQ(merged.curvedBoundary.size(), 14u);
    EXPECT_EQ(service.buildAdjacencyList(strip)[0], (std::vector<std::size_t>{4, 5}));
}

TEST(AreaMerge, AnAreaGivenTwiceCancelsCompletely) {
    const AreaBoundaryResolutionService service;
    const DetectedArea a = polygonFace(rectangle(0, 0, 2, 1), {1, 2, 3, 4});
    const ResolvedBoundaryLoop merged = service.mergeAreaBoundaries({a, a});
    EXPECT_TRUE(merged.boundary.empty());
    EXPECT_TRUE(merged.curvedBoundary.empty());

    const ResolvedBoundaryLoop nothing = service.mergeAreaBoundaries({});
    EXPECT_TRUE(nothing.boundary.empty());
    expectNear(nothing.centroid, {0, 0}, 0);
    EXPECT_TRUE(nothing.boundaryElementIDs.empty());
}

TEST(AreaMerge, PictureFrameKeepsOnlyItsOuterLoop) {
    const AreaBoundaryResolutionService service;
    const PictureFrame frame;
    const ResolvedBoundaryLoop merged = service.mergeAreaBoundaries(frame.faces);
    EXPECT_EQ(merged.curvedBoundary.size(), 4u);
    EXPECT_TRUE(isClosedChain(merged.curvedBoundary));
    expectPolygon(merged.boundary, rectangle(0, 0, 3, 3));
    EXPECT_EQ(service.groupConnectedAreas(frame.faces).size(), 1u);
}

TEST(AreaMerge, LineAndArcBetweenTheSameCornersAreSharedButBothKept) {
    // The left face's right side is a line from (1, 0) to (1, 1); the right
    // face comes back between the same corners along an arc.
    const AreaBoundaryResolutionService service;
    const DetectedArea left = polygonFace(rectangle(0, 0, 1, 1), {1, 2, 3, 4});
    const DetectedArea right = face({side({1, 0}, {2, 0}, 5), side({2, 0}, {2, 1}, 6), side({2, 1}, {1, 1}, 7),
                                     arcPiece({1, 0.5}, 0.5, pi / 2, -pi / 2, true, 8)});
    EXPECT_EQ(service.buildAdjacencyList({left, right}), (Adjacency{{1}, {0}}));
    EXPECT_EQ(service.groupConnectedAreas({left, right}).size(), 1u);

    // Had the line cancelled against the arc, the walk would go on along the
    // right face's bottom; it keeps to the line instead.
    const ResolvedBoundaryLoop merged = service.mergeAreaBoundaries({left, right});
    ASSERT_GE(merged.curvedBoundary.size(), 2u);
    EXPECT_EQ(merged.curvedBoundary[1].sourceElementID, std::optional<ObjectId>(2));
    EXPECT_TRUE(std::holds_alternative<BoundaryLine>(merged.curvedBoundary[1].kind));
}

TEST(AreaMerge, SingleAreaIsChainedFromItsSmallestStart) {
    const AreaBoundaryResolutionService service;
    const DetectedArea a = polygonFace({{2, 0}, {2, 2}, {0, 2}, {0, 0}}, {1, 2, 3, 4});
    const ResolvedBoundaryLoop merged = service.mergeAreaBoundaries({a});
    expectPolygon(merged.boundary, {{0, 0}, {2, 0}, {2, 2}, {0, 2}});
    EXPECT_EQ(merged.curvedBoundary.front().sourceElementID, std::optional<ObjectId>(4));

    // A repeated corner is a piece of zero length, chained like any other.
    DetectedArea repeated;
    repeated.boundary = {{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}};
    const ResolvedBoundaryLoop withRepeat = service.mergeAreaBoundaries({repeated});
    EXPECT_EQ(withRepeat.curvedBoundary.size(), 5u);
    EXPECT_TRUE(isClosedChain(withRepeat.curvedBoundary));
    expectPolygon(withRepeat.boundary, rectangle(0, 0, 1, 1));
}

TEST(AreaMerge, CornerWithoutKeySharesNoEdgeAndAddsNoPiece) {
    const AreaBoundaryResolutionService service;
    DetectedArea a = polygonFace(rectangle(0, 0, 1, 1), {1, 2, 3, 4});
    a.curvedBoundary.reset();
    DetectedArea b;
    b.boundary = {{1, 0}, {2, 0}, {std::numeric_limits<double>::quiet_NaN(), 1}, {1, 1}};
    EXPECT_EQ(service.buildAdjacencyList({a, b}), (Adjacency{{}, {}}));
    const ResolvedBoundaryLoop merged = service.mergeAreaBoundaries({a, b});
    EXPECT_EQ(merged.curvedBoundary.size(), 4u);
    expectPolygon(merged.boundary, rectangle(0, 0, 1, 1));
}

TEST(AreaMerge, GridOfSquaresMergesIntoItsOutline) {
    const AreaBoundaryResolutionService service;
    const auto faces = bench::unitSquareGridFaces(8);
    ASSERT_EQ(faces.size(), 64u);
    // Corner faces have two neighbours, the other faces on the rim three,
    // inner faces four; every neighbour is mutual.
    const auto adjacency = service.buildAdjacencyList(faces);
    std::map<std::size_t, int> facesByNeighbours;
    for (std::size_t i = 0; i < faces.size(); ++i) {
        ++facesByNeighbours[adjacency[i].size()];
        EXPECT_TRUE(std::is_sorted(adjacency[i].begin(), adjacency[i].end()));
        for (std::size_t j : adjacency[i]) {
            const auto& back = adjacency[j];
            EXPECT_TRUE(std::find(back.begin(), back.end(), i) != back.end());
        }
    }
    EXPECT_EQ(facesByNeighbours, (std::map<std::size_t, int>{{2, 4}, {3, 24}, {4, 36}}));
    EXPECT_EQ(service.groupConnectedAreas(faces).size(), 1u);

    const auto merged = service.mergedDetectedArea(faces, &faces);
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->curvedBoundary->size(), 32u);
    EXPECT_TRUE(isClosedChain(*merged->curvedBoundary));
    EXPECT_FALSE(merged->holes);
    EXPECT_NEAR(merged->area, 64, 1e-9);
    expectNear(merged->centroid, {4, 4}, 1e-12);
    EXPECT_EQ(merged->boundingRect, (Rect2{0, 0, 8, 8}));
}

TEST(AreaMerge, EnclosedFacesThatShareEdgesAreOneHole) {
    // An 8 × 8 grid merged without some of its cells: the cells left out
    // are holes, one per group of them joined by edges.
    const AreaBoundaryResolutionService service;
    const auto faces = bench::unitSquareGridFaces(8);
    struct Case {
        const char* pocket;
        // Cells left out, as [x0, x1) × [y0, y1) blocks of the grid.
        std::vector<std::array<int, 4>> blocks;
        std::vector<double> holeAreas;
        std::vector<std::size_t> holePieces;
    };
    const Case cases[] = {
        {"a 4 × 4 block", {{2, 6, 2, 6}}, {16}, {16}},
        {"an L of 3 + 2 cells", {{1, 4, 1, 2}, {1, 2, 2, 4}}, {5}, {12}},
        {"two blocks apart", {{1, 3, 1, 3}, {5, 7, 5, 7}}, {4, 4}, {8, 8}},
        // Blocks meeting at a corner share no edge: two loops, each simple.
        {"two blocks corner to corner", {{2, 4, 2, 4}, {4, 6, 4, 6}}, {4, 4}, {8, 8}},
    };
    for (const Case& c : cases) {
        std::vector<DetectedArea> members;
        double pocket = 0;
        for (const auto& face : faces) {
            const bool left = std::any_of(c.blocks.begin(), c.blocks.end(), [&](const auto& b) {
                return face.centroid.x() > b[0] && face.centroid.x() < b[1] && face.centroid.y() > b[2] &&
                       face.centroid.y() < b[3];
            });
            if (left)
                pocket += face.area;
            else
                members.push_back(face);
        }
        const auto merged = service.mergedDetectedArea(members, &faces);
        ASSERT_TRUE(merged) << c.pocket;
        EXPECT_NEAR(merged->area, 64 - pocket, 1e-9) << c.pocket;
        ASSERT_TRUE(merged->holes) << c.pocket;
        ASSERT_EQ(merged->holes->size(), c.holeAreas.size()) << c.pocket;
        ASSERT_TRUE(merged->curvedHoles) << c.pocket;
        for (std::size_t h = 0; h < c.holeAreas.size(); ++h) {
            EXPECT_NEAR(std::fabs(AreaDetectionEngine::signedArea((*merged->holes)[h])), c.holeAreas[h], 1e-9)
                << c.pocket << ", hole " << h;
            EXPECT_EQ((*merged->curvedHoles)[h].size(), c.holePieces[h]) << c.pocket << ", hole " << h;
            EXPECT_TRUE(isClosedChain((*merged->curvedHoles)[h])) << c.pocket << ", hole " << h;
            EXPECT_FALSE((*merged->holeElementIDs)[h].empty()) << c.pocket << ", hole " << h;
        }
    }
}

TEST(AreaMerge, AdjacencyHoldsWhereverTheFacesLie) {
    // Layouts where faces far apart, faces whose boxes merely touch and a
    // long run of faces in one column all have to come out right.
    const AreaBoundaryResolutionService service;
    struct Case {
        const char* layout;
        std::vector<DetectedArea> faces;
        Adjacency expected;
    };
    std::vector<Case> cases;
    {
        // Ten faces stacked in a column, a gap between each, and an eleventh
        // on top of the last.
        Case column{"column", {}, Adjacency(11)};
        for (int i = 0; i < 10; ++i) {
            const ObjectId base = 100 + 10 * static_cast<ObjectId>(i);
            column.faces.push_back(
                polygonFace(rectangle(0, 2 * i, 1, 2 * i + 1), {base, base + 1, base + 2, base + 3}));
        }
        column.faces.push_back(polygonFace(rectangle(0, 19, 1, 20), {1, 2, 3, 4}));
        column.expected[9] = {10};
        column.expected[10] = {9};
        cases.push_back(std::move(column));
    }
    {
        // A long face under a row of squares: the boxes touch, no edge is shared.
        Case row{"row on a long face", {polygonFace(rectangle(0, -1, 30, 0), {1, 2, 3, 4})}, Adjacency(6)};
        for (int k = 0; k < 5; ++k) {
            const ObjectId base = 100 + 10 * static_cast<ObjectId>(k);
            row.faces.push_back(polygonFace(rectangle(3 * k, 0, 3 * k + 2, 2), {base, base + 1, base + 2, base + 3}));
        }
        cases.push_back(std::move(row));
    }
    {
        // Two faces a key's width apart, and a pair sharing a side given
        // in reverse order of their positions.
        cases.push_back(
            {"near and sharing",
             {polygonFace(rectangle(0, 0, 1, 1), {1, 2, 3, 4}), polygonFace(rectangle(1.0001, 0, 2, 1), {5, 6, 7, 8}),
              polygonFace(rectangle(6, 0, 7, 1), {9, 10, 11, 12}),
              polygonFace(rectangle(5, 0, 6, 1), {13, 14, 15, 16})},
             {{}, {}, {3}, {2}}});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        EXPECT_EQ(service.buildAdjacencyList(c.faces), c.expected);
    }
}
