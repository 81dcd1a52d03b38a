/*
 * Exercises sketch points and lines together with the 3D twins that stand for them in the design.
 * Converting to world creates a twin or writes to the existing one, and reading back copies the
 * twin's position into the sketch point if it is usable. The sketch side refers to its twins
 * weakly, so a twin can disappear and be made anew. The fixture's plane lies at z = 10 with its
 * axes along world x and y, so (2, 3) becomes (2, 3, 10). Bounds, drawing paths and element
 * identity are checked as well.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Design/Elements/Line3D.hpp"
#include "LogCapture.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Elements/Transform.hpp"
#include "SketchTestSupport.hpp"

using namespace brenmoor;

namespace {

class PointLineTest : public SketchPlaneTest {};

TEST_F(PointLineTest, Bounds) {
    // A point's box is 2 by 2 around it: 5 - 1 = 4 and 7 - 1 = 6.
    EXPECT_EQ(Point2D::create(5, 7)->bounds(), (Rect2{4, 6, 2, 2}));
    // The corner is the smaller x and the smaller y, whichever end they come from, so the size is
    // never negative: 3 - 1 = 2 wide and 4 - 1 = 3 high.
    EXPECT_EQ(Line2D::create(Point2D::create(3, 1), Point2D::create(1, 4))->bounds(), (Rect2{1, 1, 2, 3}));
    // A vertical line has zero width.
    EXPECT_EQ(Line2D::create(Point2D::create(2, 5), Point2D::create(2, -1))->bounds(), (Rect2{2, -1, 0, 6}));
}

TEST_F(PointLineTest, FirstConversionMakesTwinLaterOnesWriteIt) {
    auto point = Point2D::create(2, 3);
    VarRef before = design->variables().nextRef();
    toWorld(*point);
    auto twin = point->point3D.lock();
    ASSERT_TRUE(twin);
    // The twin takes three variables, one for each coordinate. The second conversion below must
    // take no more, since it writes into the same three.
    EXPECT_EQ(design->variables().nextRef(), offsetRef(before, 3));
    EXPECT_EQ(twin->toVector(), Eigen::Vector3d(2, 3, 10));

    point->p = {4, 3};
    toWorld(*point);
    EXPECT_EQ(design->variables().nextRef(), offsetRef(before, 3));
    EXPECT_EQ(point->point3D.lock(), twin);
    EXPECT_EQ(twin->toVector(), Eigen::Vector3d(4, 3, 10));
}

TEST_F(PointLineTest, FixedTwinCoordinateKeepsItsValue) {
    auto point = Point2D::create(2, 3);
    toWorld(*point);
    auto twin = point->point3D.lock();
    // A fixed variable ignores the write, so x stays 2 while y still follows the sketch to 8.
    design->variables().fixVar(twin->refX);
    point->p = {7, 8};
    toWorld(*point);
    EXPECT_EQ(twin->toVector(), Eigen::Vector3d(2, 8, 10));
}

TEST_F(PointLineTest, DroppedTwinIsReplacedOnNextConversion) {
    auto point = Point2D::create(1, 1);
    toWorld(*point);
    // Only the reference is copied. Holding the twin in a local shared pointer would keep it
    // alive, and the weak pointer would not expire after the removal below.
    auto oldRefX = point->point3D.lock()->refX;
    design->removeElementOnly(point->point3D.lock());
    EXPECT_TRUE(point->point3D.expired());
    toWorld(*point);
    ASSERT_FALSE(point->point3D.expired());
    // The new twin has variables of its own and does not take over the old ones.
    EXPECT_NE(point->point3D.lock()->refX, oldRefX);
}

TEST_F(PointLineTest, ReadBackAcceptsUpToTenThousand) {
    auto point = Point2D::create(1, 2);
    toWorld(*point);
    auto twin = point->point3D.lock();
    // The limit is inclusive in both directions; just this value on either axis still reads back.
    twin->setX(10000);
    twin->setY(-10000);
    point->convert3Dto2D(frame.world2sketch);
    EXPECT_EQ(point->p, Point2(10000, -10000));
}

TEST_F(PointLineTest, ReadBackOutOfRangeOrNaNLeavesPointAndWarns) {
    LogCapture log;
    auto point = Point2D::create(1, 2);
    toWorld(*point);
    auto twin = point->point3D.lock();
    // One coordinate out of range rejects the whole point: y = 0 would be acceptable, but it is
    // not copied either.
    twin->setX(12000);
    twin->setY(0);
    point->convert3Dto2D(frame.world2sketch);
    EXPECT_EQ(point->p, Point2(1, 2));
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0].level, AppLogLevel::warning);
    EXPECT_EQ(log.entries()[0].category, AppLogCategory::sketch);
    EXPECT_EQ(log.messages()[0], "Invalid 2D conversion for point - 3D: (12000.0, 0.0, 10.0) -> 2D: (12000.0, 0.0)");

    // Emptied so that the count below covers the second attempt alone.
    log.clear();
    twin->setX(std::numeric_limits<double>::quiet_NaN());
    point->convert3Dto2D(frame.world2sketch);
    EXPECT_EQ(point->p, Point2(1, 2));
    ASSERT_EQ(log.messages().size(), 1u);
    // Both sketch coordinates become NaN though only x was, because the matrix product adds 0
    // times NaN into y, which is NaN too.
    EXPECT_EQ(log.messages()[0], "Invalid 2D conversion for point - 3D: (nan, 0.0, 10.0) -> 2D: (nan, nan)");
}

TEST_F(PointLineTest, ReadBackWithoutTwinDoesNothing) {
    auto point = Point2D::create(1, 2);
    // The point was never converted, so there is no twin to read and the call must simply return.
    point->convert3Dto2D(frame.world2sketch);
    EXPECT_EQ(point->p, Point2(1, 2));
}

TEST_F(PointLineTest, LineMakesItsTwinOnceAndKeepsIt) {
    auto a = Point2D::create(0, 0);
    auto b = Point2D::create(3, 4);
    auto line = Line2D::create(a, b);
    // Converting the line converts its end points too, so the twin line can refer to their twins.
    toWorld(*line);
    auto twin = line->line3D.lock();
    ASSERT_TRUE(twin);
    EXPECT_EQ(twin->p1, a->point3D.lock());
    EXPECT_EQ(twin->p2, b->point3D.lock());
    EXPECT_EQ(twin->p2->toVector(), Eigen::Vector3d(3, 4, 10));

    // Re-pointing the 2D end point leaves the twin on the old 3D points.
    auto c = Point2D::create(9, 9);
    line->point2 = c;
    std::size_t elementCount = design->elements().size();
    toWorld(*line);
    EXPECT_EQ(line->line3D.lock(), twin);
    // The 3D line still ends at b's twin, although the sketch line now ends at c.
    EXPECT_EQ(twin->p2, b->point3D.lock());
    EXPECT_EQ(design->elements().size(), elementCount + 1);  // only c's new twin

    // Read back moves both end points.
    c->point3D.lock()->setX(-5);
    a->point3D.lock()->setY(2);
    // Each current end point reads its own twin. As c's twin is not an end of the 3D line, c
    // reaching (-5, 9) shows that the positions do not come through that line.
    line->convert3Dto2D(frame.world2sketch);
    EXPECT_EQ(c->p, Point2(-5, 9));
    EXPECT_EQ(a->p, Point2(0, 2));
}

TEST_F(PointLineTest, PathsGoThroughTheViewTransform) {
    Transform transform;
    // The scale applies first and the shift second: (5, 7) doubles to (10, 14) and moves to (110,
    // 64). The other way round the shift would be doubled as well.
    transform.scale(2, {0, 0});
    transform.translate({100, 50});

    auto point = Point2D::create(5, 7);
    auto pointPath = point->path(transform);
    ASSERT_EQ(pointPath.elements().size(), 1u);
    // The mark is 6 by 6 around the transformed point: 110 - 3 = 107 and 64 - 3 = 61.
    EXPECT_EQ(std::get<Path2D::Ellipse>(pointPath.elements()[0]).rect, (Rect2{107, 61, 6, 6}));

    auto linePath = Line2D::create(Point2D::create(0, 0), point)->path(transform);
    ASSERT_EQ(linePath.elements().size(), 2u);
    EXPECT_EQ(std::get<Path2D::MoveTo>(linePath.elements()[0]).point, Point2(100, 50));
    EXPECT_EQ(std::get<Path2D::LineTo>(linePath.elements()[1]).point, Point2(110, 64));
}

TEST(ElementIdentityTest, ElementsAreDistinctObjectsWithOwnIds) {
    auto a = Point2D::create(1, 1);
    auto b = Point2D::create(1, 1);
    EXPECT_NE(a->id(), b->id());
    EXPECT_NE(a->objectId(), b->objectId());
    // The hash follows the object, not its coordinates, so two points at (1, 1) hash differently.
    EXPECT_NE(Element2DIdentityHash{}(a), Element2DIdentityHash{}(b));
    auto inferred = Point2D::create(0, 0);
    // Whether a point can be dragged depends on its current kind, which may be set after creation.
    inferred->pointKind = Point2DKind::inferred;
    EXPECT_FALSE(inferred->isDraggable());
    EXPECT_TRUE(a->isDraggable());
}

}  // namespace
