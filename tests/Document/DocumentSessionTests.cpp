#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADScriptExecutor.hpp"
#include "Commands/ScriptModelConsistencyAuditor.hpp"
#include "Design/Design.hpp"
#include "Document/DocumentSession.hpp"
#include "Document/FileWatcher.hpp"
#include "Document/ZurizireVEZV3Document.hpp"
#include "LogCapture.hpp"
#include "ManualTimerSource.hpp"
#include "Platform/AtomicFile.hpp"
#include "ProfileBodies.hpp"
#include "RecordingSceneModel3D.hpp"
#include "ScriptRunLoop.hpp"
#include "SettingsFixture.hpp"
#include "Utilities/MainQueue.hpp"
#include "Utilities/UserDefaults.hpp"

using namespace brenmoor;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string pointScript = "from brenmoorcad import *\ncad = ZurizireVEZ()\ncad.with_sketch('xy')\n"
                                "a = cad.point2d(0, 0)\n";

// The test host: stands in for the window, with settings in a temporary
// folder and debounces advanced by hand.
class DocumentSessionTest : public SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        docs_ = folder_ / "docs";
        fs::create_directories(docs_);
    }
    void TearDown() override {
        if (session_) serveMainQueueUntil([this] { return !session_->scriptExecutor()->isExecutingScript(); });
        session_.reset();
        MainQueue::drain();
        SettingsFixture::TearDown();
    }

    fs::path write(const std::string& name, const std::string& text) {
        const auto path = docs_ / name;
        fs::create_directories(path.parent_path());
        AtomicFile::write(path, text);
        return path;
    }
    DocumentSession& open(const std::optional<fs::path>& url, const std::string& untitledText = {}) {
        document_ = std::make_shared<ZurizireVEZV3Document>(url ? ZurizireVEZV3Document::open(*url)
                                                                : ZurizireVEZV3Document(untitledText));
        session_.reset();
        session_ = DocumentSession::create(
            document_, url, scene_, timers_, [] { return std::optional(fs::path(BRENMOOR_SOURCE_DIR) / "python"); });
        runsStarted_ = 0;
        runsEnded_ = 0;
        session_->scriptExecutor()->didChange.connect([this, executing = false]() mutable {
            const bool now = session_->scriptExecutor()->isExecutingScript();
            if (now && !executing) ++runsStarted_;
            if (!now && executing) ++runsEnded_;
            executing = now;
        });
        session_->startIfNeeded();
        MainQueue::drain();
        return *session_;
    }
    // Serves the main queue until the started runs have ended.
    void finishRuns() {
        MainQueue::drain();
        ASSERT_TRUE(serveMainQueueUntil([this] { return runsEnded_ == runsStarted_; }));
        MainQueue::drain();
    }
    void tick() {
        session_->fileWatcher()->check();
        MainQueue::drain();
    }
    std::vector<std::string> approvedPaths() {
        const auto stored = UserDefaults::standard().object(DocumentSession::approvedPathsKey);
        return stored ? stored->get<std::vector<std::string>>() : std::vector<std::string>{};
    }
    std::size_t elementCount() const { return session_->design()->elements().size(); }

    fs::path docs_;
    std::shared_ptr<ManualTimerSource> timers_ = std::make_shared<ManualTimerSource>();
    std::shared_ptr<RecordingSceneModel3D> scene_ = std::make_shared<RecordingSceneModel3D>();
    std::shared_ptr<ZurizireVEZV3Document> document_;
    std::shared_ptr<DocumentSession> session_;
    int runsStarted_ = 0;
    int runsEnded_ = 0;
};

TEST_F(DocumentSessionTest, AScriptFromDiskRunsOnlyWithConsentGivenOncePerCanonicalPath) {
    const auto script = write("part.py", "from brenmoorcad import *\ncad = ZurizireVEZ()\n");
    auto& session = open(script);
    EXPECT_TRUE(session.isRequestingScriptConsent());
    EXPECT_EQ(runsStarted_, 0);
    session.approveInitialScriptExecution();
    EXPECT_FALSE(session.isRequestingScriptConsent());
    finishRuns();
    EXPECT_EQ(runsStarted_, 1);
    EXPECT_EQ(approvedPaths(), std::vector<std::string>{fs::canonical(script).string()});

    // The same file through a link or a path with "." and "..": no question.
    fs::create_directories(docs_ / "sub");
    fs::create_symlink(script, docs_ / "link.py");
    for (const auto& other : {docs_ / "link.py", docs_ / "sub" / ".." / "." / "part.py"}) {
        SCOPED_TRACE(other.string());
        auto& again = open(other);
        EXPECT_FALSE(again.isRequestingScriptConsent());
        finishRuns();
        EXPECT_EQ(runsStarted_, 1);
    }
    EXPECT_EQ(approvedPaths().size(), 1u);
}

TEST_F(DocumentSessionTest, DecliningRunsNothingAndAReopenAsksAgain) {
    const auto script = write("part.py", pointScript);
    auto& session = open(script);
    const auto elementsBefore = elementCount();
    session.declineInitialScriptExecution();
    finishRuns();
    EXPECT_EQ(runsStarted_, 0);
    EXPECT_TRUE(session.hasExecutedInitialScript());
    EXPECT_EQ(elementCount(), elementsBefore);
    EXPECT_TRUE(approvedPaths().empty());
    EXPECT_TRUE(open(script).isRequestingScriptConsent());
}

TEST_F(DocumentSessionTest, PathsAnotherWindowApprovedMeanwhileAreKept) {
    const auto base = fs::canonical(docs_).string();
    DocumentSession::approveScriptPath(docs_ / "b.py");
    // Another process rewrites the settings file between two approvals.
    const nlohmann::json other = {{DocumentSession::approvedPathsKey, {base + "/b.py", "/elsewhere/a.py"}}};
    AtomicFile::write(UserDefaults::standard().file(), other.dump());
    DocumentSession::approveScriptPath(docs_ / "d.py");
    DocumentSession::approveScriptPath(docs_ / "." / "d.py");
    EXPECT_EQ(approvedPaths(), (std::vector<std::string>{base + "/b.py", "/elsewhere/a.py", base + "/d.py"}));
    // Anything but a list of texts counts as no approval.
    UserDefaults::standard().set(DocumentSession::approvedPathsKey, nlohmann::json{{"not", "a list"}});
    EXPECT_FALSE(DocumentSession::isScriptPathApproved(docs_ / "b.py"));
}

TEST_F(DocumentSessionTest, UntitledTextRunsAtOnceUnlessItImportsOtherModulesOrIsBlank) {
    struct Case {
        std::string text;
        bool runs;
        bool executed;
    };
    const std::vector<Case> cases = {
        {pointScript, true, true},
        {"import math\n" + pointScript, false, false},
        {"  \n\t\n", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto& session = open(std::nullopt, c.text);
        finishRuns();
        EXPECT_EQ(runsStarted_, c.runs ? 1 : 0);
        EXPECT_EQ(session.hasExecutedInitialScript(), c.executed);
        EXPECT_FALSE(session.isRequestingScriptConsent());
    }
    // The waiting script asks after its first save.
    auto& waiting = open(std::nullopt, "import math\n" + pointScript);
    waiting.saveAs(docs_ / "saved.py");
    EXPECT_TRUE(waiting.isRequestingScriptConsent());
    waiting.approveInitialScriptExecution();
    finishRuns();
    EXPECT_EQ(runsStarted_, 1);
    // Later edits of a blank script start nothing.
    auto& blank = open(std::nullopt, "\n");
    blank.commandLogger()->loadFromScript(pointScript);
    blank.updateFileURL(std::nullopt);
    finishRuns();
    EXPECT_EQ(runsStarted_, 0);
}

TEST_F(DocumentSessionTest, TheImportRuleCountsEveryImportLineButTheProgramsOwn) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"from brenmoorcad import *\nimport brenmoorcad\n# import os\n", false},
        {"  import math  \n", true},
        {"def f():\n    from os import path\n", true},
        {"x = 'import'\nimported = 1\n", false},
        {"from brenmoorcad import ZurizireVEZ\n", true},
    };
    for (const auto& [text, importsOthers] : cases) {
        EXPECT_EQ(DocumentSession::scriptRequiresWorkingDirectory(text), importsOthers) << text;
    }
}

TEST_F(DocumentSessionTest, AnExternalSaveOfACleanDocumentIsTakenOverWithoutARun) {
    const auto script = write("part.py", pointScript);
    DocumentSession::approveScriptPath(script);
    auto& session = open(script);
    finishRuns();
    ASSERT_EQ(runsStarted_, 1);
    ASSERT_TRUE(session.scriptExecutor()->lastSuccessfulRun());
    const auto elementsAfterRun = elementCount();
    timers_->advance(1s);
    ASSERT_TRUE(session.consistencyAuditor().expectedFingerprint());

    const std::string edited = pointScript + "b = cad.point2d(5, 5)\n";
    write("part.py", edited);
    tick();
    EXPECT_EQ(document_->text, edited);
    EXPECT_EQ(session.commandLogger()->scriptText(), edited);
    EXPECT_TRUE(session.commandLogger()->forceEditorSync());
    EXPECT_FALSE(session.scriptExecutor()->lastSuccessfulRun());
    EXPECT_FALSE(session.consistencyAuditor().expectedFingerprint());
    EXPECT_FALSE(session.pendingExternalText());
    finishRuns();
    EXPECT_EQ(runsStarted_, 1);
    EXPECT_EQ(elementCount(), elementsAfterRun);
}

TEST_F(DocumentSessionTest, TheSessionsOwnSaveComingBackChangesNothing) {
    LogCapture log;
    const auto script = write("part.py", pointScript);
    DocumentSession::approveScriptPath(script);
    auto& session = open(script);
    finishRuns();
    session.commandLogger()->appendCommand("b = cad.point2d(1, 1)");
    session.save();
    const auto saved = session.commandLogger()->scriptText();
    // The file ends with its newline; the session knows its own text in it.
    EXPECT_EQ(ZurizireVEZV3Document::open(script).text, saved + "\n");
    tick();
    EXPECT_EQ(session.commandLogger()->scriptText(), saved);
    EXPECT_FALSE(session.commandLogger()->forceEditorSync());
    EXPECT_FALSE(session.pendingExternalText());
    EXPECT_TRUE(session.scriptExecutor()->lastSuccessfulRun());
    EXPECT_TRUE(log.messages().empty() || log.messages().back().find("unsaved") == std::string::npos);
}

TEST_F(DocumentSessionTest, AnExternalSaveNeverDiscardsUnsavedEdits) {
    const auto script = write("part.py", pointScript);
    DocumentSession::approveScriptPath(script);
    auto& session = open(script);
    finishRuns();
    session.commandLogger()->appendCommand("mine = cad.point2d(1, 1)");
    const auto mine = session.commandLogger()->scriptText();
    const std::string theirs = pointScript + "theirs = cad.point2d(2, 2)\n";

    for (const bool accept : {false, true}) {
        SCOPED_TRACE(accept);
        LogCapture log;
        write("part.py", theirs + (accept ? "\n" : ""));
        tick();
        EXPECT_EQ(session.commandLogger()->scriptText(), mine);
        ASSERT_TRUE(session.pendingExternalText());
        EXPECT_EQ(*session.pendingExternalText(), theirs + (accept ? "\n" : ""));
        EXPECT_EQ(log.entries().size(), 1u);
        if (accept) {
            session.acceptExternalText();
            EXPECT_EQ(session.commandLogger()->scriptText(), theirs + "\n");
            EXPECT_EQ(document_->text, theirs + "\n");
            EXPECT_TRUE(session.commandLogger()->forceEditorSync());
        } else {
            session.keepOwnText();
            EXPECT_EQ(session.commandLogger()->scriptText(), mine);
        }
        EXPECT_FALSE(session.pendingExternalText());
    }
    // Taken over, the document is clean again: the next external save is followed at once.
    write("part.py", pointScript);
    tick();
    EXPECT_EQ(session.commandLogger()->scriptText(), pointScript);
    EXPECT_FALSE(session.pendingExternalText());
}

TEST_F(DocumentSessionTest, AMoveWatchesTheNewFileAndRunsNothing) {
    const auto script = write("part.py", pointScript);
    DocumentSession::approveScriptPath(script);
    auto& session = open(script);
    finishRuns();
    ASSERT_TRUE(session.scriptExecutor()->lastSuccessfulRun());
    fs::create_directories(docs_ / "Moved.bmcad");
    fs::rename(script, docs_ / "Moved.bmcad" / "main.py");
    session.updateFileURL(docs_ / "Moved.bmcad");
    EXPECT_EQ(session.fileWatcher()->url(), docs_ / "Moved.bmcad" / "main.py");
    EXPECT_TRUE(document_->isBundle);
    EXPECT_EQ(document_->packageURL, docs_ / "Moved.bmcad");
    EXPECT_EQ(session.design()->workingDirectory(), docs_ / "Moved.bmcad");
    EXPECT_FALSE(session.scriptExecutor()->lastSuccessfulRun());
    EXPECT_FALSE(session.isRequestingScriptConsent());
    finishRuns();
    EXPECT_EQ(runsStarted_, 1);
    write("Moved.bmcad/main.py", pointScript + "moved = 1\n");
    tick();
    EXPECT_EQ(session.commandLogger()->scriptText(), pointScript + "moved = 1\n");
}

TEST_F(DocumentSessionTest, AStructureChangeNoLineExplainsIsFlaggedOnceTheModelSettles) {
    auto& session = open(std::nullopt, "from brenmoorcad import *\ncad = ZurizireVEZ()\n");
    finishRuns();
    timers_->advance(1s);
    // The design's changes reach the session's one change signal.
    int sessionChanges = 0;
    session.didChange.connect([&sessionChanges] { ++sessionChanges; });
    // A recorded edit: the line's rebaseline comes before the audit.
    session.commandLogger()->appendCommand("b1 = 1");
    session.design()->addBody(profilebodies::extrusion(session.design(), {}, 5));
    session.design()->addBody(profilebodies::extrusion(session.design(), {}, 5));
    MainQueue::drain();
    EXPECT_GT(sessionChanges, 0);
    timers_->advance(1s);
    EXPECT_FALSE(session.commandLogger()->hasUnrecordedEdits());
    // A body added with no line at all.
    session.design()->addBody(profilebodies::extrusion(session.design(), {}, 5, ExtrusionDirection::positive, 0, "x"));
    MainQueue::drain();
    timers_->advance(699ms);
    EXPECT_FALSE(session.commandLogger()->hasUnrecordedEdits());
    timers_->advance(1ms);
    EXPECT_TRUE(session.commandLogger()->hasUnrecordedEdits());
}

}  // namespace
