/*
 * Checks how a sketch model keeps its geometry in two places: the published lists of the active
 * plane, read through calls such as points() and lines(), and one stored set of lists per
 * reference plane. An add or removal without a plane index goes to the active plane and must leave
 * both copies equal, while one for another plane touches only that plane's stored lists. Other
 * tests cover the 3D twins that tie sketch points to the design, symbol names and diagnostic
 * labels, suppressed logging, and area refreshes put off during scripts and drags. Index 0 is
 * active until a test switches planes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "ChangeCount.hpp"
#include "Commands/CADCommandLogger.hpp"
#include "Design/Constraints/PointOnPlane.hpp"
#include "Design/Constraints/PointPointDistance.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Circle3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Design/Meshing/BodyMeshCache.hpp"
#include "Design/SketchDiagnosticsService.hpp"
#include "RecordingSketchModel.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Sketch/GeometryFactory.hpp"
#include "Sketch/SketchAreaRefresh.hpp"
#include "Sketch/SketchBodyMeshing.hpp"
#include "Sketch/SketchCounterparts3D.hpp"
#include "Sketch/SketchModel.hpp"
#include "SketchListEdits.hpp"
#include "SketchTestSupport.hpp"

using namespace brenmoor;

namespace {

// Each test gets its own design and model, so lists, names and flags never carry over. The design
// must stay declared first, because the model's initializer reads it.
class SketchModelTest : public ::testing::Test {
protected:
    std::shared_ptr<Design> design = Design::create();
    std::shared_ptr<SketchModel> model = makeSketchModel(design);
};

TEST_F(SketchModelTest, StartsOnTheFirstPlaneWithOneStoragePerPlane) {
    EXPECT_EQ(model->currentSketchIndex(), 0);
    EXPECT_EQ(model->plane(), design->referenceSystem().xy());
    EXPECT_EQ(model->sketchStore().allSketchStorage().size(), design->referenceSystem().list().size());
    EXPECT_EQ(model->sketchStore().sketchNames(), design->referenceSystem().names());
    EXPECT_TRUE(model->commandLogger());
    // One step outside the range on either side, -1 and the plane count itself, gives null, so
    // callers must check the result.
    EXPECT_EQ(model->sketchStore().sketchStorage(-1), nullptr);
    EXPECT_EQ(
        model->sketchStore().sketchStorage(static_cast<int>(model->sketchStore().allSketchStorage().size())), nullptr);
    EXPECT_TRUE(model->points().empty() && model->lines().empty() && model->areas().empty());
    EXPECT_TRUE(model->areaBoundaryResolutionService());
    EXPECT_TRUE(model->optimizationService());
}

TEST(SketchModelConstructionTest, AnOwnLoggerLearnsThePlanes) {
    auto design = Design::create();
    // The extra plane has to be in the design before the model is made, since the test reads the
    // names the logger received during construction: three built-in planes plus "Top" make four.
    design->referenceSystem().add(makePlane(design, {0, 0, 5}, {0, 0, 1}), "Top");
    auto model = makeSketchModel(design);
    const auto& context = model->commandLogger()->scriptBuffer().state();
    EXPECT_EQ(context.sketchNames, (std::vector<std::string>{"XY", "YZ", "ZX", "Top"}));
    EXPECT_EQ(context.currentSketchIndex, 0);
    EXPECT_EQ(model->sketchStore().allSketchStorage().size(), 4u);

    // A logger passed in is kept as the same object; the null passed in other tests makes the
    // model create its own.
    auto given = CADCommandLogger::create();
    EXPECT_EQ(SketchModel::create(design, given, testMeshCoordinator())->commandLogger(), given);
}

TEST(SketchModelConstructionTest, WithoutACacheItMakesAnEmptyOne) {
    auto design = Design::create();
    auto coordinator = testMeshCoordinator();
    auto model = SketchModel::create(design, nullptr, coordinator);
    EXPECT_EQ(model->bodyMeshing().coordinator(), coordinator);
    // With no cache argument the model still has one, so users of bodyMeshing() need not handle a
    // missing cache. It starts with no entries and an empty usage order.
    auto own = model->bodyMeshing().cache();
    ASSERT_TRUE(own);
    EXPECT_EQ(own->size(), 0u);
    EXPECT_TRUE(own->lruOrder().empty());
    auto shared = std::make_shared<BodyMeshCache>();
    EXPECT_EQ(SketchModel::create(design, nullptr, coordinator, shared)->bodyMeshing().cache(), shared);
}

TEST_F(SketchModelTest, StateManagementIsMadeOnce) {
    model->initializeStateManagement();
    auto mapper = model->objectPropertyMapper();
    // The factory is compared by address, because a second one with equal contents would still
    // break code that holds on to the first.
    GeometryFactory* factory = &model->geometryFactory();
    model->initializeStateManagement();
    EXPECT_EQ(model->objectPropertyMapper(), mapper);
    EXPECT_EQ(&model->geometryFactory(), factory);
}

// Reading the counter gives 1 and then 0 with no reset between, so each reading covers only the
// time since the one before.
TEST_F(SketchModelTest, StorageAddsGuardPointsOnlyAndNotifyOnlyForTheActivePlane) {
    ChangeCount changes(model->didChange);
    auto point = Point2D::create(1, 1);
    model->sketchStore().addPointToStorage(point);
    EXPECT_EQ(changes.emitted(), 1);
    model->sketchStore().addPointToStorage(point);
    EXPECT_EQ(changes.emitted(), 0);
    EXPECT_EQ(model->points().size(), 1u);
    EXPECT_EQ(model->sketchStore().allSketchStorage()[0].points, model->points());

    auto line = Line2D::create(point, Point2D::create(2, 2));
    // The same line goes in twice and both entries stay, giving a size of 2: the duplicate guard
    // is for points alone. The two adds show up as a single notification in the reading below.
    model->sketchStore().addLineToStorage(line);
    model->sketchStore().addLineToStorage(line);
    EXPECT_EQ(model->lines().size(), 2u);
    EXPECT_EQ(changes.emitted(), 1);

    // Plane 0 already holds this point, yet plane 2 accepts it once: duplicates are judged per
    // plane. Plane 2 is not active, so the published list stays at one point and no change is
    // emitted.
    model->sketchStore().addPointToStorage(point, 2);
    model->sketchStore().addPointToStorage(point, 2);
    EXPECT_EQ(model->sketchStore().allSketchStorage()[2].points.size(), 1u);
    EXPECT_EQ(model->points().size(), 1u);
    EXPECT_EQ(changes.emitted(), 0);

    // Outside the planes nothing happens.
    model->sketchStore().addPointToStorage(Point2D::create(0, 0), 3);
    model->sketchStore().addPointToStorage(Point2D::create(0, 0), -1);
    EXPECT_EQ(changes.emitted(), 0);
}

// Points are usually stored in the order they were made; the guard against
// storing one twice holds whatever the order, and after removals.
TEST_F(SketchModelTest, StorageStoresEachPointOnceWhateverOrderTheyCameIn) {
    // Creation order matters here: this point is made before the five and the younger one after
    // them. Adding it later therefore breaks the making order, which a guard that relied on rising
    // order would get wrong.
    const auto older = Point2D::create(0, 1);
    std::vector<std::shared_ptr<Point2D>> made;
    for (int i = 0; i < 5; ++i) made.push_back(Point2D::create(i, 0));
    const auto younger = Point2D::create(9, 9);
    for (const int plane : {0, 2}) {
        SCOPED_TRACE(plane == 0 ? "the active plane" : "a stored plane");
        auto add = [&](const std::shared_ptr<Point2D>& point) { model->sketchStore().addPointToStorage(point, plane); };
        // Returns a copy of the list by value, so each check sees the state at that moment.
        auto stored = [&] { return model->sketchStore().allSketchStorage()[static_cast<std::size_t>(plane)].points; };
        for (const auto& point : made) add(point);
        for (const auto& point : {made[0], made[2], made[4]}) add(point);
        EXPECT_EQ(stored(), made) << "in making order, each once";

        add(older);
        add(made[3]);
        add(older);
        add(younger);
        add(made[1]);
        // Of the five adds above only two count: made[3], the second older and made[1] are already
        // stored. The list becomes made[0] to made[4], then older, then younger.
        auto expected = made;
        expected.push_back(older);
        expected.push_back(younger);
        EXPECT_EQ(stored(), expected) << "out of making order, each once";

        model->sketchStore().removePointFromStorage(made[2], plane);
        add(made[4]);
        add(made[2]);
        // made[4] is refused because it never left, while made[2] is accepted again at the end,
        // not in its old place. The result is made 0, 1, 3, 4, older, younger, made 2.
        expected.erase(expected.begin() + 2);
        expected.push_back(made[2]);
        EXPECT_EQ(stored(), expected) << "a removed point may come back, once";
    }
}

TEST_F(SketchModelTest, StorageFollowsTheActivePlane) {
    // The switch comes before the counter is made, so that the readings cover only the adds and
    // not the plane change.
    model->planes().setCurrentSketchIndex(2);
    ChangeCount changes(model->didChange);
    auto point = Point2D::create(1, 2);
    model->sketchStore().addPointToStorage(point);
    EXPECT_EQ(model->points(), std::vector{point});
    EXPECT_EQ(model->sketchStore().allSketchStorage()[2].points, std::vector{point});
    EXPECT_EQ(changes.emitted(), 1);

    // Plane 0 was the active one at the start but is now only stored, so an add to it changes
    // neither the published list nor the change count.
    auto other = Point2D::create(3, 4);
    model->sketchStore().addPointToStorage(other, 0);
    EXPECT_EQ(model->sketchStore().allSketchStorage()[0].points, std::vector{other});
    EXPECT_EQ(model->points(), std::vector{point});
    EXPECT_EQ(changes.emitted(), 0);

    auto arc = Arc2D::create(point, other, Point2D::create(0, 1), false);
    model->sketchStore().addArcToStorage(arc);
    EXPECT_EQ(model->sketchStore().allSketchStorage()[2].arcs, std::vector{arc});
}

// However the two lists came apart before, an add on the active plane leaves
// its stored list a copy of the published one, entry for entry.
TEST_F(SketchModelTest, AnAddOnTheActivePlaneStoresThePublishedListWhole) {
    // The cases below capture these points by reference, so they must outlive the loop that runs
    // them.
    const auto a = Point2D::create(0, 0);
    const auto b = Point2D::create(1, 0);
    const auto c = Point2D::create(2, 0);
    // Each case is a way to bring a fresh model's two lists into some state before one more point
    // is added through the storage.
    struct Case {
        const char* what;
        std::function<void(SketchModel&)> before;
    };
    const std::vector<Case> cases{
        {"in step", [&](SketchModel& m) { m.sketchStore().addPointToStorage(a); }},
        {"published grown directly",
         [&](SketchModel& m) {
             m.sketchStore().addPointToStorage(a);
             // Leaves [a, b] published against [a] stored. Appending only the new point to the
             // stored list would lose b.
             editPublishedLists(m, [&](SketchPlaneStorage& lists) { lists.points.push_back(b); });
         }},
        {"published entry replaced directly",
         [&](SketchModel& m) {
             m.sketchStore().addPointToStorage(a);
             m.sketchStore().addPointToStorage(b);
             // Leaves [c, b] published against [a, b] stored. The lengths agree, so a comparison
             // by size alone would not notice the difference.
             editPublishedLists(m, [&](SketchPlaneStorage& lists) { lists.points[0] = c; });
         }},
        {"stored list changed directly",
         [&](SketchModel& m) {
             m.sketchStore().addPointToStorage(a);
             // Here the stored list is the longer one, [b, a] against [a] published. The extra b
             // must be gone after the add, because the published list decides.
             editStoredLists(m, 0, [&](SketchPlaneStorage& lists) { lists.points = {b, a}; });
         }},
        {"stored list emptied directly",
         [&](SketchModel& m) {
             m.sketchStore().addPointToStorage(a);
             editStoredLists(m, 0, [&](SketchPlaneStorage& lists) { lists.points.clear(); });
         }},
    };
    for (const auto& entry : cases) {
        // A new model per case keeps one case's mismatch from leaking into the next.
        auto fresh = makeSketchModel(Design::create());
        entry.before(*fresh);
        const auto added = Point2D::create(5, 5);
        fresh->sketchStore().addPointToStorage(added);
        // The second check alone would also pass if the add had been dropped and the lists merely
        // copied, so the first makes sure the point really arrived at the end.
        EXPECT_EQ(fresh->points().back(), added) << entry.what;
        EXPECT_EQ(fresh->sketchStore().allSketchStorage()[0].points, fresh->points()) << entry.what;
    }

    // An entry taken from the very list it is added to.
    model->sketchStore().addLineToStorage(Line2D::create(a, b));
    // If lines() hands out a reference, the argument refers into the very vector being grown, and
    // a reallocation could leave it dangling before it is stored. Twenty adds make the vector grow
    // several times. With the first line that gives 21 equal entries.
    for (int i = 0; i < 20; ++i) model->sketchStore().addLineToStorage(model->lines().front());
    EXPECT_EQ(model->lines().size(), 21u);
    EXPECT_EQ(std::count(model->lines().begin(), model->lines().end(), model->lines().front()), 21);
    EXPECT_EQ(model->sketchStore().allSketchStorage()[0].lines, model->lines());
}

// The guard against storing a point twice keeps up with every way a list
// changes: removals, plane switches and lists written outside the storage.
TEST_F(SketchModelTest, TheDuplicateGuardFollowsRemovalsPlaneSwitchesAndDirectWrites) {
    const auto a = Point2D::create(0, 0);
    const auto b = Point2D::create(1, 0);
    model->sketchStore().addPointToStorage(a);
    model->sketchStore().addPointToStorage(a, 1);
    // Removing the point must also make the guard forget it, on the active plane and on a stored
    // one; otherwise the two adds that follow would be refused.
    model->sketchStore().removePointFromStorage(a);
    model->sketchStore().removePointFromStorage(a, 1);
    model->sketchStore().addPointToStorage(a);
    model->sketchStore().addPointToStorage(a, 1);
    EXPECT_EQ(model->points(), std::vector{a});
    EXPECT_EQ(model->sketchStore().allSketchStorage()[1].points, std::vector{a});

    // Plane 1 becomes the published one: its stored list guards it now.
    model->planes().setCurrentSketchIndex(1);
    // Plane 1 already holds a from before the switch, so this add is refused. Of the two adds of b
    // only the first counts, giving [a, b].
    model->sketchStore().addPointToStorage(a);
    model->sketchStore().addPointToStorage(b);
    model->sketchStore().addPointToStorage(b);
    EXPECT_EQ(model->points(), (std::vector{a, b}));
    EXPECT_EQ(model->sketchStore().allSketchStorage()[1].points, model->points());
    model->planes().setCurrentSketchIndex(0);
    // Plane 1 is a stored plane again, and the b it gained while active must still be known to the
    // guard.
    model->sketchStore().addPointToStorage(b, 1);
    EXPECT_EQ(model->sketchStore().allSketchStorage()[1].points, (std::vector{a, b}));

    // An entry replaced in place, the list's length unchanged.
    editPublishedLists(*model, [&](SketchPlaneStorage& lists) { lists.points[0] = b; });
    model->sketchStore().addPointToStorage(b);
    model->sketchStore().addPointToStorage(a);
    EXPECT_EQ(model->points(), (std::vector{b, a}));
    EXPECT_EQ(model->sketchStore().allSketchStorage()[0].points, model->points());
}

TEST_F(SketchModelTest, RemovalsKeepTheOrderAndIgnoreStrangers) {
    auto a = Point2D::create(0, 0);
    auto b = Point2D::create(1, 0);
    auto c = Point2D::create(2, 0);
    for (const auto& p : {a, b, c}) {
        model->sketchStore().addPointToStorage(p);
        model->sketchStore().addPointToStorage(p, 1);
    }
    // Without an index the removal takes b out of both the published and the stored list of plane
    // 0, but leaves plane 1 alone, which is why that needs its own call.
    model->sketchStore().removePointFromStorage(b);
    model->sketchStore().removePointFromStorage(b, 1);
    EXPECT_EQ(model->points(), (std::vector{a, c}));
    EXPECT_EQ(model->sketchStore().allSketchStorage()[0].points, (std::vector{a, c}));
    EXPECT_EQ(model->sketchStore().allSketchStorage()[1].points, (std::vector{a, c}));

    // This point has the same coordinates as a but is another object. Removal goes by identity, so
    // a stays, and removing b a second time does nothing.
    model->sketchStore().removePointFromStorage(Point2D::create(0, 0));
    model->sketchStore().removePointFromStorage(b, 1);
    EXPECT_EQ(model->points(), (std::vector{a, c}));
    EXPECT_EQ(model->sketchStore().allSketchStorage()[1].points, (std::vector{a, c}));

    auto line = Line2D::create(a, c);
    model->sketchStore().addLineToStorage(line);
    model->sketchStore().addLineToStorage(line);
    // Lines may be stored twice, and a single removal takes out both entries.
    model->sketchStore().removeLineFromStorage(line);
    EXPECT_TRUE(model->lines().empty());
    EXPECT_TRUE(model->sketchStore().allSketchStorage()[0].lines.empty());
}

TEST_F(SketchModelTest, AnUnusedPointGoesWithItsTwinWhileUsedPointsStay) {
    auto loose = Point2D::create(5, 5);
    auto onSpline = Point2D::create(1, 1);
    // The spline's other two points are never stored, so the point count below concerns only the
    // loose point and the one on the spline.
    auto spline = Spline2D::create({Point2D::create(0, 0), onSpline, Point2D::create(2, 0)}, false);
    for (const auto& p : {loose, onSpline}) {
        model->counterparts3D().ensurePointPinnedToActivePlane(p);
        model->sketchStore().addPointToStorage(p);
    }
    model->sketchStore().addSplineToStorage(spline);
    // Holding the twin here keeps it alive after the removal, so the test can look for its pointer
    // among the design's elements.
    auto twin = loose->point3D.lock();
    auto distance =
        PointPointDistance::create(design, twin, onSpline->point3D.lock(), design->variables().makeVarRef(3));
    // Counted with the distance constraint already in place. The count must be the same
    // afterwards: taking the twin out of the elements leaves the design's constraints where they
    // are.
    const auto constraintsBefore = design->constraints().size();

    EXPECT_TRUE(model->sketchStore().pointIsReferencedByGeometry(*onSpline));
    // The spline runs through this point, so the call leaves it in the list and both points
    // remain.
    model->sketchStore().removePointIfUnreferenced(onSpline);
    EXPECT_EQ(model->points().size(), 2u);

    EXPECT_FALSE(model->sketchStore().pointIsReferencedByGeometry(*loose));
    model->sketchStore().removePointIfUnreferenced(loose);
    EXPECT_EQ(model->points(), std::vector{onSpline});
    const auto elements = design->elements();
    EXPECT_EQ(std::find(elements.begin(), elements.end(), twin), elements.end());
    EXPECT_EQ(design->constraints().size(), constraintsBefore);
}

TEST_F(SketchModelTest, ReferencesAreLookedUpOnTheGivenPlane) {
    auto center = Point2D::create(0, 0);
    auto arc = Arc2D::create(center, Point2D::create(1, 0), Point2D::create(0, 1), true);
    // The arc is stored on plane 1 only. The query without an index asks plane 0 and must answer
    // no for the same center.
    model->sketchStore().addArcToStorage(arc, 1);
    EXPECT_TRUE(model->sketchStore().pointIsReferencedByGeometry(*center, 1));
    EXPECT_TRUE(model->sketchStore().pointIsReferencedByGeometry(*arc->endPoint, 1));
    EXPECT_FALSE(model->sketchStore().pointIsReferencedByGeometry(*center));
    // A point equal in value is another point.
    EXPECT_FALSE(model->sketchStore().pointIsReferencedByGeometry(*Point2D::create(0, 0), 1));
}

TEST_F(SketchModelTest, PinningTwiceMakesOneTwinAndOneBinding) {
    auto point = Point2D::create(2, 3);
    model->counterparts3D().ensurePointPinnedToActivePlane(point);
    auto twin = point->point3D.lock();
    ASSERT_TRUE(twin);
    model->counterparts3D().ensurePointPinnedToActivePlane(point);
    EXPECT_EQ(point->point3D.lock(), twin);
    // Element and constraint are checked apart: a second call could reuse the twin and still add
    // another point-on-plane constraint for it.
    EXPECT_EQ(pointOnPlaneCount(*design, twin.get()), 1u);
}

TEST_F(SketchModelTest, Ensure3DExistsWritesTheTwinAndPinsTheDefiningPoints) {
    auto circle = Circle2D::create(Point2D::create(1, 1), 2);
    model->counterparts3D().ensure3DExists(circle);
    ASSERT_TRUE(circle->circle3D);
    EXPECT_EQ(pointOnPlaneCount(*design, circle->center->point3D.lock().get()), 1u);
    // A plain change of the field does not have to reach the twin by itself; the second
    // ensure3DExists call writes the new radius into it.
    circle->radius = 4;
    model->counterparts3D().ensure3DExists(circle);
    EXPECT_EQ(circle->circle3D->radius(), 4);

    const auto elementsBefore = design->elements().size();
    // A spline gets no 3D twin of its own. The unchanged element count also shows that its
    // defining points were given none.
    auto spline = Spline2D::create({Point2D::create(0, 0), Point2D::create(1, 1)}, false);
    model->counterparts3D().ensure3DExists(spline);
    EXPECT_FALSE(spline->spline3D);
    EXPECT_EQ(design->elements().size(), elementsBefore);
}

TEST_F(SketchModelTest, SuppressedLoggingNestsAndRestores) {
    EXPECT_TRUE(model->replay().isUILoggingEnabled());
    int result = model->replay().withInternalLoggingSuppressed([&] {
        model->replay().withInternalLoggingSuppressed(
            [&] { EXPECT_TRUE(model->replay().isSuppressingInternalLogging()); });
        // The inner call has already returned here. It must put back the state it found, not
        // switch suppression off, or the rest of the outer body would be logged.
        EXPECT_TRUE(model->replay().isSuppressingInternalLogging());
        EXPECT_FALSE(model->replay().isUILoggingEnabled());
        return 7;
    });
    EXPECT_EQ(result, 7);
    EXPECT_FALSE(model->replay().isSuppressingInternalLogging());
    // Also when the body throws.
    EXPECT_THROW(model->replay().withInternalLoggingSuppressed([]() -> int { throw std::runtime_error("x"); }),
                 std::runtime_error);
    EXPECT_FALSE(model->replay().isSuppressingInternalLogging());
}

TEST_F(SketchModelTest, SmallAccessorsKeepWhatTheyAreGiven) {
    EXPECT_FALSE(model->sketchStore().dimensionLabelOffset("d1"));
    model->sketchStore().setDimensionLabelOffset({3, 4}, "d1");
    // A second offset under the same key replaces the first, so {5, 6} is read back. A key never
    // set yields an empty result.
    model->sketchStore().setDimensionLabelOffset({5, 6}, "d1");
    EXPECT_EQ(model->sketchStore().dimensionLabelOffset("d1"), (Size2{5, 6}));
    EXPECT_FALSE(model->isBusy());
    model->replay().setReplayingScript(true);
    EXPECT_TRUE(model->isBusy());
    // Comparing addresses shows that the call returns a reference to one lasting object and not a
    // new copy each time.
    EXPECT_EQ(&model->sketchStore().allSketchStorage(), &model->sketchStore().allSketchStorage());
    EXPECT_EQ(model->planes().allSketchPlanes(), design->referenceSystem().list());
}

TEST_F(SketchModelTest, ScriptAddsReportSuccessAndNotify) {
    ChangeCount changes(model->didChange);
    // Unlike a plain add to a plane that is not active, a script add notifies even though plane 1
    // is not the published one.
    EXPECT_TRUE(model->sketchStore().addScriptPoint(Point2D::create(0, 0), 1));
    EXPECT_EQ(model->sketchStore().allSketchStorage()[1].points.size(), 1u);
    EXPECT_TRUE(model->points().empty());
    EXPECT_EQ(changes.emitted(), 1);
}

TEST_F(SketchModelTest, SymbolNamesComeFromTheNamingChain) {
    auto point = Point2D::create(0, 0);
    EXPECT_FALSE(SketchNaming::readScriptSymbolName(point.get()));
    EXPECT_EQ(model->naming().allocatedSymbolName(point, "p"), "p1");
    // Recorded, so asking again gives the same name.
    EXPECT_EQ(model->naming().allocatedSymbolName(point, "p"), "p1");
    auto arc = Arc2D::create(point, Point2D::create(1, 0), Point2D::create(0, 1), true);
    // A name the element already carries wins over a new one, so no number is used up for the arc.
    arc->scriptSymbolName = "a7";
    EXPECT_EQ(model->naming().allocatedSymbolName(arc, "a"), "a7");
    EXPECT_EQ(SketchNaming::readScriptSymbolName(arc.get()), "a7");
    // One number was handed out for "p1". Neither the repeated request nor the arc's own name took
    // another, so the next one is 2.
    EXPECT_EQ(model->commandLogger()->symbolRegistry().nextVariableId, 2);
}

TEST_F(SketchModelTest, AreaRefreshIsDeferredInScriptModeAndDuringDrags) {
    model->replay().setExecutingScript(true);
    // While a script executes, the request only sets the flag that a sync is needed afterwards.
    model->updateAreaDetection(false);
    EXPECT_TRUE(model->replay().needsSyncAfterScriptExecution());
    model->replay().setExecutingScript(false);
    model->areaRefresh().holdAreaDetection();
    model->updateAreaDetection(false);
    EXPECT_TRUE(model->areaRefresh().areaDetectionDeferredDuringDrag());
    // Passing true goes through even while detection is held and clears the deferred mark, where
    // passing false only sets it. The release at the end pairs with the hold above.
    model->updateAreaDetection(true);
    EXPECT_FALSE(model->areaRefresh().areaDetectionDeferredDuringDrag());
    model->areaRefresh().releaseAreaDetection();
}

TEST_F(SketchModelTest, DiagnosticLabelsNameTheConstrainedElements) {
    auto frame = design->referenceSystem().xy()->localFrame();
    auto a = Point2D::create(0, 0);
    auto b = Point2D::create(3, 4);
    auto circle = Circle2D::create(a, 2);
    for (const auto& p : {a, b}) {
        // Constraints refer to 3D points, so the sketch points need twins first. A label finds its
        // names by going from the twin back to the sketch element.
        p->convert2Dto3D(design, design->referenceSystem().xy(), frame.sketch2world);
        model->sketchStore().addPointToStorage(p);
    }
    circle->convert2Dto3D(design, design->referenceSystem().xy(), frame.sketch2world);
    model->sketchStore().addCircleToStorage(circle);
    auto& logger = *model->commandLogger();
    logger.setVariableName(a, "p1");
    logger.setVariableName(circle, "c3");

    // The points (0, 0) and (3, 4) really are 5 apart, so the constraint fits the geometry.
    auto distance =
        PointPointDistance::create(design, a->point3D.lock(), b->point3D.lock(), design->variables().makeVarRef(5));
    auto same =
        PointPointDistance::create(design, a->point3D.lock(), a->point3D.lock(), design->variables().makeVarRef(0));
    auto onPlane = PointOnPlane::create(design, b->point3D.lock(), design->referenceSystem().xy());
    std::string name = SketchDiagnosticsService::displayName(*distance);
    // b has no name yet, so it is left out of the label. The constraint from a to itself lists p1
    // once, and one without any named element gets no parentheses at all.
    EXPECT_EQ(model->naming().constraintDiagnosticLabel(*distance), name + " (p1)");
    EXPECT_EQ(model->naming().constraintDiagnosticLabel(*same), name + " (p1)");
    EXPECT_EQ(model->naming().constraintDiagnosticLabel(*onPlane), SketchDiagnosticsService::displayName(*onPlane));

    logger.setVariableName(b, "p2");
    EXPECT_EQ(model->naming().constraintDiagnosticLabel(*distance), name + " (p1, p2)");
    // The name was given to the 2D circle but is found through its 3D twin. The plane has no named
    // sketch element behind it, so its lookup comes back empty.
    EXPECT_EQ(model->naming().symbolName(*circle->circle3D), "c3");
    EXPECT_FALSE(model->naming().symbolName(*design->referenceSystem().xy()));
}

}  // namespace
