/*
 * Checks the measures of an outline, the containment test of an area, its adapter and the
 * assignment of holes. The areas come from areaOf, which runs the engine's own measuring functions
 * on a plain polygon, so later tests depend on the measures checked first. assignHoles then works
 * in place on a flat list of such areas: an area that directly contains others receives their
 * outlines, curved pieces and element ids, while the contained areas stay in the list.
 */
#include <gtest/gtest.h>

#include "AreaDetectionTestSupport.hpp"
#include "Sketch/AreaDetection/Area2DAdapter.hpp"
#include "Sketch/AreaDetection/AreaDetectionEngine.hpp"

using namespace brenmoor;
using namespace testing_area;

namespace {

using Polygon = std::vector<Point2>;

// An area as detection builds it from an outline, its curved boundary made
// of line pieces from one element.
DetectedArea areaOf(const Polygon& outline, ObjectId element) {
    DetectedArea area;
    area.boundary = outline;
    std::vector<BoundarySegment> pieces;
    for (std::size_t i = 0; i < outline.size(); ++i) {
        // The modulo joins the last point back to the first, so the outline itself must not repeat
        // its first point.
        pieces.push_back(piece(outline[i], outline[(i + 1) % outline.size()], BoundaryLine{}, false, false, element));
    }
    area.curvedBoundary = pieces;
    const double s = AreaDetectionEngine::signedArea(outline);
    area.area = std::fabs(s);
    // The centroid needs the signed value, not the magnitude stored above; for a clockwise outline
    // the two differ.
    area.centroid = AreaDetectionEngine::polygonCentroid(outline, s);
    area.boundingRect = AreaDetectionEngine::boundingRect(outline);
    area.elementTypes = {DetectedArea::ElementType::line};
    area.boundaryElementIDs = {element};
    return area;
}

TEST(AreaMeasures, AreaCentroidAndBounds) {
    const Polygon unit = square(0, 1);
    EXPECT_DOUBLE_EQ(AreaDetectionEngine::signedArea(unit), 1);
    const Polygon clockwise(unit.rbegin(), unit.rend());
    EXPECT_DOUBLE_EQ(AreaDetectionEngine::signedArea(clockwise), -1);
    // The sums over a clockwise outline are negative as well, so dividing by −1 gives the same
    // centroid.
    expectNear(AreaDetectionEngine::polygonCentroid(clockwise, -1), {0.5, 0.5}, 1e-15);
    const Polygon triangle{{0, 0}, {4, 0}, {0, 4}};
    expectNear(AreaDetectionEngine::polygonCentroid(triangle, 8), {4.0 / 3, 4.0 / 3}, 1e-15);

    const Polygon two{{0, 0}, {1, 1}};
    EXPECT_EQ(AreaDetectionEngine::signedArea(two), 0);
    // Below three points the centroid is the origin, not the average, which would be (0.5, 0.5).
    expectNear(AreaDetectionEngine::polygonCentroid(two, 0), {0, 0}, 0);
    // Too small an area to divide by: the average point.
    expectNear(AreaDetectionEngine::polygonCentroid({{0, 0}, {1, 0}, {2, 0}}, 0), {1, 0}, 0);
    EXPECT_TRUE(AreaDetectionEngine::boundingRect({}).isNull());
    EXPECT_EQ(AreaDetectionEngine::boundingRect(triangle), (Rect2{0, 0, 4, 4}));
}

TEST(DetectedArea, ContainsInsideOutlineAndOutsideHoles) {
    DetectedArea area = areaOf(square(0, 10), 1);
    struct Case {
        Point2 point;
        bool inside;
    };
    // A point on the left side is inside and one on the right side is not, so squares sharing that
    // side do not both claim it.
    for (const Case& c : {Case{{5, 5}, true}, Case{{15, 5}, false}, Case{{10, 5}, false}, Case{{0, 5}, true}}) {
        EXPECT_EQ(area.contains(c.point), c.inside) << c.point.transpose();
    }
    area.holes = std::vector<Polygon>{square(2, 4), {{6, 6}, {8, 8}}};
    EXPECT_FALSE(area.contains({3, 3}));
    // A hole of fewer than three points excludes nothing.
    EXPECT_TRUE(area.contains({7, 7}));
    EXPECT_FALSE(DetectedArea::isPointInPolygon({0.5, 0.5}, {{0, 0}, {1, 1}}));
}

TEST(DetectedArea, ElementsOfOutlineAndHoles) {
    DetectedArea area = areaOf(square(0, 10), 1);
    EXPECT_EQ(area.allBoundaryAndHoleElementIDs(), (std::set<ObjectId>{1}));
    area.holeElementIDs = std::vector<std::set<ObjectId>>{{2}};
    // Ids are gathered from the hole sets and from the curved pieces; element 3 appears only on a
    // piece. The second piece is given no element.
    area.curvedHoles = std::vector<std::vector<BoundarySegment>>{
        {piece({1, 1}, {2, 1}, BoundaryLine{}, false, false, 3), piece({2, 1}, {1, 2})}};
    EXPECT_EQ(area.allBoundaryAndHoleElementIDs(), (std::set<ObjectId>{1, 2, 3}));
}

TEST(Area2DAdapter, ValidityHolesAndIdentity) {
    const DetectedArea area = areaOf(square(0, 1), 1);
    auto a = Area2DAdapter::create(area);
    auto b = Area2DAdapter::create(area);
    // Identity belongs to the adapter, not to its content.
    EXPECT_NE(a->objectId(), b->objectId());
    EXPECT_TRUE(a->isValid());
    EXPECT_EQ(a->bounds(), (Rect2{0, 0, 1, 1}));
    DetectedArea tiny = area;
    // The outline is still the unit square, so validity goes by the stored area.
    tiny.area = 1e-8;
    EXPECT_FALSE(Area2DAdapter::create(tiny)->isValid());
    DetectedArea withEmptyHoles = area;
    // The optional is set but its list is empty, which counts as having no holes.
    withEmptyHoles.holes = std::vector<Polygon>{};
    EXPECT_FALSE(Area2DAdapter::create(withEmptyHoles)->hasHoles());
}

TEST(AreaHoles, DirectChildrenBecomeHoles) {
    // Two holes in one square.
    std::vector<DetectedArea> two{areaOf(square(2, 4), 2), areaOf(square(0, 10), 1), areaOf(square(6, 8), 3)};
    // The outer square stands second, so containment and not list order decides who gets the
    // holes.
    AreaDetectionEngine::assignHoles(two);
    ASSERT_TRUE(two[1].holes);
    EXPECT_EQ(two[1].holes->size(), 2u);
    EXPECT_EQ((*two[1].holes)[0], square(2, 4));  // ascending list position
    // The three hole lists run in parallel: index 1 is square(6, 8), element 3, in each.
    EXPECT_EQ((*two[1].holeElementIDs)[1], (std::set<ObjectId>{3}));
    ASSERT_TRUE(two[1].curvedHoles);
    EXPECT_EQ((*two[1].curvedHoles)[1].size(), 4u);
    EXPECT_FALSE(two[0].holes || two[2].holes);

    // A nest: each square is the hole of the next larger one only.
    std::vector<DetectedArea> nest{areaOf(square(0, 10), 1), areaOf(square(1, 9), 2), areaOf(square(2, 8), 3)};
    AreaDetectionEngine::assignHoles(nest);
    ASSERT_TRUE(nest[0].holes && nest[1].holes);
    EXPECT_EQ(*nest[0].holes, std::vector<Polygon>{square(1, 9)});
    EXPECT_EQ(*nest[1].holes, std::vector<Polygon>{square(2, 8)});
    EXPECT_FALSE(nest[2].holes);

    // Rectangle and centroid inside, but the first outline point outside the outline.
    const Polygon ell{{0, 0}, {10, 0}, {10, 10}, {6, 10}, {6, 4}, {0, 4}};
    // The outline's notch covers x < 6 with y > 4, which holds the corner (5, 5), while the
    // centroid (6.5, 6.5) lies in the upright arm.
    std::vector<DetectedArea> notHole{areaOf(ell, 1), areaOf({{5, 5}, {8, 5}, {8, 8}, {5, 8}}, 2)};
    AreaDetectionEngine::assignHoles(notHole);
    EXPECT_FALSE(notHole[0].holes);
}

}  // namespace
