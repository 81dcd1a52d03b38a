/*
 * Checks how faces of a plane are merged into larger candidate regions, and the two tests on faces
 * that go with it: which faces count as nested in others, and when an outline is closed. The faces
 * are built by hand with small element ids, so no detection runs. A merge takes only faces whose
 * bounding elements are all allowed, drops nested ones, and then groups those that share edges.
 */
#include <gtest/gtest.h>

#include <memory>

#include "RegionTestSupport.hpp"
#include "Sketch/AreaDetection/AreaBoundaryResolutionService.hpp"
#include "Sketch/AreaDetection/RegionConstructionService.hpp"

using namespace brenmoor;
using namespace testing_area;

namespace {

// Builds a new service for each call, so nothing carries over from one expectation to the next.
RegionConstructionService construction() {
    return RegionConstructionService(std::make_shared<AreaBoundaryResolutionService>());
}

TEST(RegionConstruction, MergesOnlyFacesBoundedByAllowedElements) {
    const DividedRectangle rectangle;
    const std::vector<DetectedArea> plane{rectangle.left, rectangle.right};
    EXPECT_TRUE(construction().mergedSubsetCandidates(plane, {}).empty());
    // Both faces are also bounded by the divider.
    EXPECT_TRUE(construction().mergedSubsetCandidates(plane, {1, 2, 3, 4}).empty());
    // Allowing the divider, 5, admits both faces, and they merge into the full 10 x 6 rectangle
    // with its centre at x = 5.
    const auto merges = construction().mergedSubsetCandidates(plane, {1, 2, 3, 4, 5});
    ASSERT_EQ(merges.size(), 1u);
    EXPECT_NEAR(merges[0].area, 60, 1e-9);
    EXPECT_NEAR(merges[0].centroid.x(), 5, 1e-9);
}

TEST(RegionConstruction, AnIslandIsDroppedBeforeGroupingAndFacesMeetingAtACornerStayApart) {
    const PictureFrame frame;
    const std::vector<ObjectId> allowed{11, 12, 13, 14, 21, 22, 23, 24, 31, 32, 33, 34, 41, 42, 43, 44};
    auto plane = frame.faces;
    plane.insert(plane.end(), {frame.inner, frame.island});
    // The island lies in the inner square: it is left out of the group and
    // becomes the merge's hole.
    const auto merges = construction().mergedSubsetCandidates(plane, allowed);
    ASSERT_EQ(merges.size(), 1u);
    EXPECT_NEAR(merges[0].area, 9 - 0.04, 1e-9);
    ASSERT_TRUE(merges[0].holes);
    EXPECT_EQ(merges[0].holes->size(), 1u);

    const std::vector<DetectedArea> corners{
        polygonFace(rectangle(0, 0, 1, 1), {1, 2, 3, 4}), polygonFace(rectangle(1, 1, 2, 2), {5, 6, 7, 8})};
    // All ids are allowed, so the empty result comes from the grouping: the squares share only a
    // corner, and a face on its own is no merge.
    EXPECT_TRUE(construction().mergedSubsetCandidates(corners, {1, 2, 3, 4, 5, 6, 7, 8}).empty());
}

TEST(RegionConstruction, NestingNeedsAStrictlyLargerAreaHoldingTheCentroid) {
    const PictureFrame frame;
    auto kept = RegionConstructionService::nonNestedAreas({frame.inner, frame.island});
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].id, frame.inner.id);
    // Equal areas are never nested, whatever their outlines.
    auto twin = frame.inner;
    EXPECT_EQ(RegionConstructionService::nonNestedAreas({frame.inner, twin}).size(), 2u);
    // A centroid on the larger area's maximum x edge is outside its rectangle.
    auto small = polygonFace(rectangle(1.9, 0.4, 2.1, 0.6), {1, 2, 3, 4});
    const auto large = polygonFace(rectangle(0, 0, 2, 1), {5, 6, 7, 8});
    EXPECT_EQ(RegionConstructionService::nonNestedAreas({small, large}).size(), 2u);
    // Only the centroid moves, just inside x = 2. The outline still reaches 2.1, yet the small
    // face now counts as nested.
    small.centroid = {1.99, 0.5};
    EXPECT_EQ(RegionConstructionService::nonNestedAreas({small, large}).size(), 1u);
}

TEST(RegionConstruction, AnOutlineIsClosedWhenItsPiecesJoinOrItsPolygonHasThreePoints) {
    auto square = polygonFace(rectangle(0, 0, 1, 1), {1, 2, 3, 4});
    EXPECT_TRUE(RegionConstructionService::hasClosedOuterChain(square));
    auto gap = square;
    // The first piece's end no longer meets the start of the next. The polygon still has its four
    // points, but with several pieces the joins decide.
    gap.curvedBoundary->erase(gap.curvedBoundary->begin() + 1);
    EXPECT_FALSE(RegionConstructionService::hasClosedOuterChain(gap));
    auto disc = face({arcPiece({0, 0}, 1, 0, 2 * pi, false, 9)});
    ASSERT_EQ(disc.curvedBoundary->size(), 1u);
    EXPECT_TRUE(RegionConstructionService::hasClosedOuterChain(disc));
    // A single full-circle piece has no neighbour to join, so the polygon's point count decides,
    // and two points enclose nothing.
    disc.boundary.resize(2);
    EXPECT_FALSE(RegionConstructionService::hasClosedOuterChain(disc));
}

}  // namespace
