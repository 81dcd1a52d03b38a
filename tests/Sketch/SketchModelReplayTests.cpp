/*
 * Checks how the model behaves while a script is replayed, how it is reset, and how elements made
 * by scripts are added. Script mode suspends the logger and turns area detection into a debt that
 * is paid when the mode ends. finishScriptReplay belongs inside that mode: it reloads a plane and
 * settles which command lines remain, and setScriptExecutionMode(false) then runs the owed pass.
 * Outside the mode, adding an element also writes its definition line, and an element that cannot
 * be written is taken out again.
 */
#include <gtest/gtest.h>

#include "ChangeCount.hpp"

#include "Commands/CADCommandLogger.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Circle3D.hpp"
#include "Design/Elements/Line3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "LogCapture.hpp"
#include "RecordingSketchModel.hpp"
#include "Sketch/AreaDetection/Area2DAdapter.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/GeometryFactory.hpp"
#include "Sketch/SketchCounterparts3D.hpp"
#include "SketchListEdits.hpp"
#include "SketchTestSupport.hpp"
#include "Utilities/MainQueue.hpp"

using namespace brenmoor;

namespace {

// Compares addresses without reading the element. A null pointer, such as one from an expired weak
// reference, therefore gives false just like an element that was removed.
bool inDesign(const Design& design, const Element3D* element) {
    for (const auto& e : design.elements()) {
        if (e.get() == element) return true;
    }
    return false;
}

class SketchModelReplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Work already queued, for instance by building the model, is run before the counter is
        // connected, so it cannot show up in a test's counts.
        MainQueue::drain();
        model->planeContentsReplaced.connect([this] { ++invalidations; });
    }

    std::shared_ptr<Design> design = Design::create();
    std::shared_ptr<RecordingSketchModel> model = RecordingSketchModel::create(design);
    CADCommandLogger& logger() { return *model->commandLogger(); }
    int invalidations = 0;

    // A point with its 3D twin on the active plane, stored there.
    std::shared_ptr<Point2D> pinnedPoint(double x, double y) {
        auto point = Point2D::create(x, y);
        // The 3D twin is made before the point is stored. No name is given, so tests that depend
        // on one set it themselves.
        model->counterparts3D().ensurePointPinnedToActivePlane(point);
        model->sketchStore().addPointToStorage(point);
        return point;
    }
    // Gives the line its 3D twin but does not store it, so the test itself decides when
    // addScriptLine does.
    std::shared_ptr<Line2D> lineWithTwin(const std::shared_ptr<Point2D>& a, const std::shared_ptr<Point2D>& b) {
        auto line = Line2D::create(a, b);
        line->convert2Dto3D(design, model->plane(), model->frame().sketch2world);
        return line;
    }
};

// ---- Script mode ----

TEST_F(SketchModelReplayTest, ModeSwitchesWithNothingOwedChangeOnlyTheFlags) {
    ChangeCount changes(model->didChange);
    model->replay().setScriptExecutionMode(true);
    EXPECT_TRUE(model->replay().isExecutingScript());
    EXPECT_TRUE(model->replay().isReplayingScript());
    EXPECT_TRUE(logger().isSuspended());
    EXPECT_TRUE(model->isBusy());
    EXPECT_EQ(changes.emitted(), 1);

    // Nothing changed in the design, so leaving costs no detection pass and no reload. The change
    // count also stays at the single emission from entering.
    model->replay().setScriptExecutionMode(false);
    EXPECT_FALSE(model->replay().isExecutingScript());
    EXPECT_FALSE(model->replay().isReplayingScript());
    EXPECT_FALSE(logger().isSuspended());
    EXPECT_EQ(model->fullDetections, 0);
    EXPECT_EQ(invalidations, 0);
    EXPECT_EQ(changes.emitted(), 1);
}

TEST_F(SketchModelReplayTest, ADesignChangeInScriptModeSyncsOnceWhenTheModeEnds) {
    model->replay().setScriptExecutionMode(true);
    Point3D::create(design, 1, 2, 3);
    design->announceValueChanges();
    // Runs whatever the announcement queued, so the flag is read after the model has had its
    // chance to react.
    MainQueue::drain();
    EXPECT_TRUE(model->replay().needsSyncAfterScriptExecution());
    EXPECT_EQ(model->fullDetections, 0);

    // Leaving the mode pays the debt with one detection pass and one reload, and clears the flag.
    model->replay().setScriptExecutionMode(false);
    EXPECT_FALSE(model->replay().needsSyncAfterScriptExecution());
    EXPECT_EQ(model->fullDetections, 1);
    EXPECT_EQ(invalidations, 1);
    // Nothing is owed any more, so leaving a second time runs no further pass.
    model->replay().setScriptExecutionMode(false);
    EXPECT_EQ(model->fullDetections, 1);
}

TEST_F(SketchModelReplayTest, FinishingAReplayOnTheActivePlaneReloadsItAndDefersDetection) {
    model->replay().setScriptExecutionMode(true);
    auto replayed = Point2D::create(4, 5);
    // The point is put in storage and not in the published lists. Finishing must load from
    // storage; saving the published lists first would overwrite the point with an empty list.
    editStoredLists(
        *model, 0, [&](SketchPlaneStorage& lists) { lists.points.push_back(replayed); });  // as a full pass leaves it
    // appendCommand adds its line although script mode has suspended the logger.
    logger().appendCommand("kept = 1");
    // Drops earlier requests, so that those recorded below come from finishing the replay.
    model->areaRefreshes.clear();
    const int switchesBefore = invalidations;

    // The second argument is false, so the existing lines stay and the script text does not
    // replace them. The test below passes true and gets the text's lines instead.
    model->replay().finishScriptReplay(0, false, "p1 = cad.point2d(0, 0)");
    EXPECT_EQ(model->currentSketchIndex(), 0);
    EXPECT_EQ(invalidations, switchesBefore);  // no plane switch
    EXPECT_EQ(model->points(), std::vector<std::shared_ptr<Point2D>>{replayed});
    EXPECT_EQ(logger().commands(), std::vector<std::string>{"kept = 1"});
    // Every detection asked for was only owed.
    EXPECT_FALSE(model->areaRefreshes.empty());
    // The number of requests is left open. The expected vector takes its length from the actual
    // one, so just the values are checked.
    EXPECT_EQ(model->areaRefreshes, std::vector<bool>(model->areaRefreshes.size(), false));
    EXPECT_TRUE(model->replay().needsSyncAfterScriptExecution());

    const int passes = model->fullDetections;
    model->replay().setScriptExecutionMode(false);
    EXPECT_EQ(model->fullDetections, passes + 1);
    EXPECT_FALSE(model->replay().needsSyncAfterScriptExecution());
}

TEST_F(SketchModelReplayTest, FinishingAReplayReturnsToThePlaneActiveBefore) {
    model->planes().setCurrentSketchIndex(2);
    model->replay().setScriptExecutionMode(true);
    // Plane 2 is active and the first argument asks for plane 1, so finishing has to switch.
    model->replay().finishScriptReplay(1, true, "p1 = cad.point2d(0, 0)\np2 = cad.point2d(1, 0)");
    EXPECT_EQ(model->currentSketchIndex(), 1);
    EXPECT_EQ(model->plane(), design->referenceSystem().yz());
    EXPECT_EQ(logger().commands(), (std::vector<std::string>{"p1 = cad.point2d(0, 0)", "p2 = cad.point2d(1, 0)"}));
    // Later edits continue the script's numbering.
    EXPECT_EQ(logger().symbolRegistry().nextVariableId, 3);
}

TEST_F(SketchModelReplayTest, AFullReplayDetectsEveryPlaneOnceWhenScriptModeEnds) {
    // Has to come before script mode is turned on, because clearing everything also ends that
    // mode.
    model->replay().clearAllGeometry();
    model->replay().setScriptExecutionMode(true);
    model->planes().ensureOriginPointExists();
    auto& factory = model->geometryFactory();
    for (int index : {0, 1}) {
        // Draws the same rectangle on planes 0 and 1. The index is passed explicitly because the
        // model does not switch planes in between.
        const auto& plane = design->referenceSystem().list()[static_cast<std::size_t>(index)];
        std::vector<std::shared_ptr<Point2D>> corners;
        for (auto [x, y] : {std::pair{1.0, 1.0}, {3.0, 1.0}, {3.0, 2.0}, {1.0, 2.0}}) {
            corners.push_back(factory.createPoint2D(x, y, plane, std::nullopt, index));
        }
        // The remainder closes the loop: for i = 3 the line runs from corner 3 back to corner 0.
        // Without it there would be no enclosed area.
        for (int i = 0; i < 4; ++i) factory.createLine2D(corners[i], corners[(i + 1) % 4], plane, std::nullopt, index);
    }
    model->replay().finishScriptReplay(0, true, "");
    // Script mode is still on, so both planes have their lines but no areas yet.
    EXPECT_TRUE(model->areas().empty());
    EXPECT_TRUE(model->sketchStore().allSketchStorage()[1].areas.empty());

    const int passes = model->fullDetections;
    model->replay().setScriptExecutionMode(false);
    // One pass serves both planes. The rectangle spans x from 1 to 3 and y from 1 to 2, which
    // gives the area 2 × 1 = 2, and plane 2 has nothing to detect.
    EXPECT_EQ(model->fullDetections, passes + 1);
    ASSERT_EQ(model->areas().size(), 1u);
    EXPECT_NEAR(model->areas()[0]->area(), 2, 1e-9);
    EXPECT_EQ(model->sketchStore().allSketchStorage()[0].areas, model->areas());
    EXPECT_EQ(model->sketchStore().allSketchStorage()[1].areas.size(), 1u);
    EXPECT_TRUE(model->sketchStore().allSketchStorage()[2].areas.empty());
}

// ---- Reset ----

TEST_F(SketchModelReplayTest, ClearingGeometryLeavesTheStandardPlanesEmpty) {
    // The added plane is made active because the reset removes it, which forces the model back to
    // plane 0.
    const int custom = model->planes().addSketchPlane(makePlane(design, {0, 0, 5}, {0, 0, 1}), "Top");
    model->planes().setCurrentSketchIndex(custom);
    auto a = pinnedPoint(1, 1);
    int cleared = 0;
    model->geometryCleared.connect([&] { ++cleared; });
    model->sketchStore().setDimensionLabelOffset({1, 2}, "d1");
    // A high number makes the restart visible: after the reset the next point is called p1, so the
    // old names are forgotten.
    logger().setVariableName(a, "p7");
    logger().appendCommand("p7 = cad.point2d(1, 1)");

    model->replay().clearGeometryOnly();
    EXPECT_EQ(model->currentSketchIndex(), 0);
    EXPECT_EQ(model->plane(), design->referenceSystem().xy());
    EXPECT_EQ(model->sketchStore().allSketchStorage().size(), 3u);
    EXPECT_EQ(model->sketchStore().sketchNames(), (std::vector<std::string>{"XY", "YZ", "ZX"}));
    EXPECT_TRUE(model->points().empty() && model->areas().empty());
    EXPECT_EQ(cleared, 1) << "editors are told to drop what they hold";
    EXPECT_TRUE(model->sketchStore().dimensionLabelOffsets().empty());
    // The twin has to leave the design along with the 2D point. If it has already been destroyed,
    // lock() gives null and the check holds as well.
    EXPECT_FALSE(inDesign(*design, a->point3D.lock().get()));
    EXPECT_EQ(logger().variableName(Point2D::create(0, 0), "p"), "p1");
    // The recorded line survives, since this reset drops geometry and names but not the script
    // text.
    EXPECT_EQ(logger().commands(), std::vector<std::string>{"p7 = cad.point2d(1, 1)"});
}

TEST_F(SketchModelReplayTest, AStandardActivePlaneStaysActiveThroughAReset) {
    // Index 2 is a standard plane and still exists after the reset, so there is no reason to fall
    // back to 0.
    model->planes().setCurrentSketchIndex(2);
    model->replay().clearGeometryOnly();
    EXPECT_EQ(model->currentSketchIndex(), 2);
    EXPECT_EQ(model->plane(), design->referenceSystem().zx());
}

TEST_F(SketchModelReplayTest, ClearingEverythingDropsTheLinesAndLeavesScriptModeButNotTheSuspension) {
    model->replay().setScriptExecutionMode(true);
    logger().appendCommand("p1 = cad.point2d(0, 0)");
    model->replay().clearAllGeometry();
    EXPECT_TRUE(logger().commands().empty());
    EXPECT_FALSE(model->replay().isExecutingScript());
    EXPECT_FALSE(model->replay().isReplayingScript());
    // Clearing ends the mode but does not resume the logger, so a caller who wants recording back
    // has to lift the suspension separately.
    EXPECT_TRUE(logger().isSuspended());
}

// ---- Script-created elements ----

TEST_F(SketchModelReplayTest, InScriptModeAnAddWritesNothing) {
    model->replay().setScriptExecutionMode(true);
    auto circle = Circle2D::create(pinnedPoint(0, 0), 2);
    EXPECT_TRUE(model->sketchStore().addScriptCircle(circle));
    EXPECT_EQ(model->circles(), std::vector<std::shared_ptr<Circle2D>>{circle});
    EXPECT_TRUE(logger().commands().empty());

    // Script mode is left first, so that the second add is kept silent by the suppression alone.
    model->replay().setScriptExecutionMode(false);
    model->replay().withInternalLoggingSuppressed(
        [&] { EXPECT_TRUE(model->sketchStore().addScriptCircle(Circle2D::create(circle->center, 3))); });
    EXPECT_TRUE(logger().commands().empty());
}

TEST_F(SketchModelReplayTest, AnInteractiveAddWritesTheDefinitionLine) {
    auto a = pinnedPoint(0, 0);
    auto b = pinnedPoint(3, 4);
    auto line = lineWithTwin(a, b);
    EXPECT_TRUE(model->sketchStore().addScriptLine(line));
    EXPECT_EQ(model->lines(), std::vector<std::shared_ptr<Line2D>>{line});
    ASSERT_FALSE(logger().commands().empty());
    // The definition of the line comes last, after anything its end points needed.
    EXPECT_NE(logger().commands().back().find("= cad.line2d("), std::string::npos);
    EXPECT_FALSE(logger().lastError());
}

TEST_F(SketchModelReplayTest, ALineThatCannotBeWrittenIsTakenBack) {
    auto a = pinnedPoint(0, 0);
    auto b = pinnedPoint(3, 4);
    logger().setVariableName(a, "p1");
    // Both ends now share the name p1 although they lie at (0, 0) and (3, 4). A written line would
    // run from p1 to p1, so the logger refuses it.
    logger().setVariableName(b, "p1");
    auto line = lineWithTwin(a, b);
    // Holding the twin keeps its address valid after removal, so the search in the design below
    // compares against a live object.
    auto twin = line->line3D.lock();
    ASSERT_TRUE(twin);
    LogCapture log;

    // The line is first added and then fails to be written, so it has to disappear from the
    // published list, the storage and the design alike.
    EXPECT_FALSE(model->sketchStore().addScriptLine(line));
    EXPECT_TRUE(model->lines().empty());
    EXPECT_TRUE(model->sketchStore().allSketchStorage()[0].lines.empty());
    EXPECT_FALSE(inDesign(*design, twin.get()));
    // The end points were there before the line, so taking the line back must leave them and their
    // twins in place.
    EXPECT_EQ(model->points(), (std::vector<std::shared_ptr<Point2D>>{a, b}));
    EXPECT_TRUE(inDesign(*design, a->point3D.lock().get()));
    ASSERT_TRUE(logger().lastError());
    // The failure is remembered as well as returned: the logger keeps the error and notes that the
    // script no longer covers every edit.
    EXPECT_TRUE(logger().hasUnrecordedEdits());
    const std::string description =
        "Command logging error: Cannot log line with merged endpoints (both resolve to 'p1').";
    EXPECT_EQ(logger().lastError()->description(), description);
    EXPECT_TRUE(log.contains(description));
    EXPECT_TRUE(log.contains("While handling line creation: " + description));
}

TEST_F(SketchModelReplayTest, AddsGoToTheRequestedPlane) {
    model->replay().setScriptExecutionMode(true);
    auto a = Point2D::create(0, 0);
    auto b = Point2D::create(1, 0);
    auto onActive = Line2D::create(a, b);
    auto onOther = Line2D::create(a, b);
    EXPECT_TRUE(model->sketchStore().addScriptLine(onActive));
    // Given an index, the line goes to the storage of that plane, and the published lists still
    // show just the first line. Without an index the active plane is used.
    EXPECT_TRUE(model->sketchStore().addScriptLine(onOther, 2));
    EXPECT_EQ(model->lines(), std::vector<std::shared_ptr<Line2D>>{onActive});
    EXPECT_EQ(model->sketchStore().allSketchStorage()[2].lines, std::vector<std::shared_ptr<Line2D>>{onOther});
}

TEST_F(SketchModelReplayTest, TheFactoryMakesArcsThatAreNamedAndDetected) {
    auto center = pinnedPoint(0, 0);
    auto start = pinnedPoint(2, 0);
    auto end = pinnedPoint(0, 2);
    // Making the points may already have asked for refreshes, so they are cleared to leave the one
    // caused by the arc.
    model->areaRefreshes.clear();
    auto arc = model->geometryFactory().createArc2D(center, start, end, false, model->plane());
    ASSERT_TRUE(arc);
    EXPECT_EQ(model->arcs(), std::vector<std::shared_ptr<Arc2D>>{arc});
    ASSERT_TRUE(arc->arc3D);
    EXPECT_TRUE(inDesign(*design, arc->arc3D.get()));
    auto name = logger().existingVariableName(arc);
    ASSERT_TRUE(name);
    // Looks for the prefix at position 0 only, so this holds just when the generated name starts
    // with "a".
    EXPECT_EQ(name->rfind("a", 0), 0u);
    EXPECT_NE(logger().commands().back().find(*name + " = cad.arc2d("), std::string::npos);
    EXPECT_EQ(model->areaRefreshes, std::vector<bool>{false});
    EXPECT_EQ(model->mergeRequests, 1);

    model->replay().setScriptExecutionMode(true);
    // The explicit index decides where the arc is stored, even though the plane passed in is still
    // the active one. The given name is registered while the logger is suspended.
    auto named = model->geometryFactory().createArc2D(center, end, start, true, model->plane(), "a9", 1);
    EXPECT_EQ(model->sketchStore().allSketchStorage()[1].arcs, std::vector<std::shared_ptr<Arc2D>>{named});
    EXPECT_EQ(logger().existingVariableName(named), "a9");
}

}  // namespace
