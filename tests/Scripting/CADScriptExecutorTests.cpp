/*
 * Feeds command text, wire records and Python scripts to a CADScriptExecutor and checks what each
 * run leaves behind: resolvable names, the published error, the remembered good script and the
 * log. The log serves as the trace of control, so many tests compare the order of its lines
 * instead of the steps themselves. One fixture runs on a bare design, a second adds a sketch model
 * and its command logger, and a third puts a Python child in front. Stops, second requests and
 * change notices travel through the main queue, so a test posts to it during a run and drains it
 * before reading late effects.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Commands/CADCommandExecutor.hpp"
#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADDimensionVariableBook.hpp"
#include "Commands/CADScriptExecutor.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "LogCapture.hpp"
#include "PythonRunFixture.hpp"
#include "ScriptRunLoop.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/SketchModel.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/MainQueue.hpp"

using namespace brenmoor;
namespace fs = std::filesystem;

namespace {

// A search from the end that may start no later than index 0 can match at the very front only, so
// the rest of the text is not scanned. An empty prefix matches any text.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// The messages that start with one of the prefixes, each reduced to the
// prefix it starts with, in log order.
std::vector<std::string> stepsOf(const std::vector<std::string>& messages, const std::vector<std::string>& prefixes) {
    std::vector<std::string> steps;
    for (const auto& message : messages) {
        for (const auto& prefix : prefixes) {
            if (startsWith(message, prefix)) {
                steps.push_back(prefix);
                // A message yields one step at most, and the first matching prefix in the list
                // wins. A prefix that begins with another one therefore has to be listed ahead of
                // it.
                break;
            }
        }
    }
    return steps;
}

// Unlike stepsOf this keeps the whole message, so callers can still read the counts and times
// behind the prefix.
std::vector<std::string> withPrefix(const std::vector<std::string>& messages, const std::string& prefix) {
    std::vector<std::string> found;
    std::copy_if(messages.begin(), messages.end(), std::back_inserter(found),
                 [&](const std::string& m) { return startsWith(m, prefix); });
    return found;
}

// A design and its script executor, debug lines logged and captured.
class ScriptExecutorTest : public ::testing::Test {
protected:
    // The level override is static and outlives the fixture object, so TearDown has to clear it or
    // later tests would log at debug level too.
    void SetUp() override { AppLogSettings::setOverride(AppLogLevel::debug); }
    void TearDown() override { AppLogSettings::setOverride(std::nullopt); }

    // True also comes back for a run the user stopped, so a test that needs a completed run must
    // look at lastSuccessfulRun as well.
    bool run(const std::string& commandText) { return runSucceeds(*executor, commandText); }
    bool resolves(const std::string& name) { return executor->executor().context().resolveElement3D(name) != nullptr; }

    // Has to stay above the executor: members are initialised in declaration order, and the
    // executor's initialiser reads the design.
    std::shared_ptr<Design> design = Design::create();
    // The empty second argument is the place of the sketch model; ScriptExecutorSketchTest passes
    // a real one there.
    std::shared_ptr<CADScriptExecutor> executor =
        CADScriptExecutor::create(design, {}, BodyMeshGenerationCoordinator::create("test.mesh"));
    LogCapture log;
};

// Six commands that define five names. The parse count, the call counts and the logger's symbol
// count in the tests below all rest on this text, so a line added here changes them.
const std::string kPoints = "with_sketch(xy)\n"
                            "a = point2d(0, 0)\n"
                            "b = point2d(4, 0)\n"
                            "c = point2d(4, 3)\n"
                            "ab = line2d(a, b)\n"
                            "bc = line2d(b, c)\n";

}  // namespace

TEST_F(ScriptExecutorTest, CommandTextIsReplayedWithTimingLinesAndRemembered) {
    // An empty script is a valid run of zero commands, not an error, and it becomes the baseline
    // the next run is compared with.
    EXPECT_TRUE(run(""));
    const auto first = log.take(AppLogCategory::script);
    // The Python and per-operation prefixes are searched for but missing from the expected list.
    // That proves command text starts no subprocess and that a run without commands logs no
    // operation totals.
    EXPECT_EQ(stepsOf(first, {"Executing script...", "[PROFILE] python subprocess: ", "[PROFILE] parse (0 cmds): ",
                              "[PROFILE] validate: ", "Execution plan: full replay (no prior successful run)",
                              "[PROFILE]   replay command loop: ", "[PROFILE]     op ",
                              "[PROFILE] executeFullReplay TOTAL: ", "Script executed successfully.",
                              "[PROFILE] finalizeGeometryAndMesh TOTAL: "}),
              (std::vector<std::string>{"Executing script...", "[PROFILE] parse (0 cmds): ", "[PROFILE] validate: ",
                                        "Execution plan: full replay (no prior successful run)",
                                        "[PROFILE]   replay command loop: ", "[PROFILE] executeFullReplay TOTAL: ",
                                        "Script executed successfully.", "[PROFILE] finalizeGeometryAndMesh TOTAL: "}));
    const auto loop = withPrefix(first, "[PROFILE]   replay command loop: ");
    ASSERT_EQ(loop.size(), 1u);
    EXPECT_TRUE(loop[0].ends_with("ms over 0 cmds")) << loop[0];
    EXPECT_FALSE(executor->isExecutingScript());
    EXPECT_FALSE(executor->lastError());
    ASSERT_TRUE(executor->lastSuccessfulRun());
    EXPECT_TRUE(executor->lastSuccessfulRun()->commands.empty());

    EXPECT_TRUE(run(kPoints));
    const auto second = log.take(AppLogCategory::script);
    // The plan is compared with the empty run above, so the first new command, with_sketch,
    // already forces a full replay. Exactly one plan line is found because taking the first run's
    // lines removed them from the capture.
    EXPECT_EQ(withPrefix(second, "Execution plan: "),
              std::vector<std::string>{
                  "Execution plan: full replay (changed non-body or component-scoped command withSketch '—')"});
    // The first 24 characters end right after the bracketed count, which cuts off the measured
    // time that differs from run to run.
    EXPECT_EQ(withPrefix(second, "[PROFILE] parse ").at(0).substr(0, 24), "[PROFILE] parse (6 cmds)");
    ASSERT_TRUE(executor->lastGoodScript());
    EXPECT_EQ(executor->lastGoodScript()->script, kPoints);
    // The flag is remembered along with the text because the text alone does not tell which route
    // it took; the Python test below expects true here.
    EXPECT_FALSE(executor->lastGoodScript()->translateThroughPython);
    EXPECT_EQ(executor->lastSuccessfulRun()->commands.size(), 6u);
    for (const char* name : {"a", "b", "c", "ab", "bc"}) EXPECT_TRUE(resolves(name)) << name;
    // The script defines none of these three names; the run itself binds the base planes.
    for (const char* name : {"xy", "yz", "zx"}) {
        EXPECT_NE(executor->executor().context().variable<Plane3D>(name), nullptr) << name;
    }
}

TEST_F(ScriptExecutorTest, OperationTotalsComeSlowestFirstWithTheirCallCounts) {
    // The added command gives a fourth kind of operation, so seven commands fold into four totals:
    // 1 + 3 + 2 + 1 calls.
    ASSERT_TRUE(run(kPoints + "ensure_convergence()\n"));
    const auto ops = withPrefix(log.take(AppLogCategory::script), "[PROFILE]     op ");
    std::vector<std::string> names;
    std::vector<double> totals;
    for (const auto& line : ops) {
        const std::string rest = line.substr(std::string("[PROFILE]     op ").size());
        const auto colon = rest.find(": ");
        // Joins what stands before the colon to what starts at " over ", which drops the time
        // between them: a line2D entry becomes "line2D over 2 calls" however long it took.
        names.push_back(rest.substr(0, colon) + rest.substr(rest.find(" over ")));
        totals.push_back(std::stod(rest.substr(colon + 2)));
    }
    // Only the names are sorted, since their log order depends on timing. The totals stay in log
    // order, otherwise the check on them would prove nothing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"ensureConvergence over 1 calls", "line2D over 2 calls",
                                               "point2D over 3 calls", "withSketch over 1 calls"}));
    // Walking backwards must give ascending values, which means descending in the log. Equal
    // totals pass, so two operations with the same printed time do no harm.
    EXPECT_TRUE(std::is_sorted(totals.rbegin(), totals.rend())) << "slowest first";
}

TEST_F(ScriptExecutorTest, FailuresArePublishedAsTheRunsErrorAndKeepTheLastGoodScript) {
    // Without a good run first there would be no remembered script to keep and no model to
    // restore.
    ASSERT_TRUE(run(kPoints));
    struct Case {
        const char* label;
        std::string text;
        CADRuntimeError::Kind kind;
        // Left empty when the wording is not compared, as for the parse failure; its kind and the
        // published text are still checked.
        std::string error;
        // Failed after the model was cleared: the good run's model is back.
        bool restored = false;
    };
    // The cases share one executor and run in this order. The first two fail before the model is
    // cleared and leave no lastSuccessfulRun, yet the third still restores the model, so a restore
    // cannot depend on that baseline being present when the failing run starts.
    const std::vector<Case> cases{
        {"a sketch entered before it is declared", "with_sketch(top)\ntop = plane(xy)\n",
         CADRuntimeError::Kind::validation,
         "Validation error: Script line 1: Unknown sketch context 'top'. Planes are xy, yz and zx; there are no "
         "sketch planes."},
        {"a parse failure", "p = point2d(0\n", CADRuntimeError::Kind::parse, ""},
        {"an instance, from a record without a line",
         "BMCAD1 {\"op\":\"instance\",\"name\":\"i\",\"args\":{\"0\":\"bracket\"}}\n",
         CADRuntimeError::Kind::validation, "Validation error: Instance 'i' references unknown component 'bracket'.",
         true},
        {"a mate names its script line",
         "BMCAD1 {\"op\":\"mate\",\"args\":{\"instance\":\"i\",\"anchor\":\"a\",\"target\":\"p\"},\"line\":9}\n",
         CADRuntimeError::Kind::validation, "Validation error: Script line 9: Mate references unknown instance 'i'.",
         true},
        {"a handler's failure names the user's line", "with_sketch(xy)\na = point2d(0, 0)\nl = line2d(a, nowhere)\n",
         CADRuntimeError::Kind::validation, "Validation error: Script line 3: Cannot find 2D points a or nowhere",
         true},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(run(c.text)) << c.label;
        ASSERT_TRUE(executor->lastRuntimeError()) << c.label;
        EXPECT_EQ(executor->lastRuntimeError()->kind(), c.kind) << c.label;
        ASSERT_TRUE(executor->lastError()) << c.label;
        const std::string description = executor->lastRuntimeError()->description();
        // The restore hint is added to the published text alone. The runtime error keeps the bare
        // description, which is why the two are compared separately.
        EXPECT_EQ(*executor->lastError(),
                  description + (c.restored ? " — the model was restored to the last successful run; fix the script "
                                              "and re-run."
                                            : ""))
            << c.label;
        if (!c.error.empty()) {
            EXPECT_EQ(description, c.error) << c.label;
        }
        EXPECT_FALSE(executor->isExecutingScript()) << c.label;
        // A restore replays the good script and so sets a new baseline. A failure that came before
        // the clearing leaves none, and the next run has nothing to compare itself with.
        EXPECT_EQ(executor->lastSuccessfulRun().has_value(), c.restored) << "the restore's run is the baseline";
        EXPECT_EQ(executor->lastGoodScript()->script, kPoints) << c.label;
        EXPECT_TRUE(log.contains(description)) << c.label;
        if (c.restored) {
            EXPECT_TRUE(resolves("ab")) << c.label;
        }
    }
    // A good run clears both forms of the error; leaving either would show a stale failure beside
    // a working model.
    EXPECT_TRUE(run(""));
    EXPECT_FALSE(executor->lastError());
    EXPECT_FALSE(executor->lastRuntimeError());
}

// A later run sees only the names its own script defines: one that refers to
// a name an earlier script defined fails as it fails on a fresh executor.
TEST_F(ScriptExecutorTest, ANameTheScriptNoLongerDefinesDoesNotResolve) {
    const std::string withoutA = "with_sketch(xy)\nb = point2d(4, 0)\nab = line2d(a, b)\n";
    // An executor on its own design supplies the reference error, so the test compares two real
    // messages and does not fix their wording.
    const auto fresh = CADScriptExecutor::create(Design::create(), {}, BodyMeshGenerationCoordinator::create("t.mesh"));
    ASSERT_FALSE(runSucceeds(*fresh, withoutA));
    ASSERT_TRUE(fresh->lastRuntimeError());

    ASSERT_TRUE(run(kPoints));
    // This script defines no names at all, so anything that still resolved afterwards could only
    // be left over from kPoints.
    ASSERT_TRUE(run("with_sketch(yz)\n"));
    EXPECT_FALSE(resolves("a")) << "a full replay forgets the names of the run before";
    EXPECT_FALSE(run(withoutA));
    ASSERT_TRUE(executor->lastRuntimeError());
    EXPECT_EQ(executor->lastRuntimeError()->description(), fresh->lastRuntimeError()->description());

    // Geometry before any with_sketch goes to xy, as in a first run, whatever
    // sketch the previous script ended in.
    ASSERT_TRUE(run("with_sketch(yz)\nq = point(0, 0, 0)\n"));
    // No with_sketch here on purpose: the run before ended in yz, and a current sketch carried
    // over from it would receive this point.
    ASSERT_TRUE(run("c = point2d(0, 2)\n"));
    const auto c = executor->executor().context().resolveElement3D("c");
    ASSERT_TRUE(c);
    const auto* point = dynamic_cast<const Point3D*>(c.get());
    ASSERT_TRUE(point);
    // The coordinates tell the two sketches apart: (0, 2) lies at (0, 2, 0) when drawn on xy but
    // at (0, 0, 2) when drawn on yz.
    EXPECT_DOUBLE_EQ(point->y(), 2.0);
    EXPECT_DOUBLE_EQ(point->z(), 0.0);
}

TEST_F(ScriptExecutorTest, AComponentBlockThatIsNeverInstancedRunsInTheMainDesign) {
    // The names inside the block resolve without an instance, and the body export refers to a name
    // the script never defines without failing the run.
    ASSERT_TRUE(run("component_begin(name=\"bracket\", label=\"Bracket\")\n"
                    "with_sketch(xy)\n"
                    "hole = point2d(1, 1)\n"
                    "component_export_point(\"pin\", hole)\n"
                    "component_end()\n"
                    "component_export(body=\"nothing\")\n"
                    "after = point2d(2, 2)\n"))
        << executor->lastError().value_or("");
    EXPECT_TRUE(resolves("hole"));
    EXPECT_TRUE(resolves("after"));
}

TEST_F(ScriptExecutorTest, AStopBetweenTwoCommandsLeavesTheRestUnexecutedAndPublishesNoError) {
    // The design announces many changes during a run. The flag lets only the first one post a
    // stop, so the log holds a single stop request.
    bool stopped = false;
    design->willChange.connect([&] {
        if (stopped) return;
        stopped = true;
        // Posted instead of called, so the stop is handled when the run gives the queue its turn
        // and not in the middle of the command that is changing the design. That is why p1 is
        // complete and p2 never starts.
        MainQueue::post([this] { executor->stopExecution(); });
    });
    EXPECT_TRUE(run("p1 = point(0, 0, 0)\np2 = point(1, 0, 0)\np3 = point(2, 0, 0)\n"));
    EXPECT_TRUE(resolves("p1"));
    EXPECT_FALSE(resolves("p2"));
    EXPECT_FALSE(resolves("p3"));
    EXPECT_FALSE(executor->lastError());
    // The run reported success to its caller, but a partly executed script must not become the
    // baseline for later runs.
    EXPECT_FALSE(executor->lastSuccessfulRun());
    EXPECT_FALSE(executor->isExecutingScript());
    const auto messages = log.take(AppLogCategory::script);
    // The success message is in the search list only to show that a stopped run does not log it.
    EXPECT_EQ(stepsOf(messages, {"Stopping script execution...", "Script execution stopped by user.",
                                 "Script executed successfully."}),
              (std::vector<std::string>{"Stopping script execution...", "Script execution stopped by user."}));

    // Idle: nothing happens and nothing is logged.
    executor->stopExecution();
    EXPECT_TRUE(log.take(AppLogCategory::script).empty());
    // The stop leaves no lasting state: the same executor accepts and completes the next run.
    EXPECT_TRUE(run(""));
}

TEST_F(ScriptExecutorTest, PublishedPropertiesAnnounceTheirChanges) {
    std::vector<bool> executingSeen;
    // The observer records the value it reads at the moment of the announcement, which shows
    // whether it was called before or after the property changed.
    executor->didChange.connect([&] { executingSeen.push_back(executor->isExecutingScript()); });
    ASSERT_TRUE(run(""));
    // The last announcement may still be waiting in the queue when the run returns, and without
    // this the final false would be missing.
    MainQueue::drain();
    // Announced after the turn that made the change: observers read the new
    // values, the run in progress between its steps and the idle executor at
    // its end.
    ASSERT_GE(executingSeen.size(), 2u);
    // Only the first and last values are fixed. How many announcements come between them is left
    // open, hence the lower bound above.
    EXPECT_TRUE(executingSeen.front());
    EXPECT_FALSE(executingSeen.back());
}

TEST_F(ScriptExecutorTest, ScriptsStartedFromTheQueueRunThereAndReleaseTheirTask) {
    // The call only queues the run and returns. The task exists from here until the run has ended,
    // while the executing flag is still false.
    executor->executeScript("", true);
    ASSERT_TRUE(executor->scriptExecutionTask());
    EXPECT_FALSE(executor->isExecutingScript()) << "the run starts from the main queue";
    // No Python in a test that does not set one up: the run fails, but it ran.
    MainQueue::drain();
    EXPECT_FALSE(executor->scriptExecutionTask());
    EXPECT_TRUE(log.contains("Executing script..."));

    // A run posted for an executor that is gone does nothing.
    executor->executeScript("", true);
    // Drops the test's reference while the run is still queued. The drain then meets a posted run
    // without its executor, and the test passes by getting through it.
    executor.reset();
    MainQueue::drain();
}

// ---- Into a document's sketch model -----------------------------------------

namespace {

// Repeats the base fixture's setup with a sketch model attached, so runs also drive the model's
// replay state and its command logger.
class ScriptExecutorSketchTest : public ScriptExecutorTest {
protected:
    void SetUp() override {
        ScriptExecutorTest::SetUp();
        // Replaces the executor the base class built. It cannot be done earlier, because the model
        // does not exist yet while the base class members are initialised.
        executor = CADScriptExecutor::create(design, model, coordinator);
    }

    // One coordinator is shared by the executor and the model, and it is declared first because
    // the model's initialiser needs it.
    std::shared_ptr<BodyMeshGenerationCoordinator> coordinator = BodyMeshGenerationCoordinator::create("test.mesh");
    std::shared_ptr<SketchModel> model = SketchModel::create(design, nullptr, coordinator);
};

}  // namespace

TEST_F(ScriptExecutorSketchTest, AnEmptyReplayBindsThePlanesAndTheirOriginsAndLeavesScriptMode) {
    // Raised before the run so that the later check shows the run clearing it; a flag that was
    // never set would pass for nothing.
    model->commandLogger()->flagUnrecordedEdits("edited by hand");
    ASSERT_TRUE(run("")) << executor->lastError().value_or("");
    auto& context = executor->executor().context();
    for (const char* name : {"origin_xy", "origin_yz", "origin_zx"}) {
        const auto origin = context.variable<Point2D>(name);
        ASSERT_NE(origin, nullptr) << name;
        EXPECT_EQ(origin->p, Eigen::Vector2d(0, 0)) << name;
    }
    for (const char* name : {"xy", "yz", "zx"}) EXPECT_NE(context.variable<Plane3D>(name), nullptr) << name;
    // Both replay flags and the logger's suspension hold only during a run. If one stayed on,
    // later edits by hand would be treated as part of a script.
    EXPECT_FALSE(model->replay().isReplayingScript());
    EXPECT_FALSE(model->replay().isExecutingScript());
    EXPECT_FALSE(model->commandLogger()->isSuspended());
    EXPECT_FALSE(model->commandLogger()->hasUnrecordedEdits()) << "a good run makes the script the truth again";
    const auto messages = log.take(AppLogCategory::script);
    // No commands means no operation totals, while the sketch model's own finishing step still
    // runs, and runs once for all planes together.
    EXPECT_EQ(withPrefix(messages, "[PROFILE]     op "), std::vector<std::string>{});
    EXPECT_EQ(withPrefix(messages, "[PROFILE]   finishScriptReplay (+area detect all planes): ").size(), 1u);
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Script executed successfully."), messages.end());
}

TEST_F(ScriptExecutorSketchTest, TheLoggerTakesTheScriptsLinesAndAFailedRunLeavesScriptMode) {
    ASSERT_TRUE(run(kPoints)) << executor->lastError().value_or("");
    const auto& lines = model->commandLogger()->commands();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "ab = line2d(a, b)"), lines.end())
        << "the script's lines are the logger's again";

    // The failure comes from the third command, when the replay is already under way, so leaving
    // script mode must happen on the error path too.
    EXPECT_FALSE(run("with_sketch(xy)\na = point2d(0, 0)\nl = line2d(a, nowhere)\n"));
    EXPECT_FALSE(model->replay().isReplayingScript());
    EXPECT_FALSE(model->commandLogger()->isSuspended());
}

TEST_F(ScriptExecutorSketchTest, AFullReplayHandsTheScriptsNamesToTheLogger) {
    // The variable is held apart from the geometry: its reference is looked up among the dimension
    // variables, and it is not counted in the symbol map.
    ASSERT_TRUE(run(kPoints + "w = variable(5, fixed=false)\n")) << executor->lastError().value_or("");
    const auto& logger = *model->commandLogger();
    EXPECT_EQ(
        logger.dimensionVariables().dimensionVariableRef("w"), executor->executor().context().scalarVariable("w")->ref);
    // Five script names and three origins make 8. The synced count below is higher because it
    // counts some twice: xy holds 6 elements, yz and zx one origin each, the 6 of the current
    // plane xy come again, and w adds one, so 6 + 1 + 1 + 6 + 1 = 15.
    EXPECT_EQ(logger.symbolRegistry().variableMap.size(), 8u) << "a, b, c, ab, bc and the three origins";
    // Each plane's stored elements, the current plane's published ones again,
    // and w.
    EXPECT_TRUE(log.contains("Synced 15 script variables to command logger"));
}

// A sketch converts back from 3D only within ±10,000 mm and warns about each
// point beyond: a run reads every plane back once, the change notices it
// leaves behind for the model included.
namespace {

// One point lies in range and three beyond it: east by its first coordinate, south by half a
// millimetre on the negative side, and far on another plane.
const std::string kFarPoints = "with_sketch(xy)\n"
                               "near = point2d(3, 4)\n"
                               "east = point2d(20000, 5)\n"
                               "south = point2d(7, -10000.5)\n"
                               "with_sketch(yz)\n"
                               "far = point2d(1, 30000)\n";

// Reads the messages without taking them, so the capture can be examined again and is emptied only
// by an explicit clear or take.
std::vector<std::string> farPointWarnings(const LogCapture& log) {
    return withPrefix(log.messages(), "Invalid 2D conversion for point");
}

}  // namespace

TEST_F(ScriptExecutorSketchTest, ARunWarnsAboutEachFarPointOnce) {
    ASSERT_TRUE(run(kFarPoints)) << executor->lastError().value_or("");
    // Everything the run posted: its change notices and the model's publishing.
    MainQueue::drain();
    EXPECT_FALSE(model->replay().isExecutingScript());
    // Exact equality covers both directions: a second read-back would repeat lines, and a skipped
    // plane would lose one. The yz point (1, 30000) appears as (0, 1, 30000) because that sketch's
    // axes run along y and z.
    EXPECT_EQ(
        farPointWarnings(log), (std::vector<std::string>{
                                   "Invalid 2D conversion for point - 3D: (20000.0, 5.0, 0.0) -> 2D: (20000.0, 5.0)",
                                   "Invalid 2D conversion for point - 3D: (7.0, -10000.5, 0.0) -> 2D: (7.0, -10000.5)",
                                   "Invalid 2D conversion for point - 3D: (0.0, 1.0, 30000.0) -> 2D: (1.0, 30000.0)",
                               }));
    auto& context = executor->executor().context();
    // The warning does not change the point: east keeps its 20000 instead of being clamped to the
    // range.
    EXPECT_EQ(context.variable<Point2D>("near")->p, Eigen::Vector2d(3, 4));
    EXPECT_EQ(context.variable<Point2D>("east")->p, Eigen::Vector2d(20000, 5));
}

// After a run, a change notice reads the sketches back when a value they
// read changed, and only then.
TEST_F(ScriptExecutorSketchTest, AChangeAfterARunIsReadBackAndANoticeWithoutOneReadsNothing) {
    ASSERT_TRUE(run(kFarPoints)) << executor->lastError().value_or("");
    // Clears the run's own notices out of the queue, or the first case would be blamed for their
    // read-back.
    MainQueue::drain();
    auto& context = executor->executor().context();
    const auto near = context.variable<Point2D>("near");
    const auto east = context.variable<Point2D>("east");
    // A sketch point refers to its 3D point weakly. The locked pointers keep both alive while the
    // cases move them.
    const auto nearTwin = near->point3D.lock();
    const auto eastTwin = east->point3D.lock();
    ASSERT_TRUE(nearTwin && eastTwin);

    struct Case {
        const char* what;
        std::function<void()> change;
        Eigen::Vector2d nearAfter;
        Eigen::Vector2d eastAfter;
        bool readsBack;
    };
    // The cases build on each other: the third leaves near at (3, 9), which the fourth expects
    // unchanged. Writing 3 over 3 counts as no change.
    const std::vector<Case> cases = {
        {"nothing changed", [] {}, {3, 4}, {20000, 5}, false},
        {"a value written again as it was", [&] { nearTwin->setX(3); }, {3, 4}, {20000, 5}, false},
        {"a near point moved", [&] { nearTwin->setY(9); }, {3, 9}, {20000, 5}, true},
        {"a far point moved into range", [&] { eastTwin->setX(50); }, {3, 9}, {50, 5}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        // The write happens under the state lock and is announced after the lock is released. The
        // sketch point follows only once the queue has delivered that notice, so the drain must
        // come before the checks.
        design->withStateLock(c.change);
        design->announceValueChanges();
        MainQueue::drain();
        EXPECT_EQ(near->p, c.nearAfter);
        EXPECT_EQ(east->p, c.eastAfter);
        // A read-back converts the far points left again; none without one.
        EXPECT_EQ(!farPointWarnings(log).empty(), c.readsBack);
    }
}

// ---- Through Python ------------------------------------------------------

namespace {

// Runs scripts through a real interpreter. It stands on the Python fixture, not on
// ScriptExecutorTest, and so sets up the log level and executor itself.
class ScriptExecutorPythonTest : public PythonRunTest {
protected:
    void SetUp() override {
        PythonRunTest::SetUp();
        // A skip in the base SetUp returns from that function only, so this one has to stop by
        // itself.
        if (IsSkipped()) return;
        AppLogSettings::setOverride(AppLogLevel::debug);
        // The sleeper script opens its files by relative name, so the child's working directory
        // decides where they appear.
        design->setWorkingDirectory(work_);
    }
    void TearDown() override {
        AppLogSettings::setOverride(std::nullopt);
        PythonRunTest::TearDown();
    }

    std::shared_ptr<Design> design = Design::create();
    // The modules are handed over as a callable, because this initialiser runs before SetUp does.
    std::shared_ptr<CADScriptExecutor> executor =
        CADScriptExecutor::create(design, {}, BodyMeshGenerationCoordinator::create("test.mesh"), nullptr,
                                  [] { return std::optional(modules()); });
    LogCapture log;
};

// Tells the test it has begun, then waits; ends at signal 15. The number
// of each signal that comes is written to "signals" by the interpreter's
// own handler as the signal arrives: a handler of the script's, run later,
// could be beaten by the signal 9 that follows the grace on a loaded machine.
const std::string kSleeper = "import os, signal, sys, time\n"
                             "def ended(*_):\n"
                             "    sys.exit(0)\n"
                             "signal.signal(signal.SIGTERM, ended)\n"
                             "signal.set_wakeup_fd(os.open('signals', os.O_WRONLY | os.O_CREAT | os.O_NONBLOCK))\n"
                             "open('started', 'w').close()\n"
                             "time.sleep(SECONDS)\n";

std::string sleeper(const char* seconds) {
    // Works on a copy, so each call finds the placeholder again. The 7 is its length:
    // sleeper("0.3") ends with time.sleep(0.3).
    std::string script = kSleeper;
    script.replace(script.find("SECONDS"), 7, seconds);
    return script;
}

}  // namespace

TEST_F(ScriptExecutorPythonTest, ATranslatedRunLogsEveryStepInOrderAndRemembersThePythonText) {
    const std::string script = "from brenmoorcad import *\n"
                               "cad = ZurizireVEZ()\n"
                               "cad.with_sketch('xy')\n"
                               "a = cad.point2d(0, 0)\n";
    ASSERT_TRUE(runSucceeds(*executor, script, true, true)) << executor->lastError().value_or("");
    // The subprocess line has to come before the parse line, since what gets parsed is the command
    // text the child produced.
    EXPECT_EQ(
        stepsOf(log.take(AppLogCategory::script),
                {"Executing script...", "[PROFILE] python subprocess: ", "[PROFILE] parse (",
                 "[PROFILE] validate: ", "Execution plan: full replay (no prior successful run)",
                 "[PROFILE] executeFullReplay TOTAL: ", "[PROFILE] finalizeGeometryAndMesh TOTAL: "}),
        (std::vector<std::string>{"Executing script...", "[PROFILE] python subprocess: ", "[PROFILE] parse (",
                                  "[PROFILE] validate: ", "Execution plan: full replay (no prior successful run)",
                                  "[PROFILE] executeFullReplay TOTAL: ", "[PROFILE] finalizeGeometryAndMesh TOTAL: "}));
    EXPECT_NE(executor->executor().context().resolveElement3D("a"), nullptr);
    ASSERT_TRUE(executor->lastGoodScript());
    EXPECT_EQ(executor->lastGoodScript()->script, script) << "the Python text, never the command text";
    EXPECT_TRUE(executor->lastGoodScript()->translateThroughPython);

    // An exception in the script ends the run before any command exists. It is reported as an
    // execution error carrying Python's traceback, and the remembered script stays.
    EXPECT_FALSE(runSucceeds(*executor, "raise ValueError('no')\n", true, true));
    ASSERT_TRUE(executor->lastError());
    EXPECT_TRUE(startsWith(*executor->lastError(), "Execution error: Traceback")) << *executor->lastError();
    EXPECT_EQ(executor->lastGoodScript()->script, script);
}

TEST_F(ScriptExecutorPythonTest, ASecondRequestIsRefusedWithoutSpoilingTheRunningOne) {
    // Starts as true so that false can only have come from the refused request's callback.
    bool secondResult = true;
    // Posted before the sleeper starts, so the queue reaches it while that run is waiting for its
    // child.
    MainQueue::post(
        [&] { executor->execute("", true, false, [&](const ScriptRunEnd& end) { secondResult = end.succeeded; }); });
    EXPECT_TRUE(runSucceeds(*executor, sleeper("0.3"), true, true));
    EXPECT_FALSE(secondResult);
    // The refusal publishes its error although the running script goes on to succeed, and that
    // success does not clear it.
    EXPECT_EQ(
        executor->lastError(),
        std::optional<std::string>("Execution error: Script execution already in progress; ignoring new request."));
    ASSERT_TRUE(executor->lastRuntimeError());
    EXPECT_EQ(executor->lastRuntimeError()->kind(), CADRuntimeError::Kind::execution);
    std::size_t warnings = 0;
    for (const auto& entry : log.entries()) warnings += entry.level == AppLogLevel::warning ? 1 : 0;
    EXPECT_EQ(warnings, 1u);
    EXPECT_TRUE(log.contains("Script execution already in progress; ignoring new request."));
    EXPECT_TRUE(log.contains("Script executed successfully."));
    EXPECT_TRUE(executor->lastSuccessfulRun()) << "the running run still counts as good";
}

TEST_F(ScriptExecutorPythonTest, AStopEndsThisRunsPythonChildAndReportsNoError) {
    // Both flags are shared between the stopper thread and the test, so they are atomic.
    std::atomic<bool> ended{false};
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        // The child creates this file after installing its signal handler, so a stop sent from
        // here on meets the handler. The second argument ends the wait if the run finishes without
        // the file ever appearing.
        if (!waitForFile("started", [&] { return ended.load(); })) return;
        stopped = true;
        // The executor is used from the main queue only, so this thread posts the stop and does
        // not call it.
        MainQueue::post([this] { executor->stopExecution(); });
    });
    EXPECT_TRUE(runSucceeds(*executor, sleeper("30"), true, true));
    // Must be set before the join, or a child that never started would leave the stopper waiting.
    ended = true;
    stopper.join();
    ASSERT_TRUE(stopped) << "the child never started";
    // A stop may repeat signal 15 while the child is still there.
    const std::string signals = fileText("signals");
    EXPECT_FALSE(signals.empty()) << "the child's group got signal 15";
    // The file holds one byte per signal, so two arrivals give two bytes of value 15. Comparing
    // with a string of the same length accepts repeats but no other number.
    EXPECT_EQ(signals, std::string(signals.size(), char(SIGTERM))) << "and no other signal it handles";
    EXPECT_FALSE(executor->lastError());
    EXPECT_FALSE(executor->lastSuccessfulRun());
    EXPECT_FALSE(executor->isExecutingScript());
    // The plan line is looked for to show it is absent: a stop during the Python stage ends the
    // run before any command is planned.
    EXPECT_EQ(stepsOf(log.take(AppLogCategory::script),
                      {"Stopping script execution...", "Script execution stopped by user.", "Execution plan: "}),
              (std::vector<std::string>{"Stopping script execution...", "Script execution stopped by user."}));
}
