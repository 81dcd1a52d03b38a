#include <gtest/gtest.h>

#include "RegionTestSupport.hpp"
#include "Sketch/AreaDetection/AreaBoundaryResolutionService.hpp"

using namespace brenmoor;
using namespace testing_area;

namespace {

using Polygon = std::vector<Point2>;

double polygonArea(const Polygon& polygon) { return std::fabs(AreaDetectionEngine::signedArea(polygon)); }

}  // namespace

TEST(MergedDetectedArea, MemberHoleInsideTheOutlineIsKept) {
    const AreaBoundaryResolutionService service;
    DividedRectangle halves;
    addHole(halves.left, halves.disc);
    const auto merged = service.mergedDetectedArea({halves.left, halves.right});
    ASSERT_TRUE(merged);
    EXPECT_NE(merged->id, halves.left.id);
    ASSERT_TRUE(merged->holes && merged->curvedHoles && merged->holeElementIDs);
    ASSERT_EQ(merged->holes->size(), 1u);
    EXPECT_EQ(merged->holes->front(), halves.disc.boundary);
    EXPECT_EQ(merged->curvedHoles->front().size(), 2u);
    EXPECT_EQ(merged->holeElementIDs->front(), (std::set<ObjectId>{9}));

    const double hole = polygonArea(halves.disc.boundary);
    EXPECT_NEAR(merged->area, 60 - hole, 1e-9);
    // The centroid moves away from the hole on the left.
    EXPECT_NEAR(merged->centroid.x(), (5 * 60 - 2 * hole) / (60 - hole), 1e-9);
    EXPECT_NEAR(merged->centroid.y(), 3, 1e-9);
    EXPECT_EQ(merged->boundingRect, (Rect2{0, 0, 10, 6}));
    EXPECT_EQ(merged->boundaryElementIDs, (std::set<ObjectId>{1, 2, 3, 4, 5}));
    EXPECT_EQ(merged->elementTypes, (std::set<DetectedArea::ElementType>{DetectedArea::ElementType::line}));
}

TEST(MergedDetectedArea, AMemberInAnotherMembersHoleFillsIt) {
    const AreaBoundaryResolutionService service;
    DividedRectangle halves;
    addHole(halves.left, halves.disc);
    // Off centre in the left face, so that counting the disc twice would
    // move the centroid.
    const std::vector<DetectedArea> plane{halves.left, halves.right, halves.disc};
    // The face, its neighbour and the disc drawn in the face's hole: one solid.
    const auto merged = service.mergedDetectedArea({halves.left, halves.right, halves.disc}, &plane);
    ASSERT_TRUE(merged);
    EXPECT_FALSE(merged->holes);
    EXPECT_NEAR(merged->area, 60, 1e-9);
    EXPECT_NEAR(merged->centroid.x(), 5, 1e-9);
}

TEST(MergedDetectedArea, WithinThePlaneTheEnclosedFaceBecomesTheOnlyHole) {
    const AreaBoundaryResolutionService service;
    const PictureFrame frame;
    const std::vector<DetectedArea> plane = frame.plane();
    const auto merged = service.mergedDetectedArea(frame.faces, &plane);
    ASSERT_TRUE(merged && merged->holes);
    // Not the island inside the inner square, not the face beside the frame.
    ASSERT_EQ(merged->holes->size(), 1u);
    EXPECT_EQ(merged->holes->front(), frame.inner.boundary);
    EXPECT_EQ(merged->curvedHoles->front().size(), 4u);
    EXPECT_EQ(merged->holeElementIDs->front(), (std::set<ObjectId>{21, 22, 23, 24}));
    EXPECT_NEAR(merged->area, 8, 1e-12);
    expectNear(merged->centroid, {1.5, 1.5}, 1e-12);

    const auto alone = service.mergedDetectedArea(frame.faces);
    ASSERT_TRUE(alone);
    EXPECT_FALSE(alone->holes);
    EXPECT_NEAR(alone->area, 9, 1e-12);
}

TEST(MergedDetectedArea, EachHoleOnce) {
    const AreaBoundaryResolutionService service;
    // A member's hole that is also a face of the plane.
    DividedRectangle halves;
    addHole(halves.left, halves.disc);
    const std::vector<DetectedArea> plane{halves.left, halves.right, halves.disc};
    const auto withFace = service.mergedDetectedArea({halves.left, halves.right}, &plane);
    ASSERT_TRUE(withFace && withFace->holes);
    EXPECT_EQ(withFace->holes->size(), 1u);

    // Two members reporting the same hole.
    DividedRectangle twice;
    addHole(twice.left, twice.disc);
    addHole(twice.right, twice.disc);
    const auto merged = service.mergedDetectedArea({twice.left, twice.right});
    ASSERT_TRUE(merged && merged->holes);
    EXPECT_EQ(merged->holes->size(), 1u);
    EXPECT_EQ(merged->curvedHoles->size(), 1u);
    EXPECT_EQ(merged->holeElementIDs->size(), 1u);
}

TEST(MergedDetectedArea, HoleListsAbsentOrWithoutCurves) {
    const AreaBoundaryResolutionService service;
    const DividedRectangle plain;
    const auto merged = service.mergedDetectedArea({plain.left, plain.right});
    ASSERT_TRUE(merged);
    EXPECT_FALSE(merged->holes || merged->curvedHoles || merged->holeElementIDs);
    EXPECT_NEAR(merged->area, 60, 1e-12);
    expectNear(merged->centroid, {5, 3}, 1e-12);

    // A hole known only as a polygon: holes and their elements, no curves.
    DividedRectangle flat;
    DetectedArea square = polygonFace(rectangle(1, 1, 2, 2), {21, 22, 23, 24});
    square.curvedBoundary.reset();
    addHole(flat.left, square);
    flat.left.holeElementIDs.reset();
    const auto withFlatHole = service.mergedDetectedArea({flat.left, flat.right});
    ASSERT_TRUE(withFlatHole && withFlatHole->holes && withFlatHole->holeElementIDs);
    EXPECT_FALSE(withFlatHole->curvedHoles);
    // Without recorded elements and without pieces the hole names none.
    EXPECT_TRUE(withFlatHole->holeElementIDs->front().empty());
    EXPECT_NEAR(withFlatHole->area, 59, 1e-12);
}

TEST(MergedDetectedArea, HoleOutsideTheMergedOutlineIsDropped) {
    // The member's own hole survives only where the merged outline holds it;
    // a hole of fewer than three points is no hole.
    const AreaBoundaryResolutionService service;
    DividedRectangle halves;
    halves.left.holes = std::vector<Polygon>{rectangle(20, 20, 21, 21), {{1, 1}, {2, 2}}};
    const auto merged = service.mergedDetectedArea({halves.left, halves.right});
    ASSERT_TRUE(merged);
    EXPECT_FALSE(merged->holes);
}

TEST(MergedDetectedArea, NothingToMerge) {
    const AreaBoundaryResolutionService service;
    const DividedRectangle halves;
    EXPECT_FALSE(service.mergedDetectedArea({}));
    EXPECT_FALSE(service.mergedDetectedArea({halves.left, halves.left}));

    const auto single = service.mergedDetectedArea({halves.right});
    ASSERT_TRUE(single);
    EXPECT_NE(single->id, halves.right.id);
    EXPECT_EQ(single->boundary, halves.right.boundary);
    EXPECT_NEAR(single->area, 36, 1e-12);
}
