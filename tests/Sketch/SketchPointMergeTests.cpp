/*
 * Checks what merging one sketch point into another does, first through the model's edit calls and
 * then through the script command that names both points. A merge drops the source from its
 * plane's lists, moves line ends over to the target and lets both points share the same variables.
 * A logged merge also writes a cad.merge_points line with source and target, which the tests read
 * back from the logger. Fixed points change the outcome: the origin survives in either role, and
 * two points fixed at different places are refused. Solving may go on after an edit, so the first
 * fixture waits for it before its members are destroyed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Commands/CADCommand.hpp"
#include "Commands/CADCommandExecutor.hpp"
#include "Commands/CADCommandLogger.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Circle3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "ExecutorTestSupport.hpp"
#include "LogCapture.hpp"
#include "RecordingSketchModel.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/GeometryFactory.hpp"
#include "Sketch/SketchCounterparts3D.hpp"
#include "Sketch/Tools/SketchPointConstraints.hpp"
#include "Utilities/MainQueue.hpp"

using namespace brenmoor;

namespace {

// A document's sketch model outside any script: edits write their lines.
class PointMergeTest : public ::testing::Test {
protected:
    PointMergeTest() { model->planes().ensureOriginPointExists(); }
    // Members are destroyed only after this body, so a solve still running finishes while the
    // model and design exist.
    ~PointMergeTest() override { waitForSolve(); }

    std::shared_ptr<Design> design = Design::create();
    std::shared_ptr<SketchModel> model = makeSketchModel(design);
    // Bound from the model, so it must stay declared after it.
    CADCommandLogger& logger = *model->commandLogger();

    // Without a plane index the point goes to the active plane; with one, the plane is picked from
    // the stored sketches. The index is not checked, so it must be a valid one.
    std::shared_ptr<Point2D> point(const std::string& name, double x, double y, std::optional<int> plane = {}) {
        const auto& target = plane ? model->sketchStore().sketches()[static_cast<std::size_t>(*plane)] : model->plane();
        return model->geometryFactory().createPoint2D(x, y, target, name, plane);
    }
    std::shared_ptr<Line2D> line(const std::string& name, const std::shared_ptr<Point2D>& a,
                                 const std::shared_ptr<Point2D>& b) {
        return model->geometryFactory().createLine2D(a, b, model->plane(), name, std::nullopt);
    }
    // Looks for the same object in the published list of the active plane; a point on another
    // plane is therefore not held.
    bool holds(const std::shared_ptr<Point2D>& point) const {
        return std::find(model->points().begin(), model->points().end(), point) != model->points().end();
    }
    std::vector<std::string> mergeLines() const {
        std::vector<std::string> found;
        for (const auto& command : logger.commands()) {
            if (command.starts_with("cad.merge_points(")) found.push_back(command);
        }
        return found;
    }
    // Counts as fixed only if both x and y are. The point must have a living 3D twin, since the
    // pointer is not checked.
    bool isFixed(const Point2D& point) const {
        const auto twin = point.point3D.lock();
        return design->variables().isVariableFixed(twin->refX) && design->variables().isVariableFixed(twin->refY);
    }
    void waitForSolve() {
        // Runs the main queue while waiting, and reports a test failure if the model is still
        // computing after ten seconds.
        EXPECT_TRUE(MainQueue::runUntil([&] { return !model->isComputing(); }, std::chrono::seconds(10)));
    }
};

TEST_F(PointMergeTest, OverlappingPointsMergeLaterIntoEarlierWithinTheTolerance) {
    struct Case {
        const char* what;
        std::vector<double> xs;
        double tolerance;
        std::vector<std::string> lines;
    };
    // In the first case the points lie at 0, 1 and 2 with a tolerance of 2, so each of the three
    // pairs is close enough. Once m2 has gone into m0 the pair of m2 and m1 has nothing left to
    // merge, so two lines are written. The limit itself still counts: 3 apart merges, 3.000001
    // does not.
    const std::vector<Case> cases{
        {"three close points: (1→0), (2→0), (2→1) found, the third skipped",
         {0, 1, 2},
         2,
         {"cad.merge_points(m1, m0)", "cad.merge_points(m2, m0)"}},
        {"exactly the tolerance apart", {0, 3}, 3, {"cad.merge_points(m1, m0)"}},
        {"slightly farther apart", {0, 3.000001}, 3, {}},
        {"a view scale of 2: 1.5 units", {0, 1.5}, 3.0 / 2, {"cad.merge_points(m1, m0)"}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        std::vector<std::shared_ptr<Point2D>> points;
        for (std::size_t i = 0; i < testCase.xs.size(); ++i) {
            // The offset of 100 and 50 keeps the points well away from the origin, which would
            // otherwise be a merge partner too.
            points.push_back(point("m" + std::to_string(i), 100 + testCase.xs[i], 50));
        }
        LogCapture log;
        model->edits().autoMergeOverlappingPoints(testCase.tolerance);
        EXPECT_EQ(mergeLines(), testCase.lines);
        const auto merged = testCase.lines.size();
        // The message carries the number of merges and must be absent when there were none.
        EXPECT_EQ(log.contains("Auto-merged " + std::to_string(merged) + " overlapping point pairs"), merged > 0);
        for (std::size_t i = 1; i < points.size(); ++i) {
            EXPECT_EQ(holds(points[i]), merged == 0) << i;
            if (merged > 0) {
                EXPECT_TRUE(SketchPointConstraints::pointsRepresentSameGeometry(*points[i], *points[0]));
            }
        }
        waitForSolve();
        // The next case on an empty plane but the origin.
        for (const auto& p : points) {
            // The surviving point has to go because the next case starts at the same spot and
            // would merge with it. Clearing the script matters as well, since mergeLines() reads
            // every command logged so far.
            if (holds(p)) model->sketchStore().removePointFromStorage(p);
        }
        logger.reloadScriptCommands("");
    }
}

TEST_F(PointMergeTest, NothingMergesAutomaticallyDuringAScriptOrASuppressedEdit) {
    // The two points coincide, so only the script mode and the suppressed logging can keep them
    // apart.
    const auto a = point("a", 10, 10), b = point("b", 10, 10);
    model->replay().setExecutingScript(true);
    model->edits().autoMergeOverlappingPoints(3);
    model->replay().setExecutingScript(false);
    model->replay().withInternalLoggingSuppressed([&] { model->edits().autoMergeOverlappingPoints(3); });
    EXPECT_TRUE(holds(a) && holds(b));
    EXPECT_TRUE(mergeLines().empty());
}

TEST_F(PointMergeTest, AMergeRepointsTheLinesAndSharesTheTargetsVariables) {
    const auto a = point("a", 0, 5), b = point("b", 10, 5), c = point("c", 10.5, 5), d = point("d", 20, 7);
    const auto first = line("first", a, b), second = line("second", c, d);
    // An explicit merge takes no tolerance. c at 10.5 goes into b at 10, and the second line,
    // which began at c, now begins at b.
    ASSERT_TRUE(model->edits().mergePoints(c, b));
    EXPECT_EQ(second->point1, b);
    EXPECT_FALSE(holds(c));
    EXPECT_TRUE(SketchPointConstraints::pointsRepresentSameGeometry(*c, *b));
    EXPECT_EQ(c->p, b->p) << "the source is projected from the shared variables";
    EXPECT_EQ(mergeLines(), std::vector<std::string>{"cad.merge_points(c, b)"});
    EXPECT_EQ(model->sketchStore().sketchStorage(0)->points, model->points());
}

TEST_F(PointMergeTest, APointOfAnotherPlaneMergesOnlyWithoutALine) {
    const auto target = point("t", 0, 0);
    const auto other = point("o", 3, 4, 1);
    // The logged merge looks for the source among the active plane's points and refuses this one
    // from plane 1. The variant without logging accepts it and takes it out of plane 1's stored
    // list.
    EXPECT_FALSE(model->edits().mergePoints(other, target)) << "not in the published list";
    ASSERT_TRUE(model->edits().mergePointsWithoutLogging(other, target, model->plane()));
    EXPECT_TRUE(SketchPointConstraints::pointsRepresentSameGeometry(*other, *target));
    const auto& stored = model->sketchStore().sketchStorage(1)->points;
    EXPECT_EQ(std::find(stored.begin(), stored.end(), other), stored.end());
    EXPECT_TRUE(mergeLines().empty());
}

TEST_F(PointMergeTest, AMergeWhoseLineFailsChangesNothing) {
    point("named", 9, 9);
    // Points the script never named: the line cannot be written.
    auto a = Point2D::create(1, 1), b = Point2D::create(2, 2);
    for (const auto& p : {a, b}) {
        model->sketchStore().addPointToStorage(p);
        model->counterparts3D().ensurePointPinnedToActivePlane(p);
    }
    const auto line = Line2D::create(a, Point2D::create(5, 5));
    model->sketchStore().addLineToStorage(line);
    // The references and the script are saved beforehand, so the checks can show that a failed
    // merge leaves the variables, the line's end, both lists and the commands as they were.
    const auto refs = a->point3D.lock()->allRefs();
    const auto script = logger.commands();
    LogCapture log;
    EXPECT_FALSE(model->edits().mergePoints(a, b));
    EXPECT_TRUE(holds(a) && holds(b));
    EXPECT_EQ(line->point1, a);
    EXPECT_EQ(a->point3D.lock()->allRefs(), refs);
    EXPECT_EQ(logger.commands(), script);
    const auto messages = log.messages();
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                            [](const std::string& m) { return m.starts_with("While handling point merge: "); }));
    EXPECT_TRUE(logger.lastError().has_value());
}

TEST_F(PointMergeTest, TheFixedOriginSurvivesEitherOrder) {
    for (const bool originFirst : {true, false}) {
        SCOPED_TRACE(originFirst ? "origin as source" : "origin as target");
        const auto origin = model->naming().originPoint("origin_xy");
        ASSERT_TRUE(origin);
        // Both rounds use the same model, so each corner needs its own name.
        const auto corner = point(originFirst ? "c1" : "c2", 2, 3);
        const bool merged = originFirst ? model->edits().mergePoints(origin, corner)
                                        : model->edits().mergePoints(corner, origin);
        ASSERT_TRUE(merged);
        // With the origin as source the roles are in effect swapped: the corner is dropped either
        // way and moves from (2, 3) to (0, 0).
        EXPECT_TRUE(holds(origin));
        EXPECT_FALSE(holds(corner));
        EXPECT_TRUE(isFixed(*origin));
        EXPECT_EQ(origin->p, Point2(0, 0));
        EXPECT_EQ(corner->p, Point2(0, 0)) << "the corner reads the origin's variables";
        EXPECT_EQ(model->naming().originPoint("origin_xy"), origin);
    }
}

TEST_F(PointMergeTest, TwoFixedPointsAtDifferentPlacesAreNotMerged) {
    const auto origin = model->naming().originPoint("origin_xy");
    const auto pin = point("pin", 4, 0);
    // Fixing x alone is enough for the point to count as fixed. It sits at x = 4 and the origin at
    // 0, so no shared value could satisfy both.
    design->variables().fixVar(pin->point3D.lock()->refX);
    LogCapture log;
    EXPECT_FALSE(model->edits().mergePoints(pin, origin));
    EXPECT_TRUE(log.contains("Cannot merge two fixed points pin and origin_xy"));
    EXPECT_TRUE(holds(pin));
    EXPECT_TRUE(mergeLines().empty());
}

TEST_F(PointMergeTest, RemovingAnElementTakesOnlyItOutOfBothLists) {
    const auto a = point("a", 0, 0), b = point("b", 1, 0), c = point("c", 2, 0), d = point("d", 3, 0);
    const auto ab = line("ab", a, b), bc = line("bc", b, c), cd = line("cd", c, d);
    model->edits().removeElement(bc);
    // The middle line is removed, so the test also shows that its neighbours keep their order.
    EXPECT_EQ(model->lines(), (std::vector<std::shared_ptr<Line2D>>{ab, cd}));
    EXPECT_EQ(model->sketchStore().sketchStorage(0)->lines, model->lines());

    // A copy taken before the call, for comparison afterwards; removeElement leaves points alone.
    const auto points = model->points();
    model->edits().removeElement(a);
    EXPECT_EQ(model->points(), points) << "points leave through the storage operations";

    const auto circle = model->geometryFactory().createCircle2D(d, 2, model->plane(), "ring", std::nullopt);
    const auto twin = circle->circle3D;
    model->edits().removeElement(circle);
    EXPECT_TRUE(model->circles().empty());
    EXPECT_TRUE(model->sketchStore().sketchStorage(0)->circles.empty());
    EXPECT_TRUE(holds(d));
    // Only the sketch circle goes. Its 3D twin stays in the design and its center stays in the
    // sketch.
    EXPECT_TRUE(std::find(design->elements().begin(), design->elements().end(), twin) != design->elements().end());
}

// ---- The merge_points command ----

class MergePointsCommandTest : public ::testing::Test {
protected:
    // Points a and b coincide and c lies on the origin, so these merges do not have to move
    // anything. q is a 3D point, there to show that a known name of the wrong kind is refused.
    // Only the first entry of the list spells out the tuple type; the others take it from there.
    MergePointsCommandTest() {
        model->planes().ensureOriginPointExists();
        model->replay().setExecutingScript(true);
        for (const auto& [name, x, y] : {std::tuple{"a", 4.0, 0.0}, {"b", 4.0, 0.0}, {"c", 0.0, 0.0}}) {
            executor.execute(CADCommand::Point2D{name, x, y});
        }
        executor.execute(CADCommand::Point3D{"q", 1, 2, 3});
    }

    std::shared_ptr<Design> design = Design::create();
    std::shared_ptr<RecordingSketchModel> model = RecordingSketchModel::create(design);
    CADCommandExecutor executor{design, model};
    CADCommandContext& context = executor.context();
};

TEST_F(MergePointsCommandTest, AnOriginNameIsFoundInTheModelAndThenBound) {
    DebugLogging debug;
    LogCapture log;
    // An empty failure text means the command succeeded. The name origin_xy was not bound by any
    // command here, so it is taken from the model and then kept as a variable for later commands.
    EXPECT_EQ(commandFailure(executor, CADCommand::MergePoints{"c", "origin_xy"}), "");
    EXPECT_TRUE(log.contains("Found and registered origin point 'origin_xy' from sketch model"));
    EXPECT_TRUE(log.contains("Successfully merged points c -> origin_xy"));
    EXPECT_EQ(context.variable<Point2D>("origin_xy"), model->naming().originPoint("origin_xy"));
    log.clear();
    EXPECT_EQ(commandFailure(executor, CADCommand::MergePoints{"a", "b"}), "");
    EXPECT_TRUE(log.contains("Initial lookup - target 'b': found"));
    EXPECT_TRUE(SketchPointConstraints::pointsRepresentSameGeometry(
        *context.variable<Point2D>("a"), *context.variable<Point2D>("b")));
}

TEST_F(MergePointsCommandTest, NamesThatAreNoSketchPointsFail) {
    struct Case {
        std::string source, target, error, logLine;
    };
    // Three ways to miss: a name bound to a 3D point, a name that differs from the origin's only
    // in letter case, and names nobody bound. The error always gives both names, while the log
    // line tells which of the two was missing.
    const std::vector<Case> cases{
        {"q", "a", "Invalid reference: Cannot find 2D points q or a",
         "Merge points failed - source 'q': ❌ missing, target 'a': ✅ found"},
        {"a", "origin_XY", "Invalid reference: Cannot find 2D points a or origin_XY",
         "Merge points failed - source 'a': ✅ found, target 'origin_XY': ❌ missing"},
        {"x", "y", "Invalid reference: Cannot find 2D points x or y",
         "Merge points failed - source 'x': ❌ missing, target 'y': ❌ missing"},
    };
    for (const auto& testCase : cases) {
        LogCapture log;
        EXPECT_EQ(commandFailure(executor, CADCommand::MergePoints{testCase.source, testCase.target}), testCase.error);
        EXPECT_TRUE(log.contains(testCase.logLine)) << testCase.logLine;
    }
}

TEST_F(MergePointsCommandTest, ADeclinedMergeFailsAndKeepsTheOriginBinding) {
    // Fixes a at x = 4, which cannot agree with the fixed origin at 0, so the model declines the
    // merge.
    design->variables().fixVar(context.variable<Point2D>("a")->point3D.lock()->refX);
    // Dropping the variable makes the command look the origin up in the model again. The binding
    // made by that lookup remains although the merge then fails.
    context.removeVariable("origin_xy");
    EXPECT_EQ(commandFailure(executor, CADCommand::MergePoints{"a", "origin_xy"}),
              "Execution failed: Failed to merge points a and origin_xy");
    EXPECT_EQ(context.variable<Point2D>("origin_xy"), model->naming().originPoint("origin_xy"));
    // A point cannot be merged into itself; this is reported like any other declined merge.
    EXPECT_EQ(commandFailure(executor, CADCommand::MergePoints{"a", "a"}),
              "Execution failed: Failed to merge points a and a");
}

}  // namespace
