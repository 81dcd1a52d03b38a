/*
 * Covers the read-only helpers around a sketch's stored elements: listing geometry, mapping names
 * to identities, finding a named element's 3D counterpart, finding origin points, and deciding
 * whether a position is near a shape. The tests fill storages by hand and compare returned objects
 * by identity. Several lookups take the first match in storage order, so the order in which the
 * storages are filled is part of each case. The hit tests use shapes whose distances can be worked
 * out by hand, with tolerances on either side of them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <numbers>

#include "Design/Design.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Sketch/AreaDetection/Area2DAdapter.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Sketch/Services/SketchGeometryElements.hpp"
#include "Sketch/Services/SketchHitTestGeometryService.hpp"
#include "Sketch/Services/SketchNameLookup.hpp"

using namespace brenmoor;

namespace {

std::shared_ptr<Line2D> makeLine(Point2 a, Point2 b) { return Line2D::create(Point2D::create(a), Point2D::create(b)); }

// Sets the script name directly, with no model or logger involved.
std::shared_ptr<Point2D> namedPoint(const std::string& name, Point2 p) {
    auto point = Point2D::create(p);
    point->scriptSymbolName = name;
    return point;
}

// The name source handed to the lookups. It knows points and lines; any other element counts as
// unnamed.
std::optional<std::string> ownName(const Element2D& element) {
    if (const auto* p = dynamic_cast<const Point2D*>(&element)) return p->scriptSymbolName;
    if (const auto* l = dynamic_cast<const Line2D*>(&element)) return l->scriptSymbolName;
    return std::nullopt;
}

TEST(SketchGeometryElements, ListsGeometryKindByKindAndLeavesConstructionOutUnlessAsked) {
    SketchModel::SketchStorage storage;
    auto first = makeLine({0, 0}, {1, 0}), second = makeLine({0, 1}, {1, 1});
    first->isConstruction = second->isConstruction = true;
    auto circle = Circle2D::create(Point2D::create(0, 0), 2);
    auto arc = Arc2D::create(Point2D::create(0, 0), Point2D::create(1, 0), Point2D::create(0, 1), false);
    // Filled in a different order from the expected lists: the result goes by kind, with lines
    // before circles before arcs. The point is in neither list, even when construction geometry is
    // asked for.
    storage.points = {Point2D::create(5, 5)};
    storage.arcs = {arc};
    storage.circles = {circle};
    storage.lines = {first, second};

    using Elements = SketchGeometryElements::Elements;
    EXPECT_EQ(SketchGeometryElements::geometryElements(storage, false), (Elements{circle, arc}));
    EXPECT_EQ(SketchGeometryElements::geometryElements(storage, true), (Elements{first, second, circle, arc}));
    const auto byID = SketchGeometryElements::elementMapByID(storage, false);
    // Leaves only the circle and the arc, since the map follows the same filter as the list.
    EXPECT_EQ(byID.size(), 2u);
    EXPECT_EQ(byID.at(circle->objectId()), circle);
}

TEST(SketchGeometryElements, NamesMapToTheIdentitiesTheResolverGives) {
    auto line = makeLine({0, 0}, {1, 0});
    auto other = makeLine({0, 0}, {0, 1});
    // Three of the four entries have to disappear: a number is no element, a null pointer has no
    // identity, and the resolver below returns nothing for l2.
    const SketchGeometryElements::ContextVariables variables{
        {"l1", std::static_pointer_cast<Element2D>(line)},
        {"l2", std::static_pointer_cast<Element2D>(other)},
        {"width", 4.0},
        {"missing", std::shared_ptr<Element2D>()},
    };
    const auto names =
        SketchGeometryElements::nameToElementID(variables, [&](const Element2D& e) -> std::optional<ObjectId> {
            if (&e == line.get()) return ObjectId{77};
            return std::nullopt;
        });
    EXPECT_EQ(names, (SketchGeometryElements::NameMap{{"l1", 77}}));
}

TEST(SketchNameLookup, FindsTheFirstNamedElementWithA3DTwin) {
    auto design = Design::create();
    std::vector<SketchModel::SketchStorage> storage(2);
    // Comes first in the first storage and has the right name, but without a 3D counterpart the
    // search has to go past it.
    auto withoutTwin = namedPoint("p1", {1, 1});
    auto early = namedPoint("p1", {2, 2});
    auto late = namedPoint("p1", {3, 3});
    auto earlyTwin = Point3D::create(design, 2, 2, 0);
    auto lateTwin = Point3D::create(design, 3, 3, 0);
    early->point3D = earlyTwin;
    late->point3D = lateTwin;
    storage[0].points = {withoutTwin, early};
    storage[1].points = {late};
    EXPECT_EQ(SketchNameLookup::findElement("p1", storage, ownName), earlyTwin);
    // Names are matched with case.
    EXPECT_EQ(SketchNameLookup::findElement("P1", storage, ownName), nullptr);
    // With the early match gone, the search moves on to the second storage.
    storage[0].points = {withoutTwin};
    EXPECT_EQ(SketchNameLookup::findElement("p1", storage, ownName), lateTwin);
}

TEST(SketchNameLookup, OriginPointsLieWithinAMillionthOfZero) {
    std::vector<SketchModel::SketchStorage> storage(3);
    auto near = Point2D::create(0.0000005, 0);
    // The bound is exclusive: a point at exactly 0.000001 is passed over, and the one at half that
    // distance is taken although it comes second.
    storage[0].points = {Point2D::create(0.000001, 0), near};
    storage[1].points = {Point2D::create(4, 4)};
    storage[2].points = {Point2D::create(0, 0)};
    // Storages and plane names are paired by index. The second storage has no point near zero, and
    // the third has one but no name, so a single entry is left. Its key uses the plane name in
    // lower case.
    const auto origins = SketchNameLookup::allOriginPoints(storage, {"XY", "Side"});
    ASSERT_EQ(origins.size(), 1u);
    EXPECT_EQ(origins.at("origin_xy"), near);
    EXPECT_EQ(SketchNameLookup::originPoint("origin_xy", storage, {"XY", "Side"}), near);
    EXPECT_EQ(SketchNameLookup::originPoint("origin_side", storage, {"XY", "Side"}), nullptr);

    // "Top" and "top" both answer to origin_top: the later plane's origin.
    const auto later = Point2D::create(0, 0);
    storage[1].points = {later};
    EXPECT_EQ(SketchNameLookup::allOriginPoints(storage, {"Top", "top"}).at("origin_top"), later);
}

TEST(SketchHitTestGeometry, NearnessOfCurvesAndSegments) {
    const SketchHitTestGeometryService hit;
    // Taking the points as two foci and a point on the curve, the focal distances add up to 8 + 2
    // = 10. At (5.05, 0) they add up to 10.1, and that excess of 0.1 lies between the two
    // tolerances.
    auto ellipse = Ellipse2D::create(Point2D::create(-3, 0), Point2D::create(3, 0), Point2D::create(5, 0));
    EXPECT_TRUE(hit.isPointNearEllipse({5.05, 0}, *ellipse, 0.2));
    EXPECT_FALSE(hit.isPointNearEllipse({5.05, 0}, *ellipse, 0.05));
    EXPECT_FALSE(hit.isPointNearEllipse({0, 0}, *ellipse, 0.2));
    // The curve passes through a focus, so the sum equals the distance of 6 between the foci and
    // the shape has no width. It is never near, even with a tolerance of 10.
    auto flat = Ellipse2D::create(Point2D::create(-3, 0), Point2D::create(3, 0), Point2D::create(3, 0));
    EXPECT_FALSE(hit.isPointNearEllipse({0, 0}, *flat, 10));

    // A segment of zero length is treated as a point, which avoids dividing by its length:
    // hypot(3, 4) = 5.
    EXPECT_DOUBLE_EQ(hit.distanceFromPointToLineSegment({3, 4}, {0, 0}, {0, 0}), 5);
    EXPECT_DOUBLE_EQ(hit.distanceFromPointToLineSegment({2, 0}, {0, 0}, {2, 0}), 0);
    // The foot of the perpendicular falls beyond the end, so the distance is taken to (2, 0),
    // which is 3 across and 1 up.
    EXPECT_DOUBLE_EQ(hit.distanceFromPointToLineSegment({5, 1}, {0, 0}, {2, 0}), std::hypot(3, 1));

    auto spline = Spline2D::create({Point2D::create(0, 0), Point2D::create(1, 1), Point2D::create(2, 0)}, false);
    // Passes with a tolerance of 0, so the curve reaches its last point exactly and the comparison
    // includes equality.
    EXPECT_TRUE(hit.isPointNearSpline({2, 0}, *spline, 0));
    EXPECT_FALSE(hit.isPointNearSpline({1, -3}, *spline, 0.5));
    // A single point makes no curve, so even a huge tolerance finds nothing.
    auto lone = Spline2D::create({Point2D::create(0, 0)}, false);
    EXPECT_FALSE(hit.isPointNearSpline({0, 0}, *lone, 100));

    // The radius is 1 and the sweep covers the first quadrant. (0.75, 0.75) is about 1.06 from the
    // centre and so within 0.1. The mirrored point is just as far out but outside the sweep, and
    // (0.5, 0.5) is about 0.29 inside the curve.
    auto quarter = Arc2D::create(Point2D::create(0, 0), Point2D::create(1, 0), Point2D::create(0, 1), false);
    EXPECT_TRUE(hit.isPointNearArc({0.75, 0.75}, *quarter, 0.1));
    EXPECT_FALSE(hit.isPointNearArc({-0.75, -0.75}, *quarter, 0.1));
    EXPECT_FALSE(hit.isPointNearArc({0.5, 0.5}, *quarter, 0.1));

    DetectedArea square;
    // The boundary and its rectangle are both set by hand, so they have to be changed together.
    square.boundary = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    square.boundingRect = {0, 0, 1, 1};
    const auto area = Area2DAdapter::create(square);
    EXPECT_TRUE(hit.isPointInArea({0.5, 0.5}, *area));
    EXPECT_FALSE(hit.isPointInArea({1.5, 0.5}, *area));
}

}  // namespace
