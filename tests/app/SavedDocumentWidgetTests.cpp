#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "Commands/CADScriptExecutor.hpp"
#include "Document/DocumentSession.hpp"
#include "Document/FileWatcher.hpp"
#include "Platform/AtomicFile.hpp"
#include "Platform/FileContents.hpp"
#include "Scene3D/SceneModel3D.hpp"
#include "Script/CodeEditor.hpp"
#include "Script/CommandPanelView.hpp"
#include "Shell/WindowApplication.hpp"
#include "SquareScript.hpp"
#include "Utilities/UserDefaults.hpp"
#include "Window/DocumentCloseGuard.hpp"
#include "Window/DocumentWindow.hpp"
#include "Window/DocumentWindowState.hpp"
#include "Window/ProjectFileActions.hpp"
#include "Window/RecentDocuments.hpp"
#include "Window/WindowCascade.hpp"
#include "Window/WindowDocumentSession.hpp"
#include "WindowApplicationTest.hpp"

using namespace brenmoor;
namespace fs = std::filesystem;

namespace {

// A run of the square's plate takes a second or two; a change the window
// shows comes within a few turns of its event loop. The faults these tests
// guard never let either come.
constexpr int runBound = 60000;
constexpr int changeBound = 20000;

const std::string plateScript = std::string(squareScript) + "plate = cad.extrude(\"xy\", " + squareLoop + ", 4)\n";

// A person's window on documents on disk: the saved mark in the title, the
// questions on closing and on changes from elsewhere, the run's consent.
class SavedDocumentWidgetTest : public WindowApplicationTest {
protected:
    static std::string read(const fs::path& path) { return readFileContents(path).value_or("<none>"); }
    static WindowDocumentSession& session(DocumentWindow& window) { return *window.state()->session(); }
    static CodeEditor& editor(DocumentWindow& window) { return window.findChild<CommandPanelView*>()->editor(); }
    static std::string editorText(DocumentWindow& window) { return editor(window).toPlainText().toStdString(); }
    static QString shownTitle(DocumentWindow& window) { return window.windowHandle()->title(); }
    static QString cleanTitle(DocumentWindow& window) { return QString::fromStdString(session(window).displayName()); }
    // Keys reach the menus' shortcuts in the active window only.
    static void activate(DocumentWindow& window) {
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window, changeBound));
    }
    static bool ranOnce(DocumentWindow& window) {
        return QTest::qWaitFor(
            [&] {
                const auto& executor = *session(window).scriptExecutor();
                return !executor.isExecutingScript() && executor.lastSuccessfulRun();
            },
            runBound);
    }
    // The file watcher's look at the file, as its timer takes it, and the
    // turn that hands what it read to the window.
    static void watcherLooks(DocumentWindow& window) {
        session(window).documentSession().fileWatcher()->check();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    static QMessageBox* shownAlert(DocumentWindow& window, const char* name) {
        auto* box = window.findChild<QMessageBox*>(name);
        return box && box->isVisible() ? box : nullptr;
    }
    // Body ▸ Delete Body on the plate, selected in the scene.
    static void deletePlate(DocumentWindow& window) {
        session(window).sceneModel()->toggleBodySelection("plate");
        QAction* remove = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (remove = window.menuBar()->findChild<QAction*>("body.delete")) && remove->isEnabled(); },
            changeBound));
        remove->trigger();
    }
    // Answers the window's file chooser with `path`.
    static void choose(DocumentWindow& window, const fs::path& path) {
        QFileDialog* chooser = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (chooser = window.findChild<QFileDialog*>()) && chooser->isVisible(); }, changeBound));
        chooser->selectFile(QString::fromStdString(path.string()));
        QMetaObject::invokeMethod(chooser, "accept");
    }
    DocumentWindow* openApproved(const fs::path& document, const fs::path& script,
                                 const std::string& text = plateScript) {
        AtomicFile::write(script, text);
        DocumentSession::approveScriptPath(document);
        DocumentWindow* window = application_->openDocument(document);
        if (window) activate(*window);
        return window;
    }
    DocumentWindow* newestWindow() const { return application_->windows().back(); }
};

TEST_F(SavedDocumentWidgetTest, SaveAfterAModelEditClearsTheMarkAndCloseAsksNothing) {
    struct Case {
        const char* what;
        fs::path document;
        fs::path script;
    };
    const std::vector<Case> cases{
        {"a flat script", folder_ / "plate.py", folder_ / "plate.py"},
        {"a project bundle", folder_ / "Plate.bmcad", folder_ / "Plate.bmcad" / "main.py"},
    };
    fs::create_directories(folder_ / "Plate.bmcad");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QPointer<DocumentWindow> window = openApproved(c.document, c.script);
        ASSERT_TRUE(window);
        ASSERT_TRUE(ranOnce(*window));
        EXPECT_EQ(shownTitle(*window), cleanTitle(*window));

        deletePlate(*window);
        // The edit's line follows the script's last line directly, and the
        // script keeps its final newline.
        ASSERT_TRUE(QTest::qWaitFor([&] { return editorText(*window).size() > plateScript.size(); }, changeBound));
        const std::string edited = editorText(*window);
        EXPECT_EQ(edited.substr(0, plateScript.size()), plateScript);
        EXPECT_TRUE(edited.substr(plateScript.size()).starts_with("cad.delete_body(")) << edited;
        EXPECT_TRUE(edited.ends_with(")\n")) << edited;
        ASSERT_TRUE(QTest::qWaitFor([&] { return shownTitle(*window) == cleanTitle(*window) + "*"; }, changeBound));

        // Ctrl+S writes the text as shown; the file watcher's echo of that
        // save is the window's own text, and the mark stays off.
        activate(*window);
        QTest::keyClick(&editor(*window), Qt::Key_S, Qt::ControlModifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return read(c.script) == edited; }, changeBound)) << read(c.script);
        watcherLooks(*window);
        EXPECT_FALSE(session(*window).isModified());
        EXPECT_TRUE(QTest::qWaitFor([&] { return shownTitle(*window) == cleanTitle(*window); }, changeBound))
            << shownTitle(*window).toStdString();
        EXPECT_EQ(shownAlert(*window, "externalChangeAlert"), nullptr);

        // Ctrl+W closes at once: nothing is unsaved.
        activate(*window);
        QTest::keyClick(&editor(*window), Qt::Key_W, Qt::ControlModifier);
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return window.isNull() || shownAlert(*window, "saveChangesAlert"); }, runBound));
        EXPECT_TRUE(window.isNull()) << "the close asked about unsaved changes";
        if (window) window->state()->closeGuard().closeWithoutQuestion();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, runBound));
    }
}

TEST_F(SavedDocumentWidgetTest, AnotherProgramsChangeToASavedDocumentReloadsWithoutAQuestion) {
    const fs::path script = folder_ / "plate.py";
    QPointer<DocumentWindow> window = openApproved(script, script);
    ASSERT_TRUE(window);
    ASSERT_TRUE(ranOnce(*window));
    deletePlate(*window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session(*window).isModified(); }, changeBound));
    activate(*window);
    QTest::keyClick(&editor(*window), Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session(*window).isModified(); }, changeBound));
    watcherLooks(*window);

    const std::string theirs = plateScript + "# changed elsewhere\n";
    AtomicFile::write(script, theirs);
    watcherLooks(*window);
    EXPECT_FALSE(session(*window).documentSession().pendingExternalText());
    EXPECT_TRUE(QTest::qWaitFor([&] { return editorText(*window) == theirs; }, changeBound)) << editorText(*window);
    EXPECT_EQ(shownAlert(*window, "externalChangeAlert"), nullptr);
    EXPECT_EQ(shownTitle(*window), cleanTitle(*window));
}

TEST_F(SavedDocumentWidgetTest, ConvertToProjectBundleWritesMainWithItsFinalNewline) {
    // A script whose last line has no newline, as some editors leave it.
    const fs::path script = folder_ / "plate.py";
    QPointer<DocumentWindow> window = openApproved(script, script, plateScript.substr(0, plateScript.size() - 1));
    ASSERT_TRUE(window);
    ASSERT_TRUE(ranOnce(*window));
    deletePlate(*window);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return editorText(*window).find("cad.delete_body(") != std::string::npos; }, changeBound));
    const std::string shown = editorText(*window);
    ASSERT_TRUE(shown.ends_with(")")) << shown;

    window->state()->projectFiles().convertToBundle(folder_ / "Plate.bmcad", std::nullopt);
    // A line another program appends to it starts a line of its own.
    EXPECT_EQ(read(folder_ / "Plate.bmcad" / "main.py"), shown + "\n");
    // The bundle's window takes this one's place.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, runBound));
}

TEST_F(SavedDocumentWidgetTest, FilesWrittenAtTheUsersWordOpenWithoutTheRunQuestion) {
    // Save As from a new window.
    QPointer<DocumentWindow> untitled = application_->newDocument();
    ASSERT_TRUE(untitled);
    ASSERT_TRUE(ranOnce(*untitled));
    const fs::path saved = folder_ / "drawn.py";
    untitled->saveAs();
    choose(*untitled, saved);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session(*untitled).fileURL() == saved; }, changeBound));
    EXPECT_TRUE(fs::exists(saved));
    untitled->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return untitled.isNull(); }, runBound));

    QPointer<DocumentWindow> reopened = application_->openDocument(saved);
    ASSERT_TRUE(reopened);
    EXPECT_FALSE(session(*reopened).isRequestingScriptConsent());
    EXPECT_TRUE(ranOnce(*reopened));
    EXPECT_EQ(reopened->findChild<QMessageBox*>("consentAlert"), nullptr);

    // Component ▸ New Component…: the new file's window runs it at once.
    const fs::path component = folder_ / "Gear.py";
    reopened->state()->projectFiles().createComponentFile(component);
    ASSERT_TRUE(QTest::qWaitFor([&] { return application_->windows().size() == 2; }, changeBound));
    DocumentWindow& componentWindow = *newestWindow();
    EXPECT_EQ(session(componentWindow).fileURL(), fs::weakly_canonical(component));
    EXPECT_FALSE(session(componentWindow).isRequestingScriptConsent());
    EXPECT_TRUE(ranOnce(componentWindow));
}

TEST_F(SavedDocumentWidgetTest, EachNewWindowStandsOffsetFromTheLastKeepingTheSavedSize) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_GE(area.width(), 800);
    ASSERT_GE(area.height(), 600);
    // The frame the last window closed with: the first window takes it whole.
    RecentDocuments(*defaults_).setWindowFrame({area.x() + 10, area.y() + 20, 700, 500});
    for (const char* name : {"a.py", "b.py"}) std::ofstream(folder_ / name) << "\n";

    DocumentWindow* first = application_->openDocument(folder_ / "a.py");
    DocumentWindow* second = application_->openDocument(folder_ / "b.py");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->geometry(), QRect(area.x() + 10, area.y() + 20, 700, 500));
    EXPECT_EQ(second->pos(), first->pos() + QPoint(WindowCascade::step, WindowCascade::step));
    EXPECT_EQ(second->size(), QSize(700, 500));

    // A new document and a new component's window go on from the newest.
    DocumentWindow* untitled = application_->newDocument();
    EXPECT_EQ(untitled->pos(), second->pos() + QPoint(WindowCascade::step, WindowCascade::step));
    untitled->state()->projectFiles().createComponentFile(folder_ / "Wheel.py");
    ASSERT_TRUE(QTest::qWaitFor([&] { return application_->windows().size() == 4; }, changeBound));
    // Where the screen ends, the cascade starts again at its edge.
    const QRect newest(newestWindow()->pos(), newestWindow()->size());
    EXPECT_NE(newest.topLeft(), untitled->pos());
    EXPECT_EQ(newest.size(), QSize(700, 500));
    EXPECT_TRUE(area.contains(newest)) << newest.x() << "," << newest.y();
}

}  // namespace
