#include <gtest/gtest.h>

#include "RegionTestSupport.hpp"
#include "Sketch/AreaDetection/AreaBoundaryResolutionService.hpp"

using namespace brenmoor;
using namespace testing_area;

namespace {

// A disc (element 1, radius 3) with a hole that a smaller disc (element 2) fills.
struct Annulus {
    DetectedArea disc = face(circleChain({0, 0}, 1, 2));
    DetectedArea ring = face(circleChain({0, 0}, 3, 1));
    Annulus() { addHole(ring, disc); }
};

}  // namespace

TEST(ComposeUnion, FilledHoleDisappears) {
    const AreaBoundaryResolutionService service;
    const Annulus annulus;
    for (const auto& areas : {std::vector{annulus.ring, annulus.disc}, std::vector{annulus.disc, annulus.ring}}) {
        const auto region = service.composeUnion(areas);
        ASSERT_TRUE(region);
        EXPECT_EQ(region->boundary, annulus.ring.boundary);
        ASSERT_TRUE(region->curvedBoundary);
        EXPECT_EQ(region->curvedBoundary->size(), 2u);
        EXPECT_FALSE(region->holes);
        EXPECT_FALSE(region->curvedHoles);
    }
}

TEST(ComposeUnion, UnfilledHoleStays) {
    const AreaBoundaryResolutionService service;
    DetectedArea plate = polygonFace(rectangle(0, 0, 10, 4), {1, 2, 3, 4});
    const DetectedArea left = face(circleChain({2, 2}, 1, 5));
    const DetectedArea right = face(circleChain({7, 2}, 1, 6));
    addHole(plate, left);
    addHole(plate, right);

    const auto region = service.composeUnion({plate, right});
    ASSERT_TRUE(region && region->holes && region->curvedHoles);
    EXPECT_EQ(*region->holes, std::vector<std::vector<Point2>>{left.boundary});
    ASSERT_EQ(region->curvedHoles->size(), 1u);
    EXPECT_EQ(region->curvedHoles->front().front().sourceElementID, std::optional<ObjectId>(5));
}

TEST(ComposeUnion, NeighboursMergeWithoutTheirHoles) {
    const AreaBoundaryResolutionService service;
    DetectedArea left = polygonFace(rectangle(0, 0, 4, 6), {1, 5, 3, 4});
    const DetectedArea right = polygonFace(rectangle(4, 0, 10, 6), {1, 2, 3, 5});
    addHole(left, face(circleChain({2, 3}, 1, 9)));

    const auto region = service.composeUnion({left, right});
    ASSERT_TRUE(region);
    EXPECT_EQ(region->boundary.size(), 6u);
    ASSERT_TRUE(region->curvedBoundary);
    EXPECT_TRUE(isClosedChain(*region->curvedBoundary));
    EXPECT_FALSE(region->holes);
    EXPECT_FALSE(region->curvedHoles);

    const DetectedArea apart = polygonFace(rectangle(20, 0, 21, 1), {6, 7, 8, 10});
    EXPECT_FALSE(service.composeUnion({left, apart}));
    EXPECT_FALSE(service.composeUnion({}));
}

TEST(ComposeUnion, SingleAreaAsItIs) {
    const AreaBoundaryResolutionService service;
    const Annulus annulus;
    const auto ring = service.composeUnion({annulus.ring});
    ASSERT_TRUE(ring && ring->holes && ring->curvedHoles);
    EXPECT_EQ(*ring->holes, *annulus.ring.holes);

    DetectedArea flat = polygonFace(rectangle(0, 0, 1, 1), {1, 2, 3, 4});
    flat.curvedBoundary.reset();
    const auto region = service.composeUnion({flat});
    ASSERT_TRUE(region);
    EXPECT_FALSE(region->curvedBoundary);
    EXPECT_EQ(region->boundary, flat.boundary);
}

TEST(MaterialInteriorPoint, SnappedCentroidWhileItStaysMaterial) {
    const AreaBoundaryResolutionService service;
    DetectedArea large = polygonFace(rectangle(0, 0, 10, 10), {1, 2, 3, 4});
    large.centroid = {1.234, 5.678};
    EXPECT_EQ(service.materialInteriorPoint({large}), Point2(1.23, 5.68));

    // Snapping would leave the material across its left side.
    DetectedArea narrow = polygonFace(rectangle(1.232, 5, 2, 6), {1, 2, 3, 4});
    narrow.centroid = {1.234, 5.678};
    EXPECT_EQ(service.materialInteriorPoint({narrow}), Point2(1.234, 5.678));
}

TEST(MaterialInteriorPoint, ThinShapeFromEdgeProbes) {
    // A C open to the right, arms 1 thick: its centroid lies in the gap. The
    // probes from the first edge's midpoint step by 0.2, 0.1, … of the
    // smaller extent (10), left of the edge before right.
    const AreaBoundaryResolutionService service;
    const std::vector<Point2> counterClockwise{{0, 0}, {10, 0}, {10, 1}, {1, 1}, {1, 9}, {10, 9}, {10, 10}, {0, 10}};
    const DetectedArea c = polygonFace(counterClockwise, {1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_FALSE(c.contains(c.centroid));
    // Left of (0,0)→(10,0): 2 and 1 above miss the arm, 0.5 lands in it.
    EXPECT_EQ(service.materialInteriorPoint({c}), Point2(5, 0.5));

    // Clockwise, the first edge runs along the top: left of it is outside,
    // and the right probe at 1 below lies on the arm's lower edge, which the
    // crossing test counts in.
    const std::vector<Point2> clockwise(counterClockwise.rbegin(), counterClockwise.rend());
    const DetectedArea reversed = polygonFace(clockwise, {1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(service.materialInteriorPoint({reversed}), Point2(5, 9));

    // Centroids of every area come before any sampling.
    DetectedArea square = polygonFace(rectangle(20, 20, 21, 22), {9, 10, 11, 12});
    square.centroid = {20.555, 21.111};
    EXPECT_EQ(service.materialInteriorPoint({c, square}), Point2(20.56, 21.11));
}

TEST(MaterialInteriorPoint, NoMaterialNoPoint) {
    const AreaBoundaryResolutionService service;
    DetectedArea flat;
    flat.boundary = {{0, 0}, {0, 0}, {0, 5}, {0, 5}};
    flat.boundingRect = AreaDetectionEngine::boundingRect(flat.boundary);
    flat.centroid = {0, 2.5};
    EXPECT_FALSE(service.materialInteriorPoint({flat}));
    EXPECT_FALSE(service.materialInteriorPoint({}));
}

TEST(MaterialInteriorPoint, GridFindsMaterialTheEdgeProbesMiss) {
    // A square whose only material is a pocket in its corner, away from every
    // edge midpoint's probes: a hole covers the rest.
    const AreaBoundaryResolutionService service;
    DetectedArea square = polygonFace(rectangle(0, 0, 16, 16), {1, 2, 3, 4});
    square.centroid = {8, 8};
    square.holes = std::vector<std::vector<Point2>>{{{0.5, -1}, {17, -1}, {17, 17}, {-1, 17}, {-1, 0.5}, {0.5, 0.5}}};
    // The 16 × 16 grid misses the pocket; the 48 × 48 grid's first point hits it.
    EXPECT_EQ(service.materialInteriorPoint({square}), Point2(0.33, 0.33));
}
