/*
 * Checks the script panel's model: how its text and the command logger's stay the same, how runs
 * and their errors are shown, and how imported modules become read-only tabs. Edits and logger
 * changes reach the other side through the main queue, so tests drain it before they compare. One
 * fixture has a logger alone and a temporary folder for modules; the other has a real document
 * session that runs scripts. The parsing of failed lines needs neither and is tested on plain
 * strings.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADScriptExecutor.hpp"
#include "Design/Design.hpp"
#include "Document/DocumentSession.hpp"
#include "ScriptRunLoop.hpp"
#include "TempFolderTest.hpp"
#include "Utilities/MainQueue.hpp"
#include "Window/ScriptPanelModel.hpp"
#include "Window/WindowDocumentSession.hpp"

using namespace brenmoor;
namespace fs = std::filesystem;

namespace {

// Binary mode writes the bytes as given, which the unreadable-file test needs. The stream is a
// temporary, so the file is closed and complete when the function returns.
void writeModuleFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A panel over a logger alone (no executor), its modules looked up in the test's folder.
class ScriptPanelImportsTest : public TempFolderTest {
protected:
    // The executor is null and the folder is the test's own, so imports are looked up among the
    // files a test writes there.
    void SetUp() override {
        TempFolderTest::SetUp();
        panel_ = std::make_unique<ScriptPanelModel>(logger_, nullptr, folder_, std::nullopt);
        panel_->appear();
    }
    // The panel goes first; work it left in the main queue is then run while the test folder still
    // exists.
    void TearDown() override {
        panel_.reset();
        MainQueue::drain();
        TempFolderTest::TearDown();
    }
    // Stands for typing in the editor. Without the drain the logger and the module list would
    // still show the text from before.
    void type(std::string text) {
        panel_->setEditableScript(std::move(text));
        MainQueue::drain();
    }
    ScriptPanelModel::EditorTab moduleTab(std::string name) { return {std::move(name)}; }

    std::shared_ptr<CADCommandLogger> logger_ = CADCommandLogger::create();
    std::unique_ptr<ScriptPanelModel> panel_;
};

// A panel over a real document session: logger, executor and design.
class ScriptPanelRunTest : public TempFolderTest {
protected:
    // The session gets the Python package folder from the source tree, so scripts run against the
    // code being built.
    void SetUp() override {
        TempFolderTest::SetUp();
        session_ = WindowDocumentSession::create(WindowDocumentSession::newDocumentText(), std::nullopt,
                                                 [] { return fs::path(BRENMOOR_SOURCE_DIR) / "python"; });
        auto& document = session_->documentSession();
        // The panel shares the session's logger and executor, so a test can act on either side and
        // watch the other. It has no folder to look up modules in.
        panel_ = std::make_unique<ScriptPanelModel>(
            document.commandLogger(), document.scriptExecutor(), std::nullopt, std::nullopt);
        panel_->appear();
        MainQueue::drain();
    }
    // The panel is released before the session whose logger and executor it uses, and the queue is
    // drained once both are gone.
    void TearDown() override {
        panel_.reset();
        session_.reset();
        MainQueue::drain();
        TempFolderTest::TearDown();
    }
    CADCommandLogger& logger() { return *session_->documentSession().commandLogger(); }
    CADScriptExecutor& executor() { return *session_->scriptExecutor(); }
    void type(std::string text) {
        panel_->setEditableScript(std::move(text));
        MainQueue::drain();
    }
    // Serves the main queue while it waits, as the end of a run is reported through it. It gives
    // up after 30 seconds and returns false, so a hanging run fails its test.
    bool runEnds() {
        return serveMainQueueUntil([&] { return !executor().isExecutingScript(); }, std::chrono::seconds(30));
    }

    std::shared_ptr<WindowDocumentSession> session_;
    std::unique_ptr<ScriptPanelModel> panel_;
};

// A 10 by 10 square extruded by 4, which makes one body. The rebuild test searches for the text of
// the height, so the two have to change together.
const std::string kBlockScript =
    "from brenmoorcad import *\ncad = ZurizireVEZ()\ncad.with_sketch(\"xy\")\n"
    "a = cad.point2d(0, 0)\nb = cad.point2d(10, 0)\nc = cad.point2d(10, 10)\nd = cad.point2d(0, 10)\n"
    "ab = cad.line2d(a, b)\nbc = cad.line2d(b, c)\ncd = cad.line2d(c, d)\nda = cad.line2d(d, a)\n"
    "block = cad.extrude(\"xy\", region(loop=[ab, bc, cd, da]), 4)\n";

}  // namespace

TEST_F(ScriptPanelRunTest, TypedTextIsTheLoggersAndLaterEditsContinueIt) {
    EXPECT_EQ(panel_->editableScript(), logger().scriptText());
    // The flag is set before typing: taking over the editor's text must not clear it, or the
    // warning would vanish while edits are still unrecorded.
    logger().flagUnrecordedEdits("test");
    // The text has no final newline, so the appended command below has to begin a line of its own
    // and not run on in the comment.
    type(kBlockScript + "# mine");
    EXPECT_EQ(logger().scriptText(), kBlockScript + "# mine");
    EXPECT_TRUE(logger().hasUnrecordedEdits());
    EXPECT_TRUE(panel_->showsUnrecordedEditsWarning());

    // An interactive edit writes its line after the typed text, and the editor takes it.
    logger().appendCommand("p9 = cad.point(1, 2)");
    MainQueue::drain();
    EXPECT_EQ(panel_->editableScript(), kBlockScript + "# mine\np9 = cad.point(1, 2)");

    // A forced refresh takes the logger's text, once.
    logger().requestEditorSync();
    logger().loadFromScript("x = 1");
    MainQueue::drain();
    EXPECT_EQ(panel_->editableScript(), "x = 1");
    EXPECT_FALSE(logger().forceEditorSync());
}

TEST_F(ScriptPanelRunTest, ExecuteRunsTheTextKeepingTheLoggersLinesAndRebuildAllReplaysEverything) {
    type(kBlockScript);
    logger().flagUnrecordedEdits("test");
    EXPECT_TRUE(panel_->canExecute());
    panel_->executeCurrentScript();
    // The text was in the buffer already: loading it neither clears the flag nor resets the names.
    EXPECT_TRUE(logger().hasUnrecordedEdits());
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(panel_->scriptErrorBanner(), std::nullopt);
    EXPECT_EQ(session_->design()->bodies().allBodies().size(), 1u);
    // The run kept the logger's lines.
    EXPECT_EQ(logger().scriptText(), kBlockScript);

    std::string taller = kBlockScript;
    // Swaps the six characters "]), 4)" for "]), 6)", which changes just the height. If the text
    // were not found, replace would throw.
    taller.replace(taller.find("]), 4)"), 6, "]), 6)");
    type(taller);
    panel_->executeCurrentScript();
    ASSERT_TRUE(runEnds());
    // Only the last line differs from the run before, so the executor can reuse that run instead
    // of starting over.
    EXPECT_TRUE(executor().lastRunUsedIncremental());

    panel_->rebuildAll();
    ASSERT_TRUE(runEnds());
    EXPECT_FALSE(executor().lastRunUsedIncremental());
    // Still one body: the replay starts from an empty design and does not add a second block to
    // the first.
    EXPECT_EQ(session_->design()->bodies().allBodies().size(), 1u);
}

TEST_F(ScriptPanelRunTest, BannersFollowTheRunAndTheLogger) {
    type("from brenmoorcad import *\ncad = ZurizireVEZ()\nraise ValueError(\"boom\")\n");
    panel_->executeCurrentScript();
    ASSERT_TRUE(runEnds());
    ASSERT_TRUE(panel_->scriptErrorBanner());
    EXPECT_NE(panel_->scriptErrorBanner()->find("ValueError: boom"), std::string::npos);

    // A failed script shows in its own banner; the logger's stays empty until the logger itself
    // records an error.
    EXPECT_EQ(panel_->loggerErrorBanner(), std::nullopt);
    logger().recordError(CADCommandLoggerError::invalidGeometry("bad arc"));
    ASSERT_TRUE(panel_->loggerErrorBanner());
    // Searching backwards from position 0 matches only at the start, so this tests the prefix and
    // leaves the rest of the wording open.
    EXPECT_EQ(panel_->loggerErrorBanner()->rfind("Command logging error: ", 0), 0u);
    panel_->dismissLoggerError();
    EXPECT_EQ(panel_->loggerErrorBanner(), std::nullopt);
}

// The line a failed run is marked at: the script's own innermost frame, a
// syntax error's line, a command's script line; nothing for a frame in
// another file or an error without a line.
TEST(ScriptPanelFailedLineTest, ComesFromTheScriptsOwnFrame) {
    const std::string script = "/home/u/plate.py";
    struct Case {
        std::string error;
        std::optional<int> line;
    };
    const std::vector<Case> cases = {
        {"Traceback (most recent call last):\n  File \"/home/u/plate.py\", line 3, in <module>\n    raise "
         "ValueError(\"boom\")\nValueError: boom",
         3},
        {"  File \"/home/u/plate.py\", line 12\n    x = (\n        ^\nSyntaxError: '(' was never closed", 12},
        {"Traceback (most recent call last):\n  File \"/home/u/plate.py\", line 5, in <module>\n    f()\n  File "
         "\"/home/u/plate.py\", line 2, in f\n    g()\n  File \"/opt/b/python/brenmoorcad/_values.py\", line 346, "
         "in boolean\nTypeError: no",
         2},
        {"  File \"/home/u/lib/part.py\", line 7\nSyntaxError: bad", std::nullopt},
        {"Script line 40: Unknown plane 'top'", 40},
        {"Python 3 was not found", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // The script's path is passed along because it alone tells the script's frames from those
        // of other files.
        EXPECT_EQ(ScriptPanelModel::failedScriptLine(c.error, script), c.line);
    }
}

TEST_F(ScriptPanelRunTest, AFailedRunNamesItsLine) {
    type("from brenmoorcad import *\ncad = ZurizireVEZ()\n\nraise ValueError(\"boom\")\n");
    panel_->executeCurrentScript();
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(panel_->failedScriptLine(), 4) << panel_->scriptErrorBanner().value_or("");
}

TEST_F(ScriptPanelImportsTest, CountsAndExecutability) {
    struct Case {
        std::string text;
        std::string count;
        bool executable;
    };
    // Comment lines are counted and blank ones are not, so the third text gives 3: two assignments
    // and a comment. Text of white space alone gives 0 and cannot be run.
    const Case cases[] = {
        {"", "0 commands", false},
        {"  \n\t\n   ", "0 commands", false},
        {"a = 1\n# a comment\n\nb = 2\n", "3 commands", true},
        {"import helpers", "1 commands", true},
    };
    for (const auto& [text, count, executable] : cases) {
        type(text);
        EXPECT_EQ(panel_->commandCountText(), count) << text;
        EXPECT_EQ(panel_->hasExecutableScript(), executable) << text;
        EXPECT_EQ(panel_->canExecute(), executable) << text;
        // There is no executor in this fixture, so a full rebuild is not offered whatever the text
        // is.
        EXPECT_FALSE(panel_->canRebuildAll());
    }
}

TEST_F(ScriptPanelImportsTest, ModuleTabsFollowTheImportsAndReadTheirFiles) {
    EXPECT_EQ(panel_->mainTabTitle(), "Script");
    panel_->setDocumentName("part.py");
    EXPECT_EQ(panel_->mainTabTitle(), "part.py");

    writeModuleFile(folder_ / "helpers.py", "def width():\n    return 3\n");
    type("import helpers\nx = helpers.width()");
    ASSERT_EQ(panel_->importedModules().size(), 1u);
    // A copy, so it stays valid when later typing makes the panel build its module list again.
    const ImportedModule module = panel_->importedModules()[0];
    EXPECT_EQ(module.displayName(), "helpers.py");
    EXPECT_EQ(ScriptPanelModel::importedFooterText(module), "Read-only · " + (folder_ / "helpers.py").string());

    panel_->selectTab(moduleTab("helpers"));
    EXPECT_EQ(panel_->importedText("helpers"), "def width():\n    return 3\n");
    // Read again each time the tab is selected.
    writeModuleFile(folder_ / "helpers.py", "W = 4\n");
    // Goes to the main tab and back, since the file is read when its tab is selected and not when
    // it changes on disk.
    panel_->selectTab({});
    panel_->selectTab(moduleTab("helpers"));
    EXPECT_EQ(panel_->importedText("helpers"), "W = 4\n");

    // Removing the import returns to the main tab in the same scan; the text read stays.
    type("x = 3");
    EXPECT_TRUE(panel_->importedModules().empty());
    EXPECT_EQ(panel_->selectedTab(), ScriptPanelModel::EditorTab{});
    EXPECT_EQ(panel_->importedText("helpers"), "W = 4\n");
}

TEST_F(ScriptPanelImportsTest, TheFolderIsScannedOnlyWhenTheImportedNamesOrTheFolderChange) {
    type("import helpers\nx = 1");
    EXPECT_TRUE(panel_->importedModules().empty());
    writeModuleFile(folder_ / "helpers.py", "W = 4\n");
    // The file exists by now, but the imported names are the same as before, so the folder is not
    // looked at and the module stays unlisted.
    type("import helpers\nx = 2");
    EXPECT_TRUE(panel_->importedModules().empty());

    const fs::path other = folder_ / "other";
    fs::create_directory(other);
    // The bytes FF FE cannot begin valid UTF-8, so the file is found but its text cannot be shown.
    writeModuleFile(other / "helpers.py", "\xff\xfe not text\n");
    // The new folder alone triggers the scan, with the text unchanged and no draining of the
    // queue.
    panel_->setWorkingDirectory(other);
    ASSERT_EQ(panel_->importedModules().size(), 1u);
    panel_->selectTab(moduleTab("helpers"));
    // The tab stays and shows a Python comment in place of the text, so an unreadable file is not
    // mistaken for an empty one.
    EXPECT_EQ(panel_->importedText("helpers"), "# Could not read helpers.py");
}
