/*
 * Checks how displayed sketch objects are merged with the stored ones. Two objects belong together
 * when the same 3D element stands behind them, so the helpers build such pairs: one gives a point
 * its 3D twin, the other makes a second 2D object over that twin. The point, line and circle
 * merges give back a list in which a matched entry is the displayed object, updated in place, and
 * an unmatched one is the stored object itself. The last test covers a different step, which
 * redirects references from one merged point to the other across several storages.
 */
#include <gtest/gtest.h>

#include "Design/Design.hpp"
#include "Design/Elements/Circle3D.hpp"
#include "Design/Elements/Line3D.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Sketch/Services/SketchPointMergeCoordinator.hpp"
#include "Sketch/Services/SketchSynchronizationCoordinator.hpp"
#include "SketchTestSupport.hpp"

using namespace brenmoor;

namespace {

using PointList = std::vector<std::shared_ptr<Point2D>>;

class SynchronizationCoordinatorTest : public SketchPlaneTest {
protected:
    SketchSynchronizationCoordinator coordinator;

    // The 3D point comes from toWorld, so the result has a live point3D for rebuiltFrom to copy. A
    // point from Point2D::create alone has no such link and can be matched by identity only.
    std::shared_ptr<Point2D> twinned(double x, double y) {
        auto point = Point2D::create(x, y);
        toWorld(*point);
        return point;
    }
    // A new object over the same 3D point, as a storage rebuilt from 3D holds.
    static std::shared_ptr<Point2D> rebuiltFrom(const Point2D& point, Point2 at) {
        auto fresh = Point2D::create(at);
        // Copying the link is what makes the two objects counterparts. Position and id stay
        // separate, so a test can tell geometry that was taken over from geometry that was kept.
        fresh->point3D = point.point3D;
        return fresh;
    }
};

TEST_F(SynchronizationCoordinatorTest, SharedObjectsMatchThemselves) {
    // The middle point has no 3D twin and has to be found by identity.
    PointList list{twinned(0, 0), Point2D::create(1, 1), twinned(2, 2)};
    auto ids = std::vector{list[0]->id(), list[1]->id(), list[2]->id()};
    EXPECT_EQ(coordinator.syncPointsArray(list, list), list);
    EXPECT_EQ((std::vector{list[0]->id(), list[1]->id(), list[2]->id()}), ids);
}

TEST_F(SynchronizationCoordinatorTest, RebuiltObjectsHandTheirGeometryToTheDisplayedOnes) {
    PointList displayed{twinned(0, 0), twinned(1, 1)};
    displayed[1]->scriptSymbolName = "p7";
    displayed[1]->pointKind = Point2DKind::inferred;
    // The stored list is in reverse: stored[0] at (5, 5) pairs with the point displayed at (1, 1),
    // and stored[1] at (4, 4) with the one at (0, 0). A merge by index would swap the positions.
    PointList stored{rebuiltFrom(*displayed[1], {5, 5}), rebuiltFrom(*displayed[0], {4, 4})};
    stored[0]->scriptSymbolName = "p9";

    auto merged = coordinator.syncPointsArray(displayed, stored);
    EXPECT_EQ(merged, (PointList{displayed[1], displayed[0]}));  // the stored order
    EXPECT_EQ(displayed[0]->p, Point2(4, 4));
    EXPECT_EQ(displayed[1]->p, Point2(5, 5));
    // After the merge both objects of a pair carry one id, so a lookup by id gives the same result
    // from either side.
    EXPECT_EQ(stored[0]->id(), displayed[1]->id());
    EXPECT_EQ(stored[1]->id(), displayed[0]->id());
    EXPECT_EQ(displayed[1]->scriptSymbolName, "p7");
    EXPECT_EQ(displayed[1]->pointKind, Point2DKind::inferred);
}

TEST_F(SynchronizationCoordinatorTest, LinesWithoutCounterpartGoAndNewCirclesCome) {
    auto a = twinned(0, 0);
    auto b = twinned(1, 0);
    // Both lines have the same end points, so the match has to come from line3D, which the rebuilt
    // line takes from kept.
    auto kept = Line2D::create(a, b);
    auto dropped = Line2D::create(a, b);
    toWorld(*kept);
    toWorld(*dropped);
    auto rebuiltLine = Line2D::create(rebuiltFrom(*a, {0, 0}), rebuiltFrom(*b, {2, 0}));
    rebuiltLine->line3D = kept->line3D;
    auto merged = coordinator.syncLinesArray({kept, dropped}, {rebuiltLine});
    EXPECT_EQ(merged, std::vector{kept});
    // The kept line takes over the stored line's point objects.
    EXPECT_EQ(kept->point1, rebuiltLine->point1);
    // b itself was made at (1, 0); the 2 can only come from the stored point object that the line
    // now refers to.
    EXPECT_EQ(kept->point2->p, Point2(2, 0));

    auto newCircle = Circle2D::create(a, 1);
    toWorld(*newCircle);
    EXPECT_EQ(coordinator.syncCirclesArray({}, {newCircle}), std::vector{newCircle});
}

TEST_F(SynchronizationCoordinatorTest, ADisplayedNameIsNeverReplaced) {
    auto named = Circle2D::create(twinned(0, 0), 1);
    auto unnamed = Circle2D::create(twinned(3, 0), 1);
    toWorld(*named);
    toWorld(*unnamed);
    named->scriptSymbolName = "c1";
    auto freshNamed = Circle2D::create(named->center, 2);
    freshNamed->circle3D = named->circle3D;
    freshNamed->scriptSymbolName = "c5";
    auto freshUnnamed = Circle2D::create(unnamed->center, 3);
    freshUnnamed->circle3D = unnamed->circle3D;
    freshUnnamed->scriptSymbolName = "c6";

    // One call covers both cases: c1 holds against the stored c5, while the circle without a name
    // takes c6. The radius is taken over either way.
    coordinator.syncCirclesArray({named, unnamed}, {freshNamed, freshUnnamed});
    EXPECT_EQ(named->scriptSymbolName, "c1");
    EXPECT_EQ(unnamed->scriptSymbolName, "c6");
    EXPECT_EQ(named->radius, 2);
    EXPECT_EQ(unnamed->radius, 3);
}

TEST_F(SynchronizationCoordinatorTest, GeometryIsTakenOverButNotTheConstructionFlag) {
    auto arc = Arc2D::create(twinned(0, 0), twinned(1, 0), twinned(0, 1), false);
    toWorld(*arc);
    // Start and end are exchanged and the direction is reversed, so a takeover shows in the points
    // as well as in the flag.
    auto freshArc = Arc2D::create(arc->center, arc->endPoint, arc->startPoint, true);
    freshArc->arc3D = arc->arc3D;
    coordinator.syncArcsArray({arc}, {freshArc});
    EXPECT_TRUE(arc->clockwise);
    EXPECT_EQ(arc->startPoint, freshArc->startPoint);

    auto line = Line2D::create(twinned(0, 0), twinned(1, 1));
    toWorld(*line);
    // The flag is set on the displayed line alone; the fresh line does not get it, so copying it
    // over would show.
    line->isConstruction = true;
    auto freshLine = Line2D::create(line->point1, line->point2);
    freshLine->line3D = line->line3D;
    coordinator.syncLinesArray({line}, {freshLine});
    EXPECT_TRUE(line->isConstruction);
}

TEST_F(SynchronizationCoordinatorTest, WithoutABackingElementOnlyIdentityMatches) {
    auto displayed = Point2D::create(1, 1);
    auto lookalike = Point2D::create(1, 1);
    // Equal coordinates are no match, and neither are two empty 3D links. The stored point is
    // therefore treated as new and returned itself.
    EXPECT_EQ(coordinator.syncPointsArray({displayed}, {lookalike}), PointList{lookalike});
    EXPECT_EQ(coordinator.syncPointsArray({displayed}, {displayed}), PointList{displayed});
    EXPECT_NE(lookalike->id(), displayed->id());
}

TEST_F(SynchronizationCoordinatorTest, TheFirstMatchWinsAndMayBeUsedTwice) {
    auto first = twinned(0, 0);
    auto second = rebuiltFrom(*first, {0, 0});
    auto fresh = rebuiltFrom(*first, {1, 1});
    // These points all hang on one 3D point, so the order of the displayed list decides. With
    // second listed before first, both stored points resolve to second, which then appears twice
    // in the result.
    auto alsoFresh = rebuiltFrom(*first, {2, 2});
    // The earliest existing object, whether matched by identity or by twin.
    EXPECT_EQ(coordinator.syncPointsArray({second, first}, {fresh, alsoFresh}), (PointList{second, second}));
    // The function passed in reads the 3D link of a candidate. The element searched for is first
    // itself, yet second wins because its twin match comes earlier in the list than the identity
    // match.
    EXPECT_EQ(SketchSynchronizationCoordinator::matchExisting(
                  PointList{second, first}, *first,
                  [](const Point2D& p) -> const Element3D* { return p.point3D.lock().get(); }),
              second);
    // A list merged into itself too: the later of two points on one twin
    // gives way to the earlier.
    auto later = rebuiltFrom(*first, {3, 3});
    EXPECT_EQ(coordinator.syncPointsArray({first, later}, {first, later}), (PointList{first, first}));
    // later was matched to first and handed over its own position, (3, 3).
    EXPECT_EQ(first->p, Point2(3, 3));
}

TEST_F(SynchronizationCoordinatorTest, SplinesTakeOverTheStoredControlPoints) {
    auto spline = Spline2D::create({twinned(0, 0), twinned(1, 1), twinned(2, 0)}, false);
    toWorld(*spline);
    // Reading the segments here has them computed before the sync, so the later comparison also
    // shows that old ones are not kept.
    const auto before = spline->segments().front().p3;
    auto fresh = Spline2D::create({spline->controlPoints()[0].position, twinned(1, 5), twinned(4, 0)}, true);
    fresh->spline3D = spline->spline3D;
    coordinator.syncSplinesArray({spline}, {fresh});
    EXPECT_EQ(spline->controlPoints()[2].position->p, Point2(4, 0));
    EXPECT_NE(spline->segments().front().p3, before);
    // The stored spline is closed, but being closed stays with the displayed object, as the
    // construction flag does for lines.
    EXPECT_FALSE(spline->isClosed());
}

TEST_F(SynchronizationCoordinatorTest, MergedPointsArePointedAtOnEveryPlane) {
    auto a = Point2D::create(1, 1);
    auto b = Point2D::create(1, 1);
    auto other = Point2D::create(5, 5);
    // The point a is the start of one line and the end of the other, so both ends have to be
    // looked at.
    auto first = Line2D::create(a, other);
    auto second = Line2D::create(other, a);
    auto arc = Arc2D::create(a, Point2D::create(2, 1), Point2D::create(1, 2), false);
    auto spline = Spline2D::create({other, a, Point2D::create(3, 0)}, false);
    const auto segmentsBefore = spline->segments().size();
    // The middle storage stays empty and the arc sits in the last one, so the redirect must go
    // through the whole vector.
    std::vector<SketchModel::SketchStorage> store(3);
    store[0].points = {a, b, other};
    store[0].lines = {first, second};
    store[0].splines = {spline};
    store[2].arcs = {arc};

    // Moving b away from a makes the two distinguishable by position: the first spline segment
    // must now end at (1.5, 1) instead of (1, 1).
    b->p = {1.5, 1};
    SketchPointMergeCoordinator::updateGeometryReferences(a, b, store);
    EXPECT_EQ(first->point1, b);
    EXPECT_EQ(second->point2, b);
    EXPECT_EQ(first->point2, other);
    EXPECT_EQ(arc->center, b);
    EXPECT_EQ(spline->controlPoints()[1].position, b);
    EXPECT_EQ(spline->segments().size(), segmentsBefore);
    EXPECT_EQ(spline->segments().front().p3, Point2(1.5, 1));
    EXPECT_EQ(store[0].points, (PointList{a, b, other}));  // the caller's work
}

}  // namespace
