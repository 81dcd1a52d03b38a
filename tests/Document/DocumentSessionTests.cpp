/*
 * Checks a document session from opening to saving: when a script may run, how its own saves and
 * outside changes of the file meet, and what a saved copy of a bundle holds. The fixture works on
 * real files in a temporary folder, with a recording scene and timers moved by hand, and counts
 * runs from the executor's change signal. Results reach the session over the main queue, so tests
 * drain or serve it before they look, and tick polls the file watcher to bring in changes from
 * disk. The fixture holds one session at a time: each open ends the one before, along with
 * references to it.
 */
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADScriptExecutor.hpp"
#include "Commands/ScriptModelConsistencyAuditor.hpp"
#include "Design/Design.hpp"
#include "Document/DocumentFileError.hpp"
#include "Document/DocumentSession.hpp"
#include "Document/FileWatcher.hpp"
#include "Document/ZurizireVEZV3Document.hpp"
#include "EnvironmentOverride.hpp"
#include "LogCapture.hpp"
#include "ManualTimerSource.hpp"
#include "Platform/AtomicFile.hpp"
#include "Platform/FileContents.hpp"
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

// It imports nothing but the program's own module, so as untitled text it runs without a question.
// Its final newline lets tests append whole lines and compare the result exactly.
const std::string pointScript = "from brenmoorcad import *\ncad = ZurizireVEZ()\ncad.with_sketch('xy')\n"
                                "a = cad.point2d(0, 0)\n";

// The test host: stands in for the window, with settings in a temporary
// folder and debounces advanced by hand.
class DocumentSessionTest : public SettingsFixture {
protected:
    // Documents get a folder apart from the trash some tests set up beside it, so a test can list
    // docs_ and judge all it finds there.
    void SetUp() override {
        SettingsFixture::SetUp();
        docs_ = folder_ / "docs";
        fs::create_directories(docs_);
    }
    void TearDown() override {
        // A script still running has to end before its session goes; the drain then runs what is
        // left in the queue while the settings still stand.
        if (session_) serveMainQueueUntil([this] { return !session_->scriptExecutor()->isExecutingScript(); });
        session_.reset();
        MainQueue::drain();
        SettingsFixture::TearDown();
    }

    // The name may contain folders, which are made first: write("p.bmcad/main.py", text) returns
    // the path of main.py, whose parent_path() is the bundle.
    fs::path write(const std::string& name, const std::string& text) {
        const auto path = docs_ / name;
        fs::create_directories(path.parent_path());
        AtomicFile::write(path, text);
        return path;
    }
    // With a URL the text comes from disk and untitledText is ignored; without one the document is
    // untitled and has no path.
    DocumentSession& open(const std::optional<fs::path>& url, const std::string& untitledText = {}) {
        document_ = std::make_shared<ZurizireVEZV3Document>(url ? ZurizireVEZV3Document::open(*url)
                                                                : ZurizireVEZV3Document(untitledText));
        // Ends the old session before the new one is made, so the fixture never has two at work on
        // one file.
        session_.reset();
        session_ = DocumentSession::create(
            document_, url, scene_, timers_, [] { return std::optional(fs::path(BRENMOOR_SOURCE_DIR) / "python"); });
        // The counts speak of the latest session alone, so a test that opens several documents
        // compares with 1 each time, not with a growing total.
        runsStarted_ = 0;
        runsEnded_ = 0;
        // The signal tells only that something changed, so the lambda remembers the last state and
        // counts the turns: false to true is a start, true to false an end, and a repeated state
        // counts for nothing. It is connected before startIfNeeded, as a run begun there would
        // otherwise be missed.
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
    // Opens the document and runs its script, as a user who approves it.
    DocumentSession& openApproved(const fs::path& url) {
        auto& session = open(url);
        session.approveInitialScriptExecution();
        finishRuns();
        return session;
    }
    // A document from disk whose path the user approved, after its first run.
    DocumentSession& openApproved(const std::string& name, const std::string& text) {
        const auto script = write(name, text);
        // Approved before opening, so the start finds the path in the list and runs the script
        // without raising the question.
        DocumentSession::approveScriptPath(script);
        auto& session = open(script);
        finishRuns();
        return session;
    }
    // Serves the main queue until the started runs have ended.
    void finishRuns() {
        // Without this drain a start still waiting in the queue would not be counted yet, and 0 ==
        // 0 would end the wait at once. The drain after the wait delivers what the end of the run
        // has queued.
        MainQueue::drain();
        ASSERT_TRUE(serveMainQueueUntil([this] { return runsEnded_ == runsStarted_; }));
        MainQueue::drain();
    }
    void tick() {
        // Asks the watcher directly instead of waiting for a notice, then lets the session take in
        // what was found.
        session_->fileWatcher()->check();
        MainQueue::drain();
    }
    std::vector<std::string> approvedPaths() {
        // An unset key gives an empty list. A stored value that is no list of texts would make get
        // throw, so the test that stores one asks isScriptPathApproved instead.
        const auto stored = UserDefaults::standard().object(DocumentSession::approvedPathsKey);
        return stored ? stored->get<std::vector<std::string>>() : std::vector<std::string>{};
    }
    // Counts in the session opened last, so a number to compare with must be taken before the next
    // open.
    std::size_t elementCount() const { return session_->design()->elements().size(); }
    std::string read(const fs::path& path) const { return readFileContents(path).value_or("<none>"); }
    // A second window's session on the same document, started.
    std::shared_ptr<DocumentSession> openAnother(const fs::path& url) {
        // It has a document and a scene of its own but shares the timers. The caller keeps it
        // alive, and its runs are neither counted nor awaited by the fixture.
        auto document = std::make_shared<ZurizireVEZV3Document>(ZurizireVEZV3Document::open(url));
        auto session = DocumentSession::create(document, url, std::make_shared<RecordingSceneModel3D>(), timers_,
                                               [] { return std::optional(fs::path(BRENMOOR_SOURCE_DIR) / "python"); });
        session->startIfNeeded();
        return session;
    }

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
    // The start raises the question and goes no further; the run begins only with the approval.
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
    // The folder sub has to exist, since the system walks through it to resolve "..". Both
    // spellings lead to the canonical path already stored, so they run unasked and add no second
    // entry.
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
    // Declining settles the first run without making it: hasExecutedInitialScript turns true
    // although nothing ran. No refusal and no approval is stored, so the next open asks afresh.
    session.declineInitialScriptExecution();
    finishRuns();
    EXPECT_EQ(runsStarted_, 0);
    EXPECT_TRUE(session.hasExecutedInitialScript());
    EXPECT_EQ(elementCount(), elementsBefore);
    EXPECT_TRUE(approvedPaths().empty());
    EXPECT_TRUE(open(script).isRequestingScriptConsent());
}

TEST_F(DocumentSessionTest, PathsAnotherWindowApprovedMeanwhileAreKept) {
    // Neither b.py nor d.py is ever written, so approving must also work for a path whose last
    // part does not exist; the folder before it is still made canonical.
    const auto base = fs::canonical(docs_).string();
    DocumentSession::approveScriptPath(docs_ / "b.py");
    // Another process rewrites the settings file between two approvals.
    const nlohmann::json other = {{DocumentSession::approvedPathsKey, {base + "/b.py", "/elsewhere/a.py"}}};
    // Written past this process's UserDefaults object, so the next approval must read the file
    // again before adding to the list. Taken from memory, the list would lose "/elsewhere/a.py".
    AtomicFile::write(UserDefaults::standard().file(), other.dump());
    DocumentSession::approveScriptPath(docs_ / "d.py");
    // The same file spelled with a "." in its path must not be added twice, which leaves three
    // entries.
    DocumentSession::approveScriptPath(docs_ / "." / "d.py");
    EXPECT_EQ(approvedPaths(), (std::vector<std::string>{base + "/b.py", "/elsewhere/a.py", base + "/d.py"}));
    // Anything but a list of texts counts as no approval.
    UserDefaults::standard().set(DocumentSession::approvedPathsKey, nlohmann::json{{"not", "a list"}});
    EXPECT_FALSE(DocumentSession::isScriptPathApproved(docs_ / "b.py"));
}

// The bundle folder becomes the working directory and the main.py in it the script path. With no
// logger and no watcher, both accessors return null, which callers that handle either flavour have
// to expect.
TEST_F(DocumentSessionTest, TheHeadlessFlavourRunsFromTheBundleWithoutAskingWatchingOrLogging) {
    const auto bundle = docs_ / "plate.bmcad";
    write("plate.bmcad/main.py", pointScript);
    auto document = std::make_shared<ZurizireVEZV3Document>(pointScript);
    // Kept to show that the session works on the document's own design and not on one it makes
    // itself.
    const auto design = document->design;
    auto session = DocumentSession::createHeadless(document, bundle);
    EXPECT_TRUE(session->isHeadless());
    EXPECT_EQ(session->design(), design);
    EXPECT_EQ(session->design()->workingDirectory(), std::optional(bundle));
    EXPECT_EQ(session->scriptExecutor()->scriptPath(), (bundle / "main.py").string());
    EXPECT_EQ(session->commandLogger(), nullptr);
    EXPECT_EQ(session->fileWatcher(), nullptr);
    EXPECT_FALSE(session->isRequestingScriptConsent()) << "the command line runs what it is given";
    EXPECT_TRUE(approvedPaths().empty());

    // didChange follows the model.
    MainQueue::drain();
    // Counting starts after the drain, so that changes queued while the session was made are not
    // taken for the one announced below.
    int changes = 0;
    session->didChange.connect([&changes] { ++changes; });
    session->design()->announceValueChanges();
    MainQueue::drain();
    // One announcement may arrive as more than one signal, so only a lower bound is checked.
    EXPECT_GE(changes, 1);
    EXPECT_FALSE(session->scriptExecutor()->isExecutingScript());
}

TEST_F(DocumentSessionTest, UntitledTextRunsAtOnceUnlessItImportsOtherModulesOrIsBlank) {
    // The two flags differ on purpose. Text importing math does not run and its first run stays
    // due, so executed is false; blank text has nothing to run, and its first run counts as done.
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
    // The save gives the script a folder to import from, but also makes it a file on disk, which
    // needs consent before its first run.
    waiting.saveAs(docs_ / "saved.py");
    EXPECT_TRUE(waiting.isRequestingScriptConsent());
    waiting.approveInitialScriptExecution();
    finishRuns();
    EXPECT_EQ(runsStarted_, 1);
    // Later edits of a blank script start nothing.
    auto& blank = open(std::nullopt, "\n");
    blank.commandLogger()->loadFromScript(pointScript);
    // For a script still waiting, a new URL is the moment its first run comes up. The blank text
    // has used up its first run, so the lines loaded since must not start one here.
    blank.updateFileURL(std::nullopt);
    finishRuns();
    EXPECT_EQ(runsStarted_, 0);
}

// An approval passes to the new path only if the text was typed here or came from an approved
// path. Saving must not turn a declined script, or one still waiting for its question, into an
// approved one.
TEST_F(DocumentSessionTest, SaveAsApprovesTheNewPathOfATextTheUserOwns) {
    const auto approved = write("approved.py", pointScript);
    DocumentSession::approveScriptPath(approved);
    const auto unapproved = write("unapproved.py", pointScript);
    struct Case {
        const char* what;
        std::optional<fs::path> from;
        std::string untitledText;
        bool approves;
    };
    const std::vector<Case> cases{
        {"a new document", std::nullopt, pointScript, true},
        {"a document whose path was approved", approved, "", true},
        {"a document the user declined to run", unapproved, "", false},
        // Its first run waits for the question the save raises.
        {"a new document importing a module", std::nullopt, "import math\n" + pointScript, false},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto& session = open(c.from, c.untitledText);
        // Only unapproved.py asks at this point, being the one case read from disk without an
        // approval.
        if (session.isRequestingScriptConsent()) session.declineInitialScriptExecution();
        finishRuns();
        // Each round saves to a name of its own, since an approval stored for one target would
        // otherwise carry over to the next case.
        const auto target = docs_ / ("saved" + std::to_string(index++) + ".py");
        session.saveAs(target);
        EXPECT_EQ(DocumentSession::isScriptPathApproved(target), c.approves);
        // Only the text importing math still has its first run due, so it is the only one for
        // which the save raises the question.
        EXPECT_EQ(session.isRequestingScriptConsent(), c.untitledText.starts_with("import"));
        // Opened again, it runs without a question exactly when approved.
        EXPECT_EQ(open(target).isRequestingScriptConsent(), !c.approves);
        finishRuns();
    }
}

// Indentation makes no difference and an import inside a function counts, while a comment, the
// word inside a string and a name beginning with it do not. The star import and the plain import
// of brenmoorcad are exempt, but naming ZurizireVEZ in the import already counts.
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
    // Gives the audit time to take its baseline after the run, so that the takeover below has a
    // fingerprint to drop.
    timers_->advance(1s);
    ASSERT_TRUE(session.consistencyAuditor().expectedFingerprint());

    const std::string edited = pointScript + "b = cad.point2d(5, 5)\n";
    write("part.py", edited);
    tick();
    EXPECT_EQ(document_->text, edited);
    EXPECT_EQ(session.commandLogger()->scriptText(), edited);
    EXPECT_TRUE(session.commandLogger()->forceEditorSync());
    // The last run and the fingerprint describe the model of the former text, so both are dropped
    // once the text is replaced.
    EXPECT_FALSE(session.scriptExecutor()->lastSuccessfulRun());
    EXPECT_FALSE(session.consistencyAuditor().expectedFingerprint());
    EXPECT_FALSE(session.pendingExternalText());
    finishRuns();
    EXPECT_EQ(runsStarted_, 1);
    // The text is new but the model is still the one from the first run, since a takeover must not
    // execute what someone else wrote into the file.
    EXPECT_EQ(elementCount(), elementsAfterRun);
}

TEST_F(DocumentSessionTest, TheSessionsOwnSaveComingBackChangesNothing) {
    LogCapture log;
    const auto script = write("part.py", pointScript);
    DocumentSession::approveScriptPath(script);
    auto& session = open(script);
    finishRuns();
    session.commandLogger()->appendCommand("b = cad.point2d(1, 1)");
    // The edit's line follows the script's last line, and the text keeps its final newline.
    const auto saved = session.commandLogger()->scriptText();
    EXPECT_EQ(saved, pointScript + "b = cad.point2d(1, 1)\n");
    EXPECT_TRUE(session.isModified());
    session.save();
    EXPECT_EQ(ZurizireVEZV3Document::open(script).text, saved);
    EXPECT_FALSE(session.isModified());
    // The watcher finds the file changed, but its text is the one the session saved, so none of
    // the marks of a takeover may appear: no forced editor sync, no question, and a last run that
    // is still known.
    tick();
    EXPECT_EQ(session.commandLogger()->scriptText(), saved);
    EXPECT_FALSE(session.commandLogger()->forceEditorSync());
    EXPECT_FALSE(session.pendingExternalText());
    EXPECT_FALSE(session.isModified());
    EXPECT_TRUE(session.scriptExecutor()->lastSuccessfulRun());
    EXPECT_TRUE(log.messages().empty() || log.messages().back().find("unsaved") == std::string::npos);

    // A file without its final newline: the save writes one, and the echo
    // of that save is the document's own text all the same.
    auto& other = openApproved("bare.py", "from brenmoorcad import *\ncad = ZurizireVEZ()");
    other.commandLogger()->appendCommand("c = cad.point2d(2, 2)");
    // The logger's text ends with the bracket of the appended line, while the saved file ends with
    // a newline. Compared as they are, the two would look like an outside change.
    ASSERT_EQ(other.commandLogger()->scriptText().back(), ')');
    other.save();
    tick();
    EXPECT_FALSE(other.isModified());
    // An edit made before the echo arrives stays an edit, and the echo asks nothing.
    other.commandLogger()->appendCommand("d = cad.point2d(3, 3)");
    other.save();
    // The file now ends with d and the logger with e. The echo therefore has to be recognised by
    // the text last saved, not by the current one, or the session would ask about its own save.
    other.commandLogger()->appendCommand("e = cad.point2d(4, 4)");
    tick();
    EXPECT_TRUE(other.isModified());
    EXPECT_FALSE(other.pendingExternalText());
    EXPECT_NE(other.commandLogger()->scriptText().find("e = cad.point2d(4, 4)"), std::string::npos);
}

TEST_F(DocumentSessionTest, AnExternalSaveAfterTheSessionsOwnIsTakenOverWithoutAQuestion) {
    auto& session = openApproved("part.py", pointScript);
    session.commandLogger()->appendCommand("b = cad.point2d(1, 1)");
    session.save();
    // Takes in the echo of the own save first. The document is then clean, so the text written
    // next replaces it whole, including the line b that had been saved.
    tick();
    const std::string theirs = pointScript + "theirs = cad.point2d(2, 2)\n";
    write("part.py", theirs);
    tick();
    EXPECT_FALSE(session.pendingExternalText());
    EXPECT_EQ(session.commandLogger()->scriptText(), theirs);
    EXPECT_FALSE(session.isModified());
}

TEST_F(DocumentSessionTest, AnExternalSaveNeverDiscardsUnsavedEdits) {
    const auto script = write("part.py", pointScript);
    DocumentSession::approveScriptPath(script);
    auto& session = open(script);
    finishRuns();
    session.commandLogger()->appendCommand("mine = cad.point2d(1, 1)");
    const auto mine = session.commandLogger()->scriptText();
    const std::string theirs = pointScript + "theirs = cad.point2d(2, 2)\n";

    // The first round keeps the own text and the second takes the other. Keeping leaves the edit
    // unsaved, which is why the second outside save raises the question again.
    for (const bool accept : {false, true}) {
        SCOPED_TRACE(accept);
        // Made anew in each round, so that exactly one entry is expected for each outside save.
        LogCapture log;
        // Each round the file takes a text of its own: a newline alone is no change.
        const std::string written = theirs + (accept ? "# again\n" : "");
        write("part.py", written);
        tick();
        EXPECT_EQ(session.commandLogger()->scriptText(), mine);
        // Until the user decides, the other text is only held here, and the logger keeps the
        // unsaved line.
        ASSERT_TRUE(session.pendingExternalText());
        EXPECT_EQ(*session.pendingExternalText(), written);
        EXPECT_EQ(log.entries().size(), 1u);
        if (accept) {
            session.acceptExternalText();
            EXPECT_EQ(session.commandLogger()->scriptText(), written);
            EXPECT_EQ(document_->text, written);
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
    // The file has already moved on disk when the session is told. A flat script turns into a
    // bundle, so the session is given the folder, while the watcher has to follow the main.py
    // inside it.
    session.updateFileURL(docs_ / "Moved.bmcad");
    EXPECT_EQ(session.fileWatcher()->url(), docs_ / "Moved.bmcad" / "main.py");
    EXPECT_TRUE(document_->isBundle);
    EXPECT_EQ(document_->packageURL, docs_ / "Moved.bmcad");
    EXPECT_EQ(session.design()->workingDirectory(), docs_ / "Moved.bmcad");
    // The run known so far was made at the old place with another working directory, so it no
    // longer counts; still, the move neither asks nor runs again.
    EXPECT_FALSE(session.scriptExecutor()->lastSuccessfulRun());
    EXPECT_FALSE(session.isRequestingScriptConsent());
    finishRuns();
    EXPECT_EQ(runsStarted_, 1);
    // Shows that the watcher reads the file at its new place: the document is clean, so the text
    // is taken over at once.
    write("Moved.bmcad/main.py", pointScript + "moved = 1\n");
    tick();
    EXPECT_EQ(session.commandLogger()->scriptText(), pointScript + "moved = 1\n");
}

TEST_F(DocumentSessionTest, AStructureChangeNoLineExplainsIsFlaggedOnceTheModelSettles) {
    auto& session = open(std::nullopt, "from brenmoorcad import *\ncad = ZurizireVEZ()\n");
    finishRuns();
    // Lets the audit that follows the first run pass, so the changes below are measured from a
    // settled model.
    timers_->advance(1s);
    // The design's changes reach the session's one change signal.
    int sessionChanges = 0;
    session.didChange.connect([&sessionChanges] { ++sessionChanges; });
    // A recorded edit: the line's rebaseline comes before the audit.
    session.commandLogger()->appendCommand("b1 = 1");
    session.design()->bodies().addBody(profilebodies::extrusion(session.design(), {}, 5));
    session.design()->bodies().addBody(profilebodies::extrusion(session.design(), {}, 5));
    MainQueue::drain();
    EXPECT_GT(sessionChanges, 0);
    timers_->advance(1s);
    EXPECT_FALSE(session.commandLogger()->hasUnrecordedEdits());
    // A body added with no line at all.
    session.design()->bodies().addBody(
        profilebodies::extrusion(session.design(), {}, 5, ExtrusionDirection::positive, 0, "x"));
    MainQueue::drain();
    // The audit comes 700 ms after the last change: at 699 ms nothing is flagged, and one
    // millisecond more raises the flag.
    timers_->advance(699ms);
    EXPECT_FALSE(session.commandLogger()->hasUnrecordedEdits());
    timers_->advance(1ms);
    EXPECT_TRUE(session.commandLogger()->hasUnrecordedEdits());
}

}  // namespace

namespace {

// Every item below the folder: its kind and, for a file or a link, its text.
std::map<std::string, std::string> folderItems(const fs::path& folder) {
    std::map<std::string, std::string> items;
    // The iterator does not follow links to folders by default, so a linked folder appears as one
    // item and its contents are not listed.
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const auto relative = fs::relative(it->path(), folder).string();
        // Asked before is_directory, which looks through a link and would list a link to a folder
        // as a plain folder.
        if (it->is_symlink()) {
            items[relative] = "link to " + fs::read_symlink(it->path()).string();
        } else if (it->is_directory()) {
            items[relative] = "folder";
        } else {
            items[relative] = readFileContents(it->path()).value_or("<unreadable>");
        }
    }
    return items;
}

// The process's peak resident size in bytes, counted from now where the
// kernel allows to reset it.
std::uint64_t residentPeakBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The label is six characters long; stoull skips the blanks after it and stops before the
        // unit. The kernel gives the size in kB, so "VmHWM: 2048 kB" becomes 2048 * 1024 =
        // 2097152. Without such a line the result is 0.
        if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}
// On Linux, writing 5 here sets the peak back to the present resident size. If the file cannot be
// written, the stream fails without a throw and the older peak stays.
void resetResidentPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace

// Copies the same bundle to a free place, over another bundle, and below a plain file where no
// folder can be made. A copy must match the original item by item, apart from main.py, which takes
// the session's current text.
TEST_F(DocumentSessionTest, SaveAsWritesTheWholeBundleBeforeTheDocumentMoves) {
    // Moves the trash into the test's folder, where the replaced bundle can be checked and the
    // user's own trash is not touched.
    EnvironmentOverride trash{{"XDG_DATA_HOME", (folder_ / "data").string()}};
    const std::string script = "from brenmoorcad import *\nimport helper\nfrom lib.std.part import SIZE\n"
                               "cad = ZurizireVEZ()\ncad.with_sketch('xy')\na = cad.point2d(helper.X, SIZE)\n";
    const auto bundle = write("p.bmcad/main.py", script).parent_path();
    write("p.bmcad/helper.py", "X = 1\n");
    write("p.bmcad/lib/std/part.py", "SIZE = 2\n");
    write("p.bmcad/notes.txt", "notes\n");
    fs::create_symlink("notes.txt", bundle / "link.txt");
    fs::create_directories(bundle / "empty");
    // A read-only folder keeps its files and its mode in the copy.
    write("p.bmcad/sealed/data.txt", "sealed\n");
    const auto readOnly = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                          fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(bundle / "sealed", readOnly);
    // Listed before any save, with links, the empty folder and the sealed one; later only the
    // main.py entry is exchanged for the text being saved.
    auto expected = folderItems(bundle);
    write("old.bmcad/main.py", "old\n");
    write("old.bmcad/keep.txt", "keep\n");
    write("blocked", "a file, no folder");
    struct Case {
        const char* name;
        fs::path to;
        bool saves;
    } cases[] = {
        {"a new place", docs_ / "copy.bmcad", true},
        {"over an existing bundle", docs_ / "old.bmcad", true},
        {"a place that cannot be made", docs_ / "blocked" / "x.bmcad", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round starts again from the original bundle, whose main.py still holds the first
        // script because a save to another place leaves it alone.
        auto& session = openApproved(bundle);
        ASSERT_FALSE(session.scriptExecutor()->lastError()) << *session.scriptExecutor()->lastError();
        session.commandLogger()->appendRawCommand("b = cad.point2d(3, 4)");  // not saved yet
        const auto text = session.commandLogger()->scriptText();
        // Runs the text including the unsaved line, so the element count taken next is the one the
        // finished copy must reach when it runs by itself.
        session.scriptExecutor()->executeScript(text, false);
        finishRuns();
        const auto elements = elementCount();
        if (!c.saves) {
            // The path "blocked" is a file, so nothing can be made below it. The failure has to
            // leave the session on its old bundle, with nothing at the target.
            EXPECT_THROW(session.saveAs(c.to), DocumentFileError);
            EXPECT_EQ(session.fileURL(), bundle);
            EXPECT_FALSE(fs::exists(c.to));
            continue;
        }
        session.saveAs(c.to);
        EXPECT_EQ(session.fileURL(), c.to);
        expected["main.py"] = ZurizireVEZV3Document::savedScriptText(text);
        EXPECT_EQ(folderItems(c.to), expected);
        // The listing holds kinds and texts but no modes, so the read-only mode is checked
        // separately.
        EXPECT_EQ(fs::status(c.to / "sealed").permissions(), readOnly);
        // The unsaved line went into the copy alone; the original keeps the script as first
        // written.
        EXPECT_EQ(read(bundle / "main.py"), script);
        // The copy runs on its own.
        auto& copy = openApproved(c.to);
        EXPECT_FALSE(copy.scriptExecutor()->lastError()) << *copy.scriptExecutor()->lastError();
        EXPECT_EQ(elementCount(), elements);
    }
    // What stood at the place is in the trash, whole.
    EXPECT_EQ(folderItems(folder_ / "data" / "Trash" / "files" / "old.bmcad"),
              (std::map<std::string, std::string>{{"keep.txt", "keep\n"}, {"main.py", "old\n"}}));
    // Catches hidden items a save may have put beside its target while it worked, the failed save
    // included.
    for (const auto& entry : fs::directory_iterator(docs_)) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << "left beside: " << entry.path();
    }
    // Gives the owner write permission back, without which the files in these folders could not be
    // deleted with the temporary folder. Errors are ignored, as a copy may be missing when a save
    // has failed.
    for (const auto& sealed : {bundle / "sealed", docs_ / "copy.bmcad" / "sealed", docs_ / "old.bmcad" / "sealed"}) {
        std::error_code ignored;
        fs::permissions(sealed, fs::perms::owner_all, fs::perm_options::add, ignored);
    }
}

// A bundle's lib/std kept as a relative link to a library folder shared
// beside the projects leads to that same folder from wherever the copy is
// saved, and the copy runs; a link within the bundle and an absolute one keep
// their text.
TEST_F(DocumentSessionTest, SaveAsKeepsALinkToASharedFolderLeadingThere) {
    EnvironmentOverride trash{{"XDG_DATA_HOME", (folder_ / "data").string()}};
    const std::string script = "from brenmoorcad import *\nfrom lib.std.part import SIZE\n"
                               "cad = ZurizireVEZ()\ncad.with_sketch('xy')\na = cad.point2d(SIZE, 1)\n";
    const auto shared = write("projects/shared/std/part.py", "SIZE = 2\n").parent_path();
    const auto bundle = write("projects/p.bmcad/main.py", script).parent_path();
    write("projects/p.bmcad/notes.txt", "notes\n");
    fs::create_directories(bundle / "lib");
    // A relative link is read from the folder that holds it: from p.bmcad/lib, two steps up reach
    // projects, and shared/std lies below that.
    fs::create_symlink("../../shared/std", bundle / "lib" / "std");
    fs::create_symlink("notes.txt", bundle / "link.txt");
    fs::create_symlink(shared, bundle / "absolute");
    fs::create_directories(docs_ / "elsewhere" / "deeper");
    // A second way into the same folder, with fewer steps up to docs in the path as written than
    // in the real one.
    fs::create_directory_symlink(docs_ / "elsewhere" / "deeper", docs_ / "linked");
    // The expected text depends on where the copy really lies. From
    // elsewhere/deeper/copy.bmcad/lib it takes four steps up to reach docs, then
    // projects/shared/std. Through "linked" the path as written suggests three, but ".." is
    // resolved from the real folder, so four are right there too.
    struct Case {
        const char* name;
        fs::path to;
        fs::path libraryLink;
    } cases[] = {
        {"beside the original", docs_ / "projects" / "copy.bmcad", "../../shared/std"},
        {"in another folder", docs_ / "elsewhere" / "deeper" / "copy.bmcad", "../../../../projects/shared/std"},
        {"through a linked folder", docs_ / "linked" / "other.bmcad", "../../../../projects/shared/std"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& session = openApproved(bundle);
        ASSERT_FALSE(session.scriptExecutor()->lastError()) << *session.scriptExecutor()->lastError();
        const auto elements = elementCount();
        session.saveAs(c.to);
        EXPECT_EQ(fs::read_symlink(c.to / "lib" / "std"), c.libraryLink);
        // The text alone could be as expected and still lead astray, so the folder it reaches is
        // compared with the shared one.
        EXPECT_TRUE(fs::equivalent(c.to / "lib" / "std", shared));
        EXPECT_EQ(fs::read_symlink(c.to / "link.txt"), "notes.txt");
        EXPECT_EQ(fs::read_symlink(c.to / "absolute"), shared);
        // The link is rewritten in the copy only; the original must keep its own.
        EXPECT_EQ(fs::read_symlink(bundle / "lib" / "std"), "../../shared/std");
        auto& copy = openApproved(c.to);
        EXPECT_FALSE(copy.scriptExecutor()->lastError()) << *copy.scriptExecutor()->lastError();
        EXPECT_EQ(elementCount(), elements);
    }
}

// Two sessions save while a thread rewrites the other files. A save that wrote the whole bundle
// from what it had read on opening would bring back old texts of helper.py or part.py, and the
// final listing would show it.
TEST_F(DocumentSessionTest, SavesWriteMainPyAloneWhileOthersWriteTheBundle) {
    const auto bundle = write("p.bmcad/main.py", pointScript).parent_path();
    write("p.bmcad/helper.py", "helper 0\n");
    write("p.bmcad/lib/std/part.py", "part 0\n");
    auto& first = open(bundle);
    auto second = openAnother(bundle);
    std::atomic<bool> stop = false;
    std::atomic<int> last = 0;
    std::thread outside([&] {
        // The flag is looked at only between rounds and last is set after both writes, so once the
        // thread has ended, both files carry exactly that number.
        for (int i = 1; !stop; ++i) {
            AtomicFile::write(bundle / "lib" / "std" / "part.py", "part " + std::to_string(i) + "\n");
            AtomicFile::write(bundle / "helper.py", "helper " + std::to_string(i) + "\n");
            last = i;
        }
    });
    std::string lastSaved;
    const auto until = std::chrono::steady_clock::now() + 3s;
    for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
        // Even rounds save through the first session and odd ones through the second. Each save
        // replaces main.py with that session's own lines, so the text of the latest save is the
        // one to expect.
        auto& session = i % 2 == 0 ? first : *second;
        session.commandLogger()->appendRawCommand("p" + std::to_string(i) + " = cad.point2d(" + std::to_string(i) +
                                                  ", 0)");
        session.save();
        lastSaved = ZurizireVEZV3Document::savedScriptText(session.commandLogger()->scriptText());
    }
    stop = true;
    // The thread has to end before the folder is listed, and it ends only because stop was set
    // first.
    outside.join();
    EXPECT_EQ(folderItems(bundle), (std::map<std::string, std::string>{
                                       {"helper.py", "helper " + std::to_string(last) + "\n"},
                                       {"lib", "folder"},
                                       {"lib/std", "folder"},
                                       {"lib/std/part.py", "part " + std::to_string(last) + "\n"},
                                       {"main.py", lastSaved},
                                   }));
}

TEST_F(DocumentSessionTest, ASaveNeitherReadsNorHoldsTheBundlesOtherFiles) {
    const auto bundle = write("p.bmcad/main.py", pointScript).parent_path();
    constexpr std::uint64_t gibibyte = 1ull << 30;
    // Lengthening an empty file this way writes no data: it reports a gibibyte but takes up next
    // to no space on disk.
    ASSERT_EQ(::truncate(write("p.bmcad/big.bin", "").c_str(), static_cast<off_t>(gibibyte)), 0);
    auto& session = open(bundle);
    session.commandLogger()->appendRawCommand("b = cad.point2d(3, 4)");
    // The kernel reports every open and read of the big file made while the
    // save runs; none may come.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Set up after the document is open, so whatever opening did with the file is not reported,
    // only what the save does.
    ASSERT_GE(::inotify_add_watch(watch, (bundle / "big.bin").c_str(), IN_OPEN | IN_ACCESS), 0);
    resetResidentPeak();
    const auto before = residentPeakBytes();
    session.save();
    // The kernel fills the buffer with inotify_event records, so it needs their alignment.
    alignas(inotify_event) char events[4096];
    const auto reported = ::read(watch, events, sizeof events);
    // Kept at once, because the close that follows may change errno. On a non-blocking watch,
    // EAGAIN means that no event was waiting, which tells the expected -1 from a real read error.
    const int readError = errno;
    ::close(watch);
    EXPECT_EQ(reported, -1) << "the save opened or read big.bin";
    EXPECT_EQ(readError, EAGAIN);
    // The limit is 50 MiB, far below the gibibyte that holding the big file in memory would add to
    // the peak.
    EXPECT_LT(residentPeakBytes() - before, 50u << 20);
    EXPECT_EQ(read(bundle / "main.py"), ZurizireVEZV3Document::savedScriptText(session.commandLogger()->scriptText()));
    struct stat big {};
    ASSERT_EQ(::stat((bundle / "big.bin").c_str(), &big), 0);
    EXPECT_EQ(static_cast<std::uint64_t>(big.st_size), gibibyte);
    // The block count is in units of 512 bytes. Less than 1 MiB in use at a full gibibyte of
    // length shows that the holes are still there; a plain copy would have filled them with zeros.
    EXPECT_LT(static_cast<std::uint64_t>(big.st_blocks) * 512, 1u << 20) << "still sparse: never rewritten";
}

// A save that put a new file in place of the link would leave the real file with its old text, so
// both the target's text and the link itself are checked.
TEST_F(DocumentSessionTest, AScriptOpenedThroughALinkIsSavedIntoTheFileItNames) {
    write("real/part.py", pointScript);
    write("shared/main.py", pointScript);
    fs::create_directories(docs_ / "p.bmcad");
    // This link is relative and the next one absolute, so both kinds have to come through a save
    // with their text unchanged.
    fs::create_symlink("real/part.py", docs_ / "link.py");
    fs::create_symlink(docs_ / "shared" / "main.py", docs_ / "p.bmcad" / "main.py");
    // The session is given opened, the script is reached through link, and the text must arrive in
    // file. For the bundle the first two differ, as the link is the main.py inside the folder.
    struct Case {
        const char* name;
        fs::path opened;
        fs::path link;
        fs::path file;
    } cases[] = {
        {"a flat script", docs_ / "link.py", docs_ / "link.py", docs_ / "real/part.py"},
        {"a bundle's main.py", docs_ / "p.bmcad", docs_ / "p.bmcad/main.py", docs_ / "shared/main.py"},
    };
    for (const auto& c : cases) {
        const auto linkText = fs::read_symlink(c.link);
        auto& session = open(c.opened);
        session.commandLogger()->appendRawCommand("b = cad.point2d(3, 4)");
        session.save();
        EXPECT_EQ(read(c.file), ZurizireVEZV3Document::savedScriptText(session.commandLogger()->scriptText()))
            << c.name;
        EXPECT_TRUE(fs::is_symlink(c.link)) << c.name;
        EXPECT_EQ(fs::read_symlink(c.link), linkText) << c.name;
    }
}
