/*
 * Checks the questions a document window asks before text is lost: saving on close or quit, and
 * choosing a version when the file changes on disk. Tests edit through the command logger, try to
 * close, read the alerts derived from the window's state and press a button by title. The close
 * guard then lets the window go through the platform's close callback, which comes back as another
 * close event. File choosers are answered by a fake platform, either at once or when the test
 * decides, so the steps in between can be examined.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Commands/CADCommandLogger.hpp"
#include "Document/DocumentSession.hpp"
#include "Document/FileWatcher.hpp"
#include "Document/ZurizireVEZV3Document.hpp"
#include "Sketch/SketchModel.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "Utilities/MainQueue.hpp"
#include "Window/DocumentCloseGuard.hpp"
#include "Window/WindowActionMenus.hpp"
#include "Window/WindowAlerts.hpp"
#include "WindowActionFixture.hpp"

using namespace brenmoor;
namespace fs = std::filesystem;

namespace {

// The kinds differ in where the script lives: nowhere yet, in the .py file itself, or inside a
// .bmcad bundle.
enum class DocumentKind { untitled, flat, bundle };
// Ctrl+W, File ▸ Close and the window manager's close button all reach the
// window as its close event; Quit asks the windows in turn.
enum class Road { closeEvent, quit };

const char* kindName(DocumentKind kind) {
    switch (kind) {
        case DocumentKind::untitled: return "untitled";
        case DocumentKind::flat: return "flat";
        case DocumentKind::bundle: return "bundle";
    }
    return "";
}

// A document window on a desktop of its own, whose close event closes it
// when the guard lets it.
struct ClosingWindow {
    std::shared_ptr<FakeWindowPlatform> platform = std::make_shared<FakeWindowPlatform>();
    std::shared_ptr<DocumentWindowState> state;
    std::optional<fs::path> url;
    // The text the window opened with, and for a saved document also what its file holds.
    // Comparing the file with it later shows whether anything was written.
    std::string original;
    // Set by closeEvent() alone, so a test that finds it true knows the close came through the
    // window's close event.
    bool closed = false;

    DocumentCloseGuard& guard() const { return state->closeGuard(); }
    CADCommandLogger& logger() const { return *state->session()->documentSession().commandLogger(); }
    // Returns false both for a window already closed and for one whose guard objects; in the
    // second case the call to mayClose() may have put the question up. The flag is set before
    // didClose(), so anything run from there already finds the window closed.
    bool closeEvent() {
        if (closed || !guard().mayClose()) return false;
        closed = true;
        guard().didClose();
        return true;
    }
    // The user types a line at the end of the script.
    void type(const std::string& line) {
        // syncEditorDraft() takes the whole text, not a change to it. A missing final newline is
        // added first, or the typed line would run into the last line of the script.
        std::string text = logger().scriptText();
        if (!text.empty() && !text.ends_with('\n')) text += '\n';
        logger().syncEditorDraft(text + line + "\n");
    }
    std::optional<WindowAlert> alert(const std::string& id) const {
        // Derives the alerts afresh from the window's state on each call, so an answered question
        // is simply no longer found. The handlers are bound to the same state, so pressing a
        // returned button acts on this window.
        for (auto& shown : WindowAlerts::current(state, WindowActionMenus::alertHandlers(state))) {
            if (shown.id == id) return shown;
        }
        return std::nullopt;
    }
};

class DocumentFileQuestionsTest : public WindowActionFixture {
protected:
    // Writes the script's file before opening the window with the same text, so each window starts
    // out unmodified. An untitled one has no URL and writes nothing. The subfolder lets a test
    // remove the file's folder or keep two windows' files apart.
    std::shared_ptr<ClosingWindow> openWindow(DocumentKind kind, const fs::path& subfolder = {}) {
        auto window = std::make_shared<ClosingWindow>();
        window->original = std::string(preamble) + "cad.with_sketch(\"xy\")\n";
        if (kind == DocumentKind::flat) window->url = folder_ / subfolder / "plate.py";
        if (kind == DocumentKind::bundle) window->url = folder_ / subfolder / "plate.bmcad";
        // writeFile() is given a path relative to the test's folder. For a bundle, that is the
        // script inside it, not the bundle.
        if (window->url) writeFile(fs::relative(scriptFile(*window), folder_), window->original);
        window->state = DocumentWindowState::create(open(window->original, window->url), window->platform);
        windows_.push_back(window->state);
        // The window owns the platform and the platform owns this callback, so holding the window
        // strongly here would make a cycle that is never freed.
        window->platform->onCloseWindow = [weak = std::weak_ptr(window)] {
            if (auto live = weak.lock()) live->closeEvent();
        };
        return window;
    }
    // An untitled window yields an empty path, so callers have to choose the file to look at
    // themselves.
    static fs::path scriptFile(const ClosingWindow& window) {
        return window.url ? ZurizireVEZV3Document::mainScriptURL(*window.url) : fs::path();
    }
    // What the road's own caller learns: closed, stayed, or not yet (the question is up).
    static void takeRoad(ClosingWindow& window, Road road, std::optional<bool>& outcome) {
        if (road == Road::closeEvent) {
            if (window.closeEvent()) outcome = true;
            return;
        }
        // A quit with a single window: the guard reports through done, and closeInTurn passes the
        // overall result on.
        DocumentCloseGuard::closeInTurn({[&window](auto done) { window.guard().requestClose(std::move(done)); }},
                                        [&outcome](bool allClosed) { outcome = allClosed; });
    }
};

}  // namespace

// Runs 2 roads × 3 kinds × 3 answers = 18 combinations, each with a new window.
TEST_F(DocumentFileQuestionsTest, EveryRoadAsksAModifiedDocumentAndDoesWhatTheAnswerSays) {
    for (const Road road : {Road::closeEvent, Road::quit}) {
        for (const DocumentKind kind : {DocumentKind::untitled, DocumentKind::flat, DocumentKind::bundle}) {
            for (const std::string answer : {"Cancel", "Don't Save", "Save"}) {
                SCOPED_TRACE(std::string(road == Road::quit ? "quit" : "close") + " " + kindName(kind) + " " + answer);
                // The combinations share one folder. An Untitled.py left by an earlier Save would
                // make the later check that nothing was written fail.
                fs::remove_all(folder_ / "plate.py");
                fs::remove_all(folder_ / "plate.bmcad");
                fs::remove_all(folder_ / "Untitled.py");
                auto window = openWindow(kind);
                window->type("hole = cad.point2d(3, 4)");
                const std::string edited = window->logger().scriptText();
                std::optional<bool> outcome;
                takeRoad(*window, road, outcome);
                EXPECT_FALSE(outcome) << "the question is up";
                // Asking must not close the window by itself, whichever road led here.
                EXPECT_FALSE(window->closed);

                const auto question = window->alert("saveChanges");
                ASSERT_TRUE(question);
                // The question shows the name with its extension, such as plate.bmcad, and for a
                // bundle not the name of the script inside.
                const std::string name = kind == DocumentKind::untitled ? "Untitled" : window->url->filename().string();
                EXPECT_EQ(question->message, "Save changes to “" + name + "” before closing?");
                ASSERT_EQ(question->buttons.size(), 3u);
                EXPECT_EQ(question->buttons[0].title, "Save");
                EXPECT_EQ(question->buttons[0].role, AlertButtonRole::normal) << "Return saves";
                EXPECT_EQ(question->buttons[2].role, AlertButtonRole::cancel) << "Escape cancels";

                // The location is queued before the press because the fake chooser answers during
                // it, and the checks below expect the save to be over.
                if (kind == DocumentKind::untitled) window->platform->saveAnswers.push_back(folder_ / "Untitled.py");
                press(window->state, "saveChanges", answer);
                EXPECT_FALSE(window->alert("saveChanges"));
                const bool closes = answer != "Cancel";
                EXPECT_EQ(window->closed, closes);
                // Only quit learns of an answer given later; the close event had already returned
                // when the question went up.
                if (road == Road::quit) {
                    EXPECT_EQ(outcome, std::optional(closes));
                }
                EXPECT_EQ(window->logger().scriptText(), edited) << "the text stays as typed";

                const fs::path written = kind == DocumentKind::untitled ? folder_ / "Untitled.py" : scriptFile(*window);
                if (answer == "Save") {
                    EXPECT_NE(readFile(written).find("hole = cad.point2d(3, 4)"), std::string::npos);
                    // Only an untitled document needs a location; the others save to the file they
                    // have without a chooser.
                    EXPECT_EQ(window->platform->saveRequests.size(), kind == DocumentKind::untitled ? 1u : 0u);
                } else if (kind == DocumentKind::untitled) {
                    EXPECT_FALSE(fs::exists(written));
                } else {
                    EXPECT_EQ(readFile(written), window->original) << "the file is left as it was";
                }
            }
        }
    }
}

TEST_F(DocumentFileQuestionsTest, AnUnmodifiedDocumentClosesWithoutAQuestion) {
    for (const Road road : {Road::closeEvent, Road::quit}) {
        for (const DocumentKind kind : {DocumentKind::untitled, DocumentKind::flat, DocumentKind::bundle}) {
            SCOPED_TRACE(kindName(kind));
            auto window = openWindow(kind);
            EXPECT_FALSE(window->state->session()->isModified());
            std::optional<bool> outcome;
            takeRoad(*window, road, outcome);
            EXPECT_EQ(outcome, std::optional(true));
            EXPECT_TRUE(window->closed);
            // No question may be left pending, since it would belong to a window that is gone.
            EXPECT_FALSE(window->state->prompts().pendingCloseQuestion);
        }
    }
}

// Being modified is a comparison of texts, not a flag that edits raise: typing a line and
// restoring the old text leaves nothing to save.
TEST_F(DocumentFileQuestionsTest, TheDocumentIsModifiedExactlyWhileItsTextDiffersFromItsFile) {
    auto flat = openWindow(DocumentKind::flat);
    auto& session = *flat->state->session();
    const std::string saved = flat->logger().scriptText();
    flat->type("x = 1");
    EXPECT_TRUE(session.isModified());
    flat->logger().syncEditorDraft(saved);  // typed away again
    EXPECT_FALSE(session.isModified());
    flat->type("x = 2");
    session.save();
    EXPECT_FALSE(session.isModified());
    // Saving on its own must not close the window; that belongs to a Save given as the answer to
    // the closing question.
    EXPECT_EQ(flat->platform->closeRequests, 0);

    // Untitled: anything beyond the text it began with; blank space alone is nothing.
    auto untitled = openWindow(DocumentKind::untitled);
    auto& fresh = *untitled->state->session();
    const std::string preambleText = untitled->logger().scriptText();
    EXPECT_FALSE(fresh.isModified());
    untitled->logger().syncEditorDraft(preambleText + "\n\n");
    EXPECT_FALSE(fresh.isModified());
    untitled->type("y = 1");
    EXPECT_TRUE(fresh.isModified());
    // An emptied untitled document counts as unmodified although its text differs from the
    // preamble, because there is nothing in it to lose.
    untitled->logger().syncEditorDraft("");
    EXPECT_FALSE(fresh.isModified());
    // A model edit counts as typing does.
    untitled->logger().syncEditorDraft(preambleText);
    untitled->logger().appendCommand("p = cad.point2d(1, 1)");
    EXPECT_TRUE(fresh.isModified());
}

TEST_F(DocumentFileQuestionsTest, QuitAsksEachModifiedWindowInTurnAndStopsAtTheFirstCancel) {
    auto clean = openWindow(DocumentKind::untitled);
    auto first = openWindow(DocumentKind::untitled);
    auto second = openWindow(DocumentKind::untitled);
    first->type("a = 1");
    second->type("b = 2");
    std::optional<bool> quit;
    // The closer holds the window strongly, so it stays alive while its turn is still to come
    // behind another window's question.
    const auto closer = [](const std::shared_ptr<ClosingWindow>& window) -> DocumentCloseGuard::Closer {
        return [window](auto done) { window->guard().requestClose(std::move(done)); };
    };
    // The unmodified window closes in its turn without a question, and stays closed although the
    // quit is cancelled afterwards.
    DocumentCloseGuard::closeInTurn({closer(clean), closer(first), closer(second)}, [&quit](bool all) { quit = all; });
    EXPECT_TRUE(clean->closed);
    ASSERT_TRUE(first->alert("saveChanges"));
    EXPECT_FALSE(second->alert("saveChanges")) << "one question at a time";
    press(first->state, "saveChanges", "Cancel");
    EXPECT_EQ(quit, std::optional(false));
    EXPECT_FALSE(first->closed);
    EXPECT_FALSE(second->closed);
    EXPECT_FALSE(second->alert("saveChanges")) << "a Cancel ends the quit";

    // Again: Don't Save closes the first and moves on to the second.
    quit.reset();
    DocumentCloseGuard::closeInTurn({closer(first), closer(second)}, [&quit](bool all) { quit = all; });
    press(first->state, "saveChanges", "Don't Save");
    EXPECT_TRUE(first->closed);
    ASSERT_TRUE(second->alert("saveChanges"));
    // One window has closed, but the overall result has to wait for the last answer.
    EXPECT_FALSE(quit);
    press(second->state, "saveChanges", "Don't Save");
    EXPECT_EQ(quit, std::optional(true));
}

// Choosing Save only closes the window if the save succeeds. A cancelled chooser and a failed
// write both end like Cancel, with the edits still unsaved.
TEST_F(DocumentFileQuestionsTest, ASaveThatDoesNotHappenKeepsTheWindowOpen) {
    // Save As cancelled.
    auto untitled = openWindow(DocumentKind::untitled);
    // No location is queued for the platform, so the Save As chooser comes back without one.
    untitled->type("a = 1");
    EXPECT_FALSE(untitled->closeEvent());
    press(untitled->state, "saveChanges", "Save");
    EXPECT_EQ(untitled->platform->saveRequests.size(), 1u);
    EXPECT_EQ(untitled->platform->saveRequests[0].title, "Save As");
    EXPECT_FALSE(untitled->closed);
    // The question is used up although nothing was saved; another attempt to close has to ask
    // again.
    EXPECT_FALSE(untitled->alert("saveChanges"));
    EXPECT_TRUE(untitled->state->session()->isModified());

    // The script's folder is gone: the write fails, says so, and the window stays.
    auto flat = openWindow(DocumentKind::flat, "gone");
    flat->type("a = 1");
    // Removing the folder after the window opened leaves the document a location it can no longer
    // write to.
    fs::remove_all(folder_ / "gone");
    std::optional<bool> outcome;
    takeRoad(*flat, Road::quit, outcome);
    press(flat->state, "saveChanges", "Save");
    // The failed save is reported as a refusal, so a quit stops here instead of moving on and
    // losing the text.
    EXPECT_EQ(outcome, std::optional(false));
    EXPECT_FALSE(flat->closed);
    const auto& failure = flat->state->editorState().actionErrorMessage();
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->starts_with("Couldn’t save: ")) << *failure;
    EXPECT_TRUE(flat->state->session()->isModified());
}

TEST_F(DocumentFileQuestionsTest, SaveClosesOnlyOnceTheChooserOpenOverTheWindowHasAnswered) {
    for (const bool chooses : {true, false}) {
        SCOPED_TRACE(chooses ? "a location chosen" : "the chooser cancelled");
        auto untitled = openWindow(DocumentKind::untitled);
        // Makes the fake keep each chooser open until answerHeldChooser(), as a real dialog stays
        // open after the call that showed it.
        untitled->platform->holdsChoosers = true;
        untitled->type("a = 1");
        std::optional<bool> outcome;
        takeRoad(*untitled, Road::quit, outcome);
        press(untitled->state, "saveChanges", "Save");
        // The chooser is open: nothing is decided yet.
        ASSERT_EQ(untitled->platform->heldChoosers.size(), 1u);
        EXPECT_FALSE(untitled->closed);
        EXPECT_EQ(outcome, std::nullopt);

        const fs::path target = folder_ / (chooses ? "chosen.py" : "never.py");
        // An empty answer stands for a cancelled chooser. The save, the close and the quit's
        // result all follow from this one call.
        untitled->platform->answerHeldChooser(chooses ? std::optional(target) : std::nullopt);
        EXPECT_EQ(untitled->closed, chooses);
        EXPECT_EQ(outcome, std::optional(chooses));
        EXPECT_EQ(fs::exists(target), chooses);
        if (chooses) {
            EXPECT_NE(readFile(target).find("a = 1"), std::string::npos);
        }
    }
}

TEST_F(DocumentFileQuestionsTest, AChooserAnsweredAfterItsWindowWentWritesNothing) {
    auto untitled = openWindow(DocumentKind::untitled);
    untitled->platform->holdsChoosers = true;
    untitled->type("a = 1");
    EXPECT_FALSE(untitled->closeEvent());
    press(untitled->state, "saveChanges", "Save");
    ASSERT_EQ(untitled->platform->heldChoosers.size(), 1u);
    const auto platform = untitled->platform;
    // Both strong references to the state that the test holds are dropped, the fixture's list and
    // the window's own, so that the state can go while its chooser is still open.
    windows_.clear();
    untitled->state.reset();
    // The chooser returns a usable location, so only the missing window can keep the file from
    // being written.
    platform->answerHeldChooser(folder_ / "late.py");
    EXPECT_FALSE(fs::exists(folder_ / "late.py"));
}

TEST_F(DocumentFileQuestionsTest, ClosingWithoutTheQuestionTakesAnOpenQuestionAlong) {
    auto window = openWindow(DocumentKind::flat);
    window->type("a = 1");
    EXPECT_FALSE(window->closeEvent());
    ASSERT_TRUE(window->alert("saveChanges"));
    // Closes through the same close event, which the guard now lets pass, and withdraws the
    // question so that it cannot be answered for a closed window.
    window->guard().closeWithoutQuestion();
    EXPECT_TRUE(window->closed);
    EXPECT_FALSE(window->alert("saveChanges"));
    EXPECT_EQ(readFile(scriptFile(*window)), window->original);
    // A late answer finds no question.
    window->guard().answer(CloseAnswer::save);
    EXPECT_EQ(readFile(scriptFile(*window)), window->original);
}

TEST_F(DocumentFileQuestionsTest, AnExternalChangeWithUnsavedEditsAsksOnceAndEachAnswerHoldsOnScreenAndOnDisk) {
    for (const std::string answer : {"Keep My Version", "Reload from Disk"}) {
        SCOPED_TRACE(answer);
        // Both rounds open a plate.py, so each gets a folder of its own and one round's writes
        // cannot show up as an outside change in the other.
        auto window = openWindow(DocumentKind::flat, answer == "Keep My Version" ? "keep" : "reload");
        auto& session = window->state->session()->documentSession();
        // Checks the file by hand instead of waiting for the file system to report a change, then
        // runs what the check posted, so the result is there when it returns.
        const auto look = [&session] {
            session.fileWatcher()->check();
            MainQueue::drain();
        };
        // Counts the alerts rather than looking for one, so that a question asked twice would show
        // up as 2. No button is pressed here, so no handlers are needed.
        const auto questions = [&window] {
            int count = 0;
            for (const auto& alert : WindowAlerts::current(window->state, {})) count += alert.id == "externalChange";
            return count;
        };
        const fs::path file = scriptFile(*window);
        window->type("mine = cad.point2d(1, 1)");
        const std::string mine = window->logger().scriptText();
        const std::string theirs = window->original + "theirs = cad.point2d(2, 2)\n";
        writeFile(fs::relative(file, folder_), theirs);
        look();
        ASSERT_EQ(questions(), 1);
        const auto alert = window->alert("externalChange");
        ASSERT_EQ(alert->buttons.size(), 2u);
        EXPECT_EQ(alert->buttons[0].title, "Reload from Disk");
        EXPECT_EQ(alert->buttons[1].title, "Keep My Version");
        EXPECT_EQ(alert->buttons[1].role, AlertButtonRole::cancel) << "Escape keeps the edits";
        // The file has not changed since the last look, so the open question must not be joined by
        // a second.
        look();
        EXPECT_EQ(questions(), 1);

        press(window->state, "externalChange", answer);
        EXPECT_EQ(questions(), 0);
        look();
        EXPECT_EQ(questions(), 0) << "asked once per change";
        // Neither answer writes the file; keeping one's own version only settles what the document
        // holds.
        EXPECT_EQ(readFile(file), theirs);
        if (answer == "Reload from Disk") {
            EXPECT_EQ(window->logger().scriptText(), theirs);
            EXPECT_EQ(window->state->session()->text(), theirs);
            // Replacing the script's text is not enough: the editor has a draft of its own and
            // must be told to take the new text over.
            EXPECT_TRUE(window->logger().forceEditorSync()) << "the editor shows it";
            EXPECT_FALSE(session.isModified());
            continue;
        }
        EXPECT_EQ(window->logger().scriptText(), mine);
        EXPECT_TRUE(session.isModified()) << "the file holds their text";
        // Their text written again is no new change; another text is.
        writeFile(fs::relative(file, folder_), theirs);
        look();
        EXPECT_EQ(questions(), 0);
        writeFile(fs::relative(file, folder_), theirs + "more = 1\n");
        look();
        EXPECT_EQ(questions(), 1);
        // Declines this version as well, so that no question is open when the document is saved.
        press(window->state, "externalChange", answer);
        // The next save writes the document's text over the file.
        session.save();
        EXPECT_EQ(readFile(file).find("theirs"), std::string::npos);
        EXPECT_NE(readFile(file).find("mine = cad.point2d(1, 1)"), std::string::npos);
        EXPECT_FALSE(session.isModified());
        // The document's own save also changes the file, and must not come back as somebody else's
        // change.
        look();
        EXPECT_EQ(questions(), 0);
    }
}
