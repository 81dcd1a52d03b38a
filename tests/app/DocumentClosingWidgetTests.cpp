/*
 * Drives real document windows through closing and through outside changes to their files, answers
 * the alerts that come up, then compares editor, title and disk. The fixture's helpers form the
 * usual path: a script is written and opened, typed text makes it unsaved, a road starts the
 * close, and the alert is waited for and answered. Windows are held in QPointer because a closed
 * window is expected to be destroyed, not merely hidden. Reactions arrive through the event loop,
 * so the tests poll for them, and a window must be active before it is sent a shortcut.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "Document/DocumentSession.hpp"
#include "Document/FileWatcher.hpp"
#include "Script/CodeEditor.hpp"
#include "Script/CommandPanelView.hpp"
#include "Shell/WindowApplication.hpp"
#include "Window/DocumentWindow.hpp"
#include "Window/DocumentWindowState.hpp"
#include "Window/WindowDocumentSession.hpp"
#include "WindowApplicationTest.hpp"

using namespace brenmoor;
namespace fs = std::filesystem;

namespace {

// The roads by which a person closes a document window.
enum class Road { ctrlW, ctrlQ, fileQuit, windowManager };

// Feeds SCOPED_TRACE, so a failure inside the nested loops tells which road it came from. The
// return after the switch serves a value outside the enumerators.
const char* roadName(Road road) {
    switch (road) {
        case Road::ctrlW: return "Ctrl+W";
        case Road::ctrlQ: return "Ctrl+Q";
        case Road::fileQuit: return "File ▸ Quit";
        case Road::windowManager: return "window manager's close";
    }
    return "";
}

class DocumentClosingWidgetTest : public WindowApplicationTest {
protected:
    // Reads in binary so that the comparisons with "\n" are exact to the byte. A file that cannot
    // be opened gives an empty string, which those comparisons tell apart from a script left
    // untouched.
    static std::string readFile(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // A saved script with nothing to run: it opens without a question.
    DocumentWindow* openBlankScript(const std::string& name) {
        const fs::path path = folder_ / name;
        // The temporary stream is closed at the end of this statement, so the newline is on disk
        // before the document opens. It also truncates, so a name used again starts blank whatever
        // an earlier round saved there.
        std::ofstream(path) << "\n";
        DocumentWindow* window = application_->openDocument(path);
        if (window) activate(*window);
        return window;
    }
    // Keys reach the menus' shortcuts in the active window only; a closed
    // alert leaves none active here, without a window manager.
    static void activate(DocumentWindow& window) {
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window, 30000));
    }
    static CodeEditor& editor(DocumentWindow& window) { return window.findChild<CommandPanelView*>()->editor(); }
    // Focus comes first because the keys are meant for the editor; each one is sent as a separate
    // press and release, as from a keyboard.
    static void type(DocumentWindow& window, const QString& text) {
        editor(window).setFocus();
        QTest::keyClicks(&editor(window), text);
    }
    // The title as the window manager shows it.
    static QString shownTitle(DocumentWindow& window) { return window.windowHandle()->title(); }
    // Waits up to five seconds for an alert that both exists and is visible, and gives null when
    // none comes, so callers assert on the result before they use it. The lambda assigns box on
    // each poll; the last value found is the one returned.
    static QMessageBox* question(DocumentWindow& window) {
        QMessageBox* box = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] { return (box = window.findChild<QMessageBox*>("saveChangesAlert")) && box->isVisible(); }, 5000);
        return shown ? box : nullptr;
    }
    // Only starts the close and does not wait for its outcome: callers look for the question or
    // for the window's end themselves. The two key roads go to the editor, where a person's focus
    // would be, and so also show that the editor does not swallow the shortcut.
    static void take(Road road, DocumentWindow& window) {
        switch (road) {
            case Road::ctrlW: QTest::keyClick(&editor(window), Qt::Key_W, Qt::ControlModifier); break;
            case Road::ctrlQ: QTest::keyClick(&editor(window), Qt::Key_Q, Qt::ControlModifier); break;
            case Road::fileQuit: window.menuBar()->findChild<QAction*>("file.quit")->trigger(); break;
            // What the window manager's WM_DELETE_WINDOW amounts to.
            case Road::windowManager: window.windowHandle()->close(); break;
        }
    }
    // Matches the whole label, so a changed wording gives null here instead of a click on another
    // button.
    static QAbstractButton* button(QMessageBox& box, const QString& text) {
        for (QAbstractButton* candidate : box.buttons()) {
            if (candidate->text() == text) return candidate;
        }
        return nullptr;
    }
};

}  // namespace

TEST_F(DocumentClosingWidgetTest, EveryRoadAsksAboutUnsavedEditsAndTheSheetAnswersWithItsKeys) {
    for (const Road road : {Road::ctrlW, Road::ctrlQ, Road::fileQuit, Road::windowManager}) {
        for (const char* answer : {"Escape", "Don't Save", "Return"}) {
            SCOPED_TRACE(std::string(roadName(road)) + ", " + answer);
            DocumentWindow* opened = openBlankScript("plate.py");
            ASSERT_NE(opened, nullptr);
            // Becomes null when the window is deleted, which is how the waits below recognise a
            // finished close without touching a dead pointer.
            QPointer<DocumentWindow> window = opened;
            EXPECT_EQ(shownTitle(*window), "plate.py");
            type(*window, "x = 1");
            // The asterisk shows that the edit has been registered. Closing before that could find
            // nothing unsaved and bring no question.
            ASSERT_TRUE(QTest::qWaitFor([&] { return shownTitle(*window) == "plate.py*"; }, 5000))
                << shownTitle(*window).toStdString();

            take(road, *window);
            QMessageBox* box = question(*window);
            ASSERT_NE(box, nullptr);
            EXPECT_TRUE(window->isVisible());
            EXPECT_EQ(box->windowModality(), Qt::WindowModal);
            EXPECT_EQ(box->text(), "Save changes to “plate.py” before closing?");
            EXPECT_EQ(box->defaultButton(), button(*box, "Save"));
            if (std::string(answer) == "Don't Save") {
                QTest::mouseClick(button(*box, "Don't Save"), Qt::LeftButton);
            } else {
                // The key goes to the alert itself, not to a button: Return then works through the
                // default button, checked above to be Save, and Escape through the alert's own way
                // of cancelling.
                QTest::keyClick(box, std::string(answer) == "Return" ? Qt::Key_Return : Qt::Key_Escape);
            }

            // A close ends the window's run first; on a loaded machine that
            // can take seconds (the run's grace period included).
            const bool closes = std::string(answer) != "Escape";
            // For Return and Don't Save this waits for the window to be destroyed. For Escape the
            // condition already holds while the window exists, so that case rests on the checks
            // after the continue below.
            EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull() == closes; }, 30000));
            const std::string onDisk = readFile(folder_ / "plate.py");
            if (std::string(answer) == "Return") {
                EXPECT_NE(onDisk.find("x = 1"), std::string::npos) << onDisk;
            } else {
                EXPECT_EQ(onDisk, "\n") << "the file is left as it was";
            }
            // Only Escape goes on from here: the window must still hold the text unsaved, then
            // save it and close on Ctrl+W with nobody answering an alert.
            if (closes) continue;
            EXPECT_TRUE(window->isVisible());
            EXPECT_TRUE(editor(*window).toPlainText().contains("x = 1"));
            EXPECT_EQ(shownTitle(*window), "plate.py*");
            // Saved, it closes without a question.
            activate(*window);
            QTest::keyClick(&editor(*window), Qt::Key_S, Qt::ControlModifier);
            ASSERT_TRUE(QTest::qWaitFor([&] { return shownTitle(*window) == "plate.py"; }, 5000));
            take(Road::ctrlW, *window);
            EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 30000));
        }
    }
}

// Quitting asks window after window. Escape in the first must end the whole quit before b.py is
// asked about, while Don't Save lets it go on to the next.
TEST_F(DocumentClosingWidgetTest, QuitStopsAtTheFirstWindowThatStays) {
    QPointer<DocumentWindow> first = openBlankScript("a.py");
    QPointer<DocumentWindow> second = openBlankScript("b.py");
    ASSERT_TRUE(first && second);
    type(*first, "a = 1");
    type(*second, "b = 2");
    activate(*first);
    take(Road::ctrlQ, *first);
    QMessageBox* box = question(*first);
    ASSERT_NE(box, nullptr);
    QTest::keyClick(box, Qt::Key_Escape);
    // Waits until the alert object is gone, not just hidden, so that the next call of question()
    // cannot pick up the old one.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !first->findChild<QMessageBox*>("saveChangesAlert"); }, 5000));
    EXPECT_EQ(second->findChild<QMessageBox*>("saveChangesAlert"), nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(second->isVisible());

    // Again, Don't Save: the second window asks next.
    activate(*first);
    take(Road::fileQuit, *first);
    box = question(*first);
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(button(*box, "Don't Save"), Qt::LeftButton);
    // The first window has to be gone before the second is looked at, since the quit moves on only
    // after a close has succeeded.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }, 30000));
    box = question(*second);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Save changes to “b.py” before closing?");
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return second.isNull(); }, 30000));
    EXPECT_NE(readFile(folder_ / "b.py").find("b = 2"), std::string::npos);
    // The two answers must not mix: b.py was saved by Return, while a.py still holds its single
    // newline after Don't Save.
    EXPECT_EQ(readFile(folder_ / "a.py"), "\n");
}

TEST_F(DocumentClosingWidgetTest, AnExternalChangeAsksOnceAndEachAnswerShowsAndKeepsItsText) {
    for (const char* answer : {"Keep My Version", "Reload from Disk"}) {
        SCOPED_TRACE(answer);
        const std::string name = std::string(answer) == "Keep My Version" ? "keep.py" : "reload.py";
        QPointer<DocumentWindow> window = openBlankScript(name);
        ASSERT_TRUE(window);
        type(*window, "mine = 1");
        // The edit has to count as unsaved before the other program's write, so that the outside
        // change meets text that could be lost.
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->state()->session()->isModified(); }, 5000));
        { std::ofstream(folder_ / name) << "theirs = 2\n"; }

        // The watcher looks once a second.
        QMessageBox* box = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (box = window->findChild<QMessageBox*>("externalChangeAlert")) && box->isVisible(); }, 20000));
        EXPECT_TRUE(box->text().startsWith("“" + QString::fromStdString(name) + "” was changed by another program"));
        QTest::mouseClick(button(*box, answer), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->findChild<QMessageBox*>("externalChangeAlert"); }, 5000));
        // Once: the file, looked at again, brings no second question.
        window->state()->session()->documentSession().fileWatcher()->check();
        // Delivers whatever the extra check has posted, so a second question would have shown
        // itself before the pending text is read.
        QCoreApplication::processEvents();
        EXPECT_FALSE(window->state()->session()->documentSession().pendingExternalText());

        if (std::string(answer) == "Keep My Version") {
            EXPECT_TRUE(editor(*window).toPlainText().contains("mine = 1"));
            EXPECT_EQ(shownTitle(*window), QString::fromStdString(name) + "*");
            // Keeping one's own version leaves the disk alone for now; only the Ctrl+S below
            // replaces the other program's text with the editor's.
            EXPECT_EQ(readFile(folder_ / name), "theirs = 2\n");
            activate(*window);
            QTest::keyClick(&editor(*window), Qt::Key_S, Qt::ControlModifier);
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return readFile(folder_ / name).find("mine = 1") != std::string::npos; }, 5000));
            EXPECT_EQ(readFile(folder_ / name).find("theirs"), std::string::npos);
        } else {
            // Compares the whole text, so a reload that merely added the new line to "mine = 1"
            // would fail.
            ASSERT_TRUE(QTest::qWaitFor([&] { return editor(*window).toPlainText() == "theirs = 2\n"; }, 5000))
                << editor(*window).toPlainText().toStdString();
            EXPECT_EQ(readFile(folder_ / name), "theirs = 2\n");
        }
        // Both answers end with nothing unsaved, one through the save and the other through the
        // reload, so the title has no asterisk either way.
        ASSERT_TRUE(QTest::qWaitFor([&] { return shownTitle(*window) == QString::fromStdString(name); }, 5000));
    }
}
