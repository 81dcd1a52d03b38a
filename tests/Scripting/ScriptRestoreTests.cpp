/*
 * Runs command scripts that fail after the model was cleared and checks what the executor leaves
 * behind: the model, the error text, the log and the logger's lines. Each test drives a
 * RestoreSession, usually with a good run first, because the text of that run is what a restore
 * replays. The outcomes covered are a restore that works, one that is stopped, one that fails, and
 * failures that start none. Plain command scripts come first; the Python fixture then covers a
 * syntax error and a good script that can no longer run. Log messages tell the outcomes apart, so
 * the tests drain the capture before the run they judge.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Commands/CADCommandExecutor.hpp"
#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADCommandSerializer.hpp"
#include "Commands/CADScriptExecutor.hpp"
#include "Design/Design.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "LogCapture.hpp"
#include "PythonRunFixture.hpp"
#include "ScriptRunLoop.hpp"
#include "Sketch/SketchModel.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/MainQueue.hpp"

using namespace brenmoor;

namespace {

// The two suffixes are appended to lastError() only; lastRuntimeError() keeps the bare message.
// The tests compare whole strings, so these must match the executor's wording to the character.
const std::string kRestoredSuffix = " — the model was restored to the last successful run; fix the script and re-run.";
const std::string kRestoreFailedSuffix = " — automatic restore of the previous state also failed.";
// Log messages rather than error text: seeing this one is how a test knows that a restore began.
const std::string kRestoring = "Run failed after geometry was cleared — restoring the last successful state.";
const std::string kRestoreFailed = "Restore of the last successful state failed as well.";

// A document, compared by what a user sees of its model.
struct RestoreSession {
    // The design, coordinator and sketch model come from their member initializers, so they exist
    // by the time this body creates the executor from them. The default empty lookup serves
    // sessions that run only plain commands.
    explicit RestoreSession(PythonTranslationStep::ResourceFolderLookup python = {}) {
        design->meshQuality = MeshQuality::preview;
        executor = CADScriptExecutor::create(design, sketchModel, coordinator, nullptr, std::move(python));
    }
    bool run(const std::string& text, bool python = false) { return runSucceeds(*executor, text, true, python); }

    // Body names with their triangle counts, then every script name.
    std::vector<std::string> model() const {
        // A body without a mesh counts as zero triangles, so a restore that brought back the body
        // but not its mesh would differ from the reference.
        std::vector<std::string> seen;
        for (const auto& body : design->bodies().allBodies())
            seen.push_back(body->name() + ":" + std::to_string(body->mesh() ? body->mesh()->triangleCount() : 0));
        std::vector<std::string> names;
        for (const auto& [name, value] : executor->executor().context().variableValues()) names.push_back(name);
        // Sorting takes the context's own order out of the comparison. Bodies are left unsorted,
        // so their order in the design does count.
        std::sort(names.begin(), names.end());
        seen.insert(seen.end(), names.begin(), names.end());
        return seen;
    }
    std::vector<std::string> loggerLines() const { return sketchModel->commandLogger()->commands(); }

    std::shared_ptr<Design> design = Design::create();
    std::shared_ptr<BodyMeshGenerationCoordinator> coordinator = BodyMeshGenerationCoordinator::create("test.mesh");
    std::shared_ptr<SketchModel> sketchModel = SketchModel::create(design, nullptr, coordinator);
    std::shared_ptr<CADScriptExecutor> executor;
};

// The lines of a script as a document's logger holds them.
std::vector<std::string> loggedLinesOf(const std::string& text) {
    // Nothing is run here. The text passes through a fresh document's logger, so the expected
    // lines get the same treatment as those of the session under test instead of being compared as
    // raw text.
    RestoreSession loaded;
    loaded.sketchModel->commandLogger()->reloadScriptCommands(text);
    return loaded.loggerLines();
}

// A final newline adds no empty last line, so kTriangle gives exactly seven entries.
std::vector<std::string> restoreLinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

const std::string kTriangle = "with_sketch(xy)\n"
                              "p1 = point2d(0, 0)\n"
                              "p2 = point2d(10, 0)\n"
                              "p3 = point2d(10, 6)\n"
                              "l1 = line2d(p1, p2)\n"
                              "l2 = line2d(p2, p3)\n"
                              "l3 = line2d(p3, p1)\n";
const std::string kGoodBody = "b1 = extrude(xy, region=region(loop=[l1, l2, l3]), distance=5)\n";
// No script defines 'nowhere', so this line fails only after the sketch lines before it have run
// and changed the model.
const std::string kNoAxis = "r = revolve(xy, region=region(loop=[l1, l2, l3]), axis=nowhere, angle=90)\n";

class ScriptRestoreTest : public ::testing::Test {
protected:
    // The level override is process-wide state that outlives a fixture, so TearDown has to clear
    // it again.
    void SetUp() override { AppLogSettings::setOverride(AppLogLevel::info); }
    void TearDown() override { AppLogSettings::setOverride(std::nullopt); }
    LogCapture log;
};

}  // namespace

// A good run, then one that fails after the model was cleared: the model is
// the good run's again, the error says so, and the failing script stays.
TEST_F(ScriptRestoreTest, AFailureAfterTheModelWasClearedBringsBackTheLastGoodModel) {
    const std::string good = kTriangle + kGoodBody;
    struct Case {
        const char* label;
        std::string failing;
        std::string error;
    } cases[] = {
        {"a replay failing on a missing axis", kTriangle + kNoAxis,
         "Validation error: Script line 8: Axis line 'nowhere' not found"},
        {"an added body failing, escalated to a replay", good + kNoAxis,
         "Validation error: Script line 9: Axis line 'nowhere' not found"},
    };
    // This session sees only the good run, so its model is the expected result with no failure or
    // restore behind it.
    RestoreSession reference;
    ASSERT_TRUE(reference.run(good));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        RestoreSession session;
        ASSERT_TRUE(session.run(good));
        // take() also empties the capture, so the log checks below see only the failing run.
        log.take(AppLogCategory::script);
        EXPECT_FALSE(session.run(c.failing));
        EXPECT_EQ(session.executor->lastError(), std::optional<std::string>(c.error + kRestoredSuffix));
        ASSERT_TRUE(session.executor->lastRuntimeError());
        EXPECT_EQ(session.executor->lastRuntimeError()->description(), c.error);
        EXPECT_TRUE(log.contains(kRestoring));
        EXPECT_FALSE(log.contains(kRestoreFailed));
        EXPECT_EQ(session.model(), reference.model());
        // The model comes from the good script while the logger holds the failing one: the restore
        // must not put its own lines in place of the text the user has to fix.
        EXPECT_EQ(session.loggerLines(), loggedLinesOf(c.failing));
        EXPECT_FALSE(session.executor->isExecutingScript());
        EXPECT_FALSE(session.executor->isRestoringLastGoodScript());
        ASSERT_TRUE(session.executor->lastGoodScript());
        EXPECT_EQ(session.executor->lastGoodScript()->script, good);
        EXPECT_TRUE(session.executor->lastSuccessfulRun()) << "the restore pass is the new baseline";
    }
}

TEST_F(ScriptRestoreTest, AFirstRunThatFailsKeepsItsPartialModel) {
    RestoreSession session;
    EXPECT_FALSE(session.run(kTriangle + kNoAxis));
    EXPECT_EQ(session.executor->lastError(),
              std::optional<std::string>("Validation error: Script line 8: Axis line 'nowhere' not found"));
    EXPECT_FALSE(log.contains(kRestoring));
    EXPECT_NE(session.executor->executor().context().resolveElement3D("l3"), nullptr) << "the partial model stays";
    EXPECT_EQ(session.loggerLines(), loggedLinesOf(kTriangle + kNoAxis));
}

// A stop is not a failed restore: neither suffix is added, and the good script is kept for the
// next failure.
TEST_F(ScriptRestoreTest, AStopDuringTheRestoreLeavesThePlainErrorAndTheLastGoodScript) {
    const std::string good = kTriangle + kGoodBody;
    RestoreSession session;
    ASSERT_TRUE(session.run(good));
    bool stopped = false;
    // The observer acts only on a change made during the restore. It posts the stop instead of
    // calling it, so the stop does not run inside the design's own notification, and setting the
    // flag first keeps later changes from posting another.
    session.design->willChange.connect([&] {
        if (stopped || !session.executor->isRestoringLastGoodScript()) return;
        stopped = true;
        MainQueue::post([&session] { session.executor->stopExecution(); });
    });
    EXPECT_FALSE(session.run(kTriangle + kNoAxis));
    EXPECT_TRUE(stopped);
    EXPECT_EQ(session.executor->lastError(),
              std::optional<std::string>("Validation error: Script line 8: Axis line 'nowhere' not found"));
    EXPECT_TRUE(log.contains("Script execution stopped by user."));
    EXPECT_FALSE(log.contains(kRestoreFailed));
    ASSERT_TRUE(session.executor->lastGoodScript());
    EXPECT_EQ(session.executor->lastGoodScript()->script, good);
    EXPECT_FALSE(session.executor->isRestoringLastGoodScript());
    EXPECT_FALSE(session.executor->isExecutingScript());

    // The next failure restores again.
    log.take(AppLogCategory::script);
    // The flag is still true, so the observer stays quiet and this restore runs to its end.
    EXPECT_FALSE(session.run(kTriangle + kNoAxis));
    EXPECT_TRUE(log.contains(kRestoring));
    EXPECT_TRUE(session.executor->lastError()->ends_with(kRestoredSuffix));
}

namespace {

class ScriptRestorePythonTest : public PythonRunTest {
protected:
    void SetUp() override {
        PythonRunTest::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be checked here
        // before going on.
        if (IsSkipped()) return;
        AppLogSettings::setOverride(AppLogLevel::info);
        session.design->setWorkingDirectory(work_);
    }
    void TearDown() override {
        AppLogSettings::setOverride(std::nullopt);
        PythonRunTest::TearDown();
    }
    // The command text as a Python script prints it.
    static std::string printing(const std::string& commands) {
        std::string script;
        for (const auto& line : restoreLinesOf(commands))
            script += "print(" + CADCommandSerializer::pythonStringLiteral(line) + ")\n";
        return script;
    }

    // Built with the fixture, before SetUp runs, which is why the working directory is set there
    // and not here.
    RestoreSession session{[] { return std::optional(modules()); }};
    LogCapture log;
};

}  // namespace

TEST_F(ScriptRestorePythonTest, ASyntaxErrorTouchesNothingAndRestoresNothing) {
    ASSERT_TRUE(session.run(printing(kTriangle + kGoodBody), true)) << session.executor->lastError().value_or("");
    const auto model = session.model();
    log.take(AppLogCategory::script);
    // The closing parenthesis is missing, so Python rejects the script before it prints a command
    // and the model is never cleared.
    EXPECT_FALSE(session.run("print('with_sketch(xy)'\n", true));
    ASSERT_TRUE(session.executor->lastError());
    EXPECT_TRUE(session.executor->lastError()->starts_with("Execution error: ")) << *session.executor->lastError();
    EXPECT_FALSE(session.executor->lastError()->ends_with(kRestoredSuffix));
    EXPECT_FALSE(log.contains(kRestoring));
    EXPECT_EQ(session.model(), model);
}

// The restore runs the kept script text again, so it depends on what that script imports. Removing
// the module between the two runs makes the restore itself fail.
TEST_F(ScriptRestorePythonTest, WhenTheGoodScriptNoLongerRunsTheRestoreFailsAndIsNotTriedAgain) {
    {
        // The block closes the stream, so the module is fully written before Python imports it.
        std::ofstream module(work_ / "restoredims.py");
        module << "DEPTH = 5\n";
    }
    // With DEPTH at 5 the last print gives the same command as kGoodBody.
    const std::string good = "import restoredims\n" + printing(kTriangle) +
                             "print('b1 = extrude(xy, region=region(loop=[l1, l2, l3]), distance=%d)' % "
                             "restoredims.DEPTH)\n";
    ASSERT_TRUE(session.run(good, true)) << session.executor->lastError().value_or("");
    std::filesystem::remove(work_ / "restoredims.py");
    log.take(AppLogCategory::script);

    const std::string failing = printing(kTriangle + kNoAxis);
    EXPECT_FALSE(session.run(failing, true));
    const std::string error = "Validation error: Script line 8: Axis line 'nowhere' not found";
    EXPECT_EQ(session.executor->lastError(), std::optional<std::string>(error + kRestoreFailedSuffix));
    EXPECT_EQ(session.executor->lastRuntimeError()->description(), error);
    const auto messages = log.take(AppLogCategory::script);
    // A missing message yields messages.size(), so both positions are checked against the size
    // first; otherwise an absent kRestoreFailed would still pass as coming after kRestoring.
    const auto at = [&](const std::string& message) {
        return std::find(messages.begin(), messages.end(), message) - messages.begin();
    };
    ASSERT_LT(at(kRestoring), static_cast<long>(messages.size()));
    ASSERT_LT(at(kRestoreFailed), static_cast<long>(messages.size()));
    EXPECT_LT(at(kRestoring), at(kRestoreFailed));
    // A failed restore drops the baseline, so the next failure has nothing to replay and reports
    // its plain error.
    EXPECT_FALSE(session.executor->lastGoodScript());
    EXPECT_FALSE(session.executor->lastSuccessfulRun());

    EXPECT_FALSE(session.run(failing, true));
    EXPECT_EQ(session.executor->lastError(), std::optional<std::string>(error));
    EXPECT_FALSE(log.contains(kRestoring));
}
