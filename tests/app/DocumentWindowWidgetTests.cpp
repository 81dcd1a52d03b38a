/*
 * Exercises the document window as a whole: menus, toolbar, panes, alerts, sheets and popovers,
 * and what outlives a restart of the application. Tests either act on widgets as a user would or
 * set the window state directly, then poll until the other side has followed, because the window
 * refreshes from its state in the event loop. Widgets are mostly looked up by object name, and
 * looked up afresh where they come and go. Tests that a document's first script run could disturb
 * wait for that run to end before they set anything.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QToolButton>
#include <QWindow>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <optional>

#include "Document/DocumentSession.hpp"
#include "Library/LibraryBrowserWindowController.hpp"
#include "LogCapture.hpp"
#include "Panels/ExtrusionPanel.hpp"
#include "Scene3D/SceneModel3D.hpp"
#include "Script/CommandPanelView.hpp"
#include "Shell/WindowApplication.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/SketchModel.hpp"
#include "SketchCanvas/ConstraintMenuButton.hpp"
#include "SketchCanvas/DimensionMenuButton.hpp"
#include "SketchCanvas/DimensionSheetDialog.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "TempFolderTest.hpp"
#include "Utilities/UserDefaults.hpp"
#include "Window/DocumentWindow.hpp"
#include "Window/DocumentWindowState.hpp"
#include "Window/FilletRadiusDialog.hpp"
#include "Window/WindowDocumentSession.hpp"
#include "Window/WindowToolbarStrip.hpp"

using namespace brenmoor;

namespace {

// What the window does after a click or a change comes within a few turns of
// the event loop, a fraction of a second even on a loaded machine; the faults
// these tests guard never let it come.
constexpr int changeBound = 20000;

// Gives each test an application whose settings live in the test's own temporary folder, so
// neither the user's settings nor another test's can reach it.
class WindowWidgetTest : public TempFolderTest {
protected:
    // The folder must exist before the settings file is placed in it, and the settings before the
    // application that is built on them.
    void SetUp() override {
        TempFolderTest::SetUp();
        defaults_.emplace(folder_ / "settings.json");
        restart();
    }
    // The application goes first, while the folder its settings and scripts lie in still stands.
    void TearDown() override {
        application_.reset();
        TempFolderTest::TearDown();
    }
    // The explicit reset matters: plain assignment would build the new application while the old
    // one still lived, and two would share the settings and the process for a moment.
    void restart() {
        application_.reset();
        application_ = std::make_unique<WindowApplication>(*defaults_);
    }
    // Dereferences the label at once, so it suits only windows that have one.
    static QString sketchLabel(DocumentWindow& window) { return window.findChild<QLabel*>("sketchLabel")->text(); }
    // Finds an action by its object name anywhere below the menu bar; an unknown id gives null,
    // which callers dereference without a check.
    static QAction* action(DocumentWindow& window, const char* id) { return window.menuBar()->findChild<QAction*>(id); }
    // Serves Qt's queue until the window shows the plane.
    static bool editing(DocumentWindow& window, const QString& text) {
        // Both conditions are needed: the state enters sketch mode first, and the label follows
        // when the window refreshes.
        return QTest::qWaitFor(
            [&] { return window.state()->isInSketchMode() && sketchLabel(window) == text; }, changeBound);
    }
    // Looks at the state alone, so toolbar and menus may still lag behind when this returns; tests
    // that need them wait again.
    static bool in3D(DocumentWindow& window) {
        return QTest::qWaitFor([&] { return !window.state()->isInSketchMode(); }, changeBound);
    }

    // Declared before the application, which is built on it, so it is destroyed after the
    // application.
    std::optional<UserDefaults> defaults_;
    std::unique_ptr<WindowApplication> application_;
};

}  // namespace

TEST_F(WindowWidgetTest, MenuBarHoldsTheMenusInOrder) {
    DocumentWindow* window = application_->newDocument();
    QStringList titles;
    for (QAction* menu : window->menuBar()->actions()) titles << menu->text();
    // Comparing the whole list catches a missing, extra or misplaced menu in one check.
    EXPECT_EQ(titles, (QStringList{"&File", "&View", "&Sketch", "&Draw", "&Modify", "&Constrain", "&Dimension", "&Body",
                                   "&Component"}));
    EXPECT_EQ(action(*window, "sketch.plane.1")->text(), "YZ");
    // Plane ids count from zero while the keys count from one: sketch.plane.1 is YZ on Ctrl+2,
    // just as Ctrl+1 edits XY.
    EXPECT_EQ(action(*window, "sketch.plane.1")->shortcut(), QKeySequence("Ctrl+2"));
    EXPECT_EQ(action(*window, "file.quit")->shortcut(), QKeySequence("Ctrl+Q"));
    // Asks only that Ctrl+W is among the shortcuts, since this action may carry several.
    EXPECT_TRUE(action(*window, "file.close")->shortcuts().contains(QKeySequence("Ctrl+W")));
    EXPECT_FALSE(action(*window, "draw.line")->isEnabled());
    EXPECT_EQ(window->windowHandle()->title(), "Untitled");
}

TEST_F(WindowWidgetTest, CtrlTwoEditsThePlaneOfItsOwnWindowOnly) {
    DocumentWindow* first = application_->newDocument();
    DocumentWindow* second = application_->newDocument();
    first->activateWindow();
    // The shortcut exists in both windows' menus, so which one answers depends on the active
    // window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(first, 30000));
    QTest::keyClick(first, Qt::Key_2, Qt::ControlModifier);
    EXPECT_TRUE(editing(*first, "Editing: YZ Plane"));
    EXPECT_FALSE(second->state()->isInSketchMode());
    // The sketch's dimension and constraint menus show in its toolbar while a plane is edited.
    const auto dimensions = [](DocumentWindow& window) {
        return window.toolbar()->findChild<DimensionMenuButton*>("sketch.dimensions");
    };
    // The toolbar is rebuilt some turns after the state has changed, so its menus are waited for
    // separately from editing().
    EXPECT_TRUE(QTest::qWaitFor([&] { return dimensions(*first) != nullptr; }, changeBound));
    EXPECT_EQ(dimensions(*second), nullptr);
    // Waiting on the first window also gives the second one time to react wrongly, which makes the
    // immediate check that follows more telling.
    EXPECT_TRUE(QTest::qWaitFor([&] { return action(*first, "sketch.returnTo3D")->isEnabled(); }, changeBound));
    EXPECT_FALSE(action(*second, "sketch.returnTo3D")->isEnabled());
    action(*first, "sketch.returnTo3D")->trigger();
    EXPECT_TRUE(in3D(*first));
    EXPECT_TRUE(QTest::qWaitFor([&] { return dimensions(*first) == nullptr; }, changeBound));
}

TEST_F(WindowWidgetTest, WindowAndPanesKeepTheirMinimumSizes) {
    DocumentWindow* window = application_->newDocument();
    EXPECT_EQ(window->minimumSize(), QSize(700, 500));
    // Qt limits a resize to the minimum size, so the window must come out at least 700 wide and
    // not 100.
    window->resize(100, 100);
    EXPECT_GE(window->width(), 700);
    auto* splitter = window->findChild<QSplitter*>();
    ASSERT_NE(splitter, nullptr);
    ASSERT_EQ(splitter->count(), 2);
    EXPECT_EQ(splitter->widget(0)->minimumWidth(), 160);
    EXPECT_EQ(splitter->widget(1)->minimumWidth(), 160);
    // Asks for a left pane of 10 pixels; the pane's own minimum of 160 has to win.
    splitter->setSizes({10, 10000});
    EXPECT_GE(splitter->sizes()[0], 160);
}

TEST_F(WindowWidgetTest, FrameAndRecentDocumentsSurviveARestart) {
    const auto script = folder_ / "part.py";
    { std::ofstream(script) << "x = 1\n"; }
    DocumentWindow* window = application_->openDocument(script);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowHandle()->title(), "part.py");
    // The size of a window when no frame has been stored yet; the 1000 by 700 set below differs
    // from it, so a frame that was not restored cannot pass unnoticed.
    EXPECT_EQ(window->size(), QSize(1400, 900));
    // The same file by another path raises the open window.
    EXPECT_EQ(application_->openDocument(folder_ / "." / "part.py"), window);
    window->setGeometry(30, 40, 1000, 700);
    window->close();
    // A few turns of the event loop let the close finish before the application is torn down.
    QTest::qWait(10);
    // The new application gets the same defaults_ object, so the frame and the recent list travel
    // through the settings and not through a window.
    restart();
    DocumentWindow* next = application_->newDocument();
    EXPECT_EQ(next->geometry().size(), QSize(1000, 700));
    auto* recent = next->menuBar()->findChild<QMenu*>("file.openRecent");
    ASSERT_NE(recent, nullptr);
    ASSERT_FALSE(recent->actions().isEmpty());
    // Recent entries carry the canonical path, absolute and with symbolic links resolved, so the
    // expected text has to be built the same way.
    EXPECT_EQ(recent->actions().first()->text().toStdString(), std::filesystem::canonical(script).string());
}

TEST_F(WindowWidgetTest, SettingsThatCannotBeWrittenNeitherStopTheWindowNorItsConsent) {
    const auto script = folder_ / "part.py";
    {
        std::ofstream(script) << "from brenmoorcad import *\ncad = ZurizireVEZ()\ncad.with_sketch('xy')\n"
                                 "a = cad.point2d(1, 2)\n";
    }
    // Root writes into a folder of mode 0500: a folder no one can write into stands in.
    std::filesystem::create_directories(folder_ / "readonly");
    ::chmod((folder_ / "readonly").c_str(), 0500);
    // Not even root can create a folder under /proc, which makes this path unwritable where
    // permission bits would not stop the test.
    const auto settings = ::geteuid() == 0 ? std::filesystem::path("/proc/self/brenmoorcad/settings.json")
                                           : folder_ / "readonly" / "settings.json";
    // This store is shared by the whole process, so its file is remembered here and put back at
    // the end for the tests that follow.
    auto& standard = UserDefaults::standard();
    const auto previous = standard.file();
    standard.setFile(settings);
    application_.reset();
    // Capturing starts before the application is built, so a warning given during its construction
    // is counted too.
    LogCapture log;
    // One store for the window's own settings and the approvals, as in the program.
    application_ = std::make_unique<WindowApplication>(standard);
    DocumentWindow* window = application_->openDocument(script);
    ASSERT_NE(window, nullptr);
    // Looks the alert up on each call, because it appears only after some turns and goes away once
    // answered.
    const auto consent = [window] { return window->findChild<QMessageBox*>("consentAlert"); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return consent() != nullptr; }, 5000));
    for (auto* button : consent()->buttons()) {
        if (button->text() == "Run") button->click();
    }
    const auto& design = *window->state()->session()->design();
    // The script's one element is a point, so a design that is no longer empty proves that it ran
    // after Run was clicked, although nothing could be stored.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !design.elements().empty(); }, 20000)) << "the script ran";
    EXPECT_TRUE(DocumentSession::isScriptPathApproved(script)) << "for this session";
    // Counts by the start of the message, so the rest may vary. Exactly one is expected: the
    // failure is neither silent nor repeated.
    std::size_t warnings = 0;
    for (const auto& message : log.messages()) warnings += message.starts_with("Settings are not saved") ? 1 : 0;
    EXPECT_EQ(warnings, 1u);
    // The application goes while the store still points at the unwritable path, so nothing it
    // stores on its way out lands in the previous settings file.
    application_.reset();
    standard.setFile(previous);
    ::chmod((folder_ / "readonly").c_str(), 0700);
}

TEST_F(WindowWidgetTest, TheToolbarShowsTheBodyToolsThenTheSketchToolsWithTheirBadges) {
    DocumentWindow* window = application_->newDocument();
    auto* strip = window->toolbar();
    // Searches the strip anew on each call, because switching between 3D and sketch replaces its
    // buttons and a kept pointer would dangle.
    const auto button = [strip](const char* id) { return strip->findChild<QToolButton*>(id); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return button("body.boolean") != nullptr; }, changeBound));
    EXPECT_FALSE(button("body.boolean")->isEnabled());
    EXPECT_TRUE(button("body.components")->isEnabled());
    EXPECT_EQ(button("body.trash"), nullptr);
    EXPECT_EQ(button("body.delete")->toolTip(), "Delete selected body(ies)");

    window->state()->switchSketch(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return button("tool.drawCircle") != nullptr; }, changeBound));
    EXPECT_EQ(button("body.boolean"), nullptr);
    // Tolerates a missing button as well as a missing label, since this is polled while the strip
    // may be changing; both read as no badge.
    const auto badge = [&]() -> QString {
        auto* label = button("tool.drawCircle") ? button("tool.drawCircle")->findChild<QLabel*>("badge") : nullptr;
        return label ? label->text() : QString();
    };
    // The first click chooses the tool and shows no badge. The second, on the tool already chosen,
    // steps on to its next variant, which the badge marks as 2.
    QTest::mouseClick(button("tool.drawCircle"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->state()->sketchMode() == SketchMode::drawCircle; }, changeBound));
    EXPECT_EQ(badge(), "");
    QTest::mouseClick(button("tool.drawCircle"), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return badge() == "2"; }, changeBound));
    EXPECT_FALSE(button("sketch.extrudeRevolve")->isEnabled());
    QTest::mouseClick(button("sketch.returnTo3D"), Qt::LeftButton);
    EXPECT_TRUE(in3D(*window));
    // Leaving the sketch also drops the chosen tool: the mode was drawCircle a moment ago and must
    // be back at select.
    EXPECT_EQ(window->state()->sketchMode(), SketchMode::select);
}

// The toolbar's constraint and dimension menus are the window's only ones
// beside the menu bar's Constrain and Dimension menus; their items follow
// the editor's selection each time they open.
TEST_F(WindowWidgetTest, TheToolbarsSketchMenusFollowTheSelection) {
    DocumentWindow* window = application_->newDocument();
    const auto& session = *window->state()->session();
    // Idle is excluded as well as running: a new document is idle before its first run starts, so
    // waiting only for running to end could return too early and let the run disturb what follows.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return session.runStatus() != WindowRunStatus::idle && session.runStatus() != WindowRunStatus::running; },
        20000));
    window->state()->switchSketch(0);
    // The strip makes its buttons again when its items change, not when
    // only what they show does (a menu held open would close).
    auto* strip = window->toolbar();
    // Both lambdas search again on each call, so the comparison with the held pointer further down
    // would reveal a button that had been replaced.
    const auto dimensions = [strip] { return strip->findChild<DimensionMenuButton*>("sketch.dimensions"); };
    const auto constraints = [strip] { return strip->findChild<ConstraintMenuButton*>("sketch.constraints"); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return dimensions() && constraints(); }, changeBound));
    EXPECT_EQ(window->findChildren<DimensionMenuButton*>().size(), 1);
    EXPECT_EQ(window->findChildren<ConstraintMenuButton*>().size(), 1);
    EXPECT_EQ(window->menuBar()->cornerWidget(), nullptr);
    EXPECT_EQ(dimensions()->toolTip(), "Dimensions");
    EXPECT_EQ(constraints()->toolTip(), "Constraints");

    auto& model = *session.sketchModel();
    // Puts both end points into the store before the line that joins them, so the line never
    // refers to points the sketch does not hold. The line is returned for use in selections.
    const auto addLine = [&model](double x0, double y0, double x1, double y1) {
        auto a = Point2D::create(x0, y0);
        auto b = Point2D::create(x1, y1);
        model.sketchStore().addPointToStorage(a);
        model.sketchStore().addPointToStorage(b);
        auto line = Line2D::create(a, b);
        model.sketchStore().addLineToStorage(line);
        return line;
    };
    // The two lines share no end: one runs from (0, 0) to (50, 0), the other from (0, 10) to (0,
    // 40). The points selected below are therefore separate ones that can still be merged.
    const auto bottom = addLine(0, 0, 50, 0);
    const auto side = addLine(0, 10, 0, 40);
    auto& editor = window->state()->editorState();
    // The menu as the user opens it once the window has caught up, then closed again.
    const auto opened = [](const auto& find) -> QMenu& {
        QTest::qWait(1);
        QToolButton& button = *find();
        QMenu& menu = *button.menu();
        menu.popup(button.mapToGlobal(QPoint(0, button.height())));
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&menu, 30000));
        menu.hide();
        return menu;
    };
    // Separators are left out because they are actions too and can count as enabled.
    const auto enabledTexts = [](QMenu& menu) {
        QStringList texts;
        for (QAction* action : menu.actions()) {
            if (action->isEnabled() && !action->isSeparator()) texts << action->text();
        }
        return texts;
    };
    // Each row gives a selection, the dimension kinds it must enable in menu order, and whether
    // merging is offered. Two points, for instance, enable only Point Distance and are the one
    // selection that can be merged.
    const struct {
        const char* what;
        std::vector<std::shared_ptr<Element2D>> selection;
        QStringList dimensions;
        bool mergeable;
    } cases[] = {
        {"nothing", {}, {}, false},
        {"one line", {bottom}, {"Line Length"}, false},
        {"two lines", {bottom, side}, {"Parallel Distance", "Line Angle"}, false},
        {"two points", {bottom->point1, side->point2}, {"Point Distance"}, true},
    };
    // Held across all the selections: were the button deleted and made again, this would turn null
    // and no longer equal the one found afterwards.
    const QPointer<DimensionMenuButton> held = dimensions();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Toggling would take out an element that is already selected, so each row starts from an
        // empty selection.
        editor.clearSelection();
        for (const auto& element : c.selection) editor.toggleSelection(element);
        EXPECT_EQ(enabledTexts(opened(dimensions)), c.dimensions);
        QAction* merge = opened(constraints).findChild<QAction*>("mergePoints");
        ASSERT_NE(merge, nullptr);
        EXPECT_EQ(merge->isEnabled(), c.mergeable);
    }
    EXPECT_EQ(held.data(), dimensions()) << "the selection made the toolbar's menus again";

    // An enabled kind opens its input sheet over the window.
    editor.clearSelection();
    editor.toggleSelection(bottom);
    // The menu is opened once first, so that its items match the single selected line before one
    // of them is triggered.
    opened(dimensions).findChild<QAction*>("dimension.lineLength")->trigger();
    QPointer<DimensionSheetDialog> sheet = dimensions()->openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->parentWidget(), window);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet, 30000));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->windowTitle(), "Line Length");
    // Cancel and Apply are drawn alike.
    EXPECT_TRUE(sheet->findChild<QPushButton*>("cancelButton")->icon().isNull());
    EXPECT_TRUE(sheet->findChild<QPushButton*>("applyButton")->icon().isNull());
    QTest::keyClick(sheet, Qt::Key_Escape);
    // The sheet must be destroyed by Escape, not hidden, or closed sheets would pile up under the
    // window.
    EXPECT_TRUE(QTest::qWaitFor([&] { return sheet.isNull(); }, changeBound));
}

TEST_F(WindowWidgetTest, BusyDisablesTheToolbarAndTheMainAreaButNotTheScriptPane) {
    DocumentWindow* window = application_->newDocument();
    auto* mainArea = window->findChild<QWidget*>("mainArea");
    // Sets the busy flag by hand, so the test needs no long script; the change is then announced
    // explicitly to make the window look at the model again.
    window->state()->session()->sketchModel()->replay().setReplayingScript(true);
    window->state()->didChange.markChanged();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->toolbar()->isEnabled(); }, changeBound));
    // The main area lets the mouse pass through while busy, and it is this attribute, not the
    // enabled state, that tells whether it takes clicks.
    EXPECT_TRUE(mainArea->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The script pane has to stay usable while a script replays, so it must not be caught up in
    // the toolbar's disabling.
    EXPECT_TRUE(window->findChild<CommandPanelView*>()->isEnabled());
    window->state()->session()->sketchModel()->replay().setReplayingScript(false);
    window->state()->didChange.markChanged();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->toolbar()->isEnabled(); }, changeBound));
    EXPECT_FALSE(mainArea->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(WindowWidgetTest, AlertsComeFromTheWindowStateAndEscapeKeepsTheFile) {
    DocumentWindow* window = application_->newDocument();
    const auto alert = [window](const char* name) { return window->findChild<QMessageBox*>(name); };
    // The new document's first run is over (its start clears the message).
    const auto& session = *window->state()->session();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return session.runStatus() != WindowRunStatus::idle && session.runStatus() != WindowRunStatus::running; },
        20000));
    window->state()->editorState().setActionErrorMessage("Mirror: select a line last.");
    ASSERT_TRUE(QTest::qWaitFor([&] { return alert("actionFailedAlert") != nullptr; }, changeBound));
    EXPECT_EQ(alert("actionFailedAlert")->windowTitle(), "Action Failed");
    EXPECT_EQ(alert("actionFailedAlert")->text(), "Mirror: select a line last.");
    // Answering the alert must also clear the message in the editor state; otherwise the next
    // refresh would find it there and could raise the alert again.
    alert("actionFailedAlert")->buttons().front()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->state()->editorState().actionErrorMessage(); }, changeBound));

    int replaced = 0;
    // The member pointer picks which prompt is set. The callback only counts, so the zero at the
    // end shows that Escape did not replace the file.
    window->state()->setPrompt(&WindowPrompts::pendingReplaceFile,
                               PendingReplaceFile{.fileName = "gear.py", .onReplace = [&replaced] { ++replaced; }});
    ASSERT_TRUE(QTest::qWaitFor([&] { return alert("replaceFileAlert") != nullptr; }, changeBound));
    EXPECT_EQ(alert("replaceFileAlert")->text(), "“gear.py” already exists in the project. Replace it?");
    QTest::keyClick(alert("replaceFileAlert"), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->state()->prompts().pendingReplaceFile; }, changeBound));
    EXPECT_EQ(replaced, 0);
}

TEST_F(WindowWidgetTest, TheExportBodyAlertShowsItsFieldAboveItsButtons) {
    DocumentWindow* window = application_->newDocument();
    const auto& session = *window->state()->session();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return session.runStatus() != WindowRunStatus::idle && session.runStatus() != WindowRunStatus::running; },
        20000));
    // The field's text and the body being exported are two separate prompts. Both are set before
    // the event loop runs again, so the alert finds its text ready when it appears.
    window->state()->setPrompt(&WindowPrompts::exportFriendlyName, std::string("body1"));
    window->state()->setPrompt(&WindowPrompts::pendingExportBodyName, std::optional<std::string>("body1"));
    QMessageBox* box = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (box = window->findChild<QMessageBox*>("exportBodyAlert")) && box->isVisible(); }, changeBound));
    auto* field = box->findChild<QLineEdit*>("alertField");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), "body1");
    // Maps every top edge into the alert's coordinates, since the widgets may have different
    // parents and their own y() values could not be compared.
    const auto top = [box](const QWidget* widget) { return widget->mapTo(box, QPoint()).y(); };
    // The name is the one QMessageBox itself gives to its text label. From the top the order must
    // be text, field, buttons, with the field's lower edge above each button.
    EXPECT_GT(top(field), top(box->findChild<QLabel*>("qt_msgbox_label")));
    for (QAbstractButton* button : box->buttons()) EXPECT_LT(top(field) + field->height(), top(button));
    QTest::keyClick(box, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->state()->prompts().pendingExportBodyName; }, changeBound));
}

TEST_F(WindowWidgetTest, TheExportsAlertsAreWarningsAndReturnGoesOnWithTheExport) {
    DocumentWindow* window = application_->newDocument();
    const auto alert = [window](const char* name) { return window->findChild<QMessageBox*>(name); };
    const auto& session = *window->state()->session();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return session.runStatus() != WindowRunStatus::idle && session.runStatus() != WindowRunStatus::running; },
        20000));
    int continued = 0;
    // The first value names the alert: "exportWarning" becomes the object name
    // "exportWarningAlert". After it come the title, the text and what to do once it is answered.
    window->state()->setPrompt(
        &WindowPrompts::pendingExportAlert,
        PendingExportAlert{"exportWarning",
                           {"Exporting bodies with topology warnings", "body1: 3 boundary edges"},
                           [&continued] { ++continued; }});
    ASSERT_TRUE(QTest::qWaitFor([&] { return alert("exportWarningAlert") != nullptr; }, changeBound));
    QMessageBox* warning = alert("exportWarningAlert");
    EXPECT_EQ(warning->icon(), QMessageBox::Warning);
    EXPECT_EQ(warning->windowTitle(), "Exporting bodies with topology warnings");
    EXPECT_EQ(warning->text(), "body1: 3 boundary edges");
    ASSERT_EQ(warning->buttons().size(), 1);
    EXPECT_EQ(warning->buttons().front()->text(), "OK");
    // The single button is the default: Return answers it.
    QTest::keyClick(warning, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return continued == 1; }, changeBound));
    // Read without a further wait: by the time the continuation is seen to have run, the prompt
    // must already be cleared, which leaves room for a following alert.
    EXPECT_FALSE(window->state()->prompts().pendingExportAlert);

    // The write's failure that follows is an alert of its own; Escape closes it.
    window->state()->setPrompt(&WindowPrompts::pendingExportAlert,
                               PendingExportAlert{"exportFailed", {"Export Failed", "No space left on device"}, {}});
    // Waits for the alert to be visible and not just present, because a key is sent to it next.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return alert("exportFailedAlert") && alert("exportFailedAlert")->isVisible(); }, changeBound));
    EXPECT_EQ(alert("exportFailedAlert")->icon(), QMessageBox::Warning);
    QTest::keyClick(alert("exportFailedAlert"), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->state()->prompts().pendingExportAlert; }, changeBound));
    // This alert has no continuation, and closing it must not run the warning's again, so the
    // count stays at one.
    EXPECT_EQ(continued, 1);
}

TEST_F(WindowWidgetTest, TheFilletSheetShowsItsRefusalAndClosesOnEscape) {
    DocumentWindow* window = application_->newDocument();
    window->state()->switchSketch(0);
    using Panels = DocumentWindowState::PanelRequests;
    window->state()->requestPanel(&Panels::fillet);
    FilletRadiusDialog* sheet = nullptr;
    // The cast gives null both while nothing is presented and when the panel is of another type,
    // so the wait ends only on the fillet sheet.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (sheet = qobject_cast<FilletRadiusDialog*>(window->presentedPanel(&Panels::fillet))); },
        changeBound));
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->radiusField()->text(), "5");
    // Number parsers commonly accept "nan" as a number, so it must be refused by the check on the
    // radius and not merely as unreadable text.
    sheet->radiusField()->setText("nan");
    QTest::keyClick(sheet->radiusField(), Qt::Key_Return);
    EXPECT_EQ(sheet->errorLabel()->text(), "Enter a positive radius.");
    // A decimal comma is accepted: the complaint moves on from the radius to the selection, which
    // shows that 2,5 passed as a positive number.
    sheet->radiusField()->setText("2,5");
    QTest::keyClick(sheet->radiusField(), Qt::Key_Return);
    EXPECT_EQ(sheet->errorLabel()->text(), "Select exactly two lines or arcs that share an endpoint.");
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->state()->panelRequests().fillet; }, changeBound));
}

// The operation panels are popovers of the window, of the popup type
// itself: not decorated windows of their own with the program's name as
// their title.
TEST_F(WindowWidgetTest, OperationPanelsOpenAsPopoversOfTheWindow) {
    DocumentWindow* window = application_->newDocument();
    using Panels = DocumentWindowState::PanelRequests;
    // The member pointer names the panel both when it is requested and when it is looked up, so
    // one body serves both panels.
    for (bool Panels::*panel : {&Panels::extrusion, &Panels::sectionPlanePicker}) {
        window->state()->requestPanel(panel);
        QWidget* shown = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (shown = window->presentedPanel(panel)); }, changeBound));
        // Compares the exact window type. Testing for the popup flag alone would also accept tool
        // windows and tool tips, whose types contain the same bits.
        EXPECT_EQ(shown->windowType(), Qt::Popup) << shown->metaObject()->className();
        // Closes from the state's side, so the widget has to follow the request and not a click.
        window->state()->setPanel(panel, false);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window->presentedPanel(panel); }, changeBound));
    }
}

TEST_F(WindowWidgetTest, ThePlanePickerPopoverClosesBothPickers) {
    DocumentWindow* window = application_->newDocument();
    using Panels = DocumentWindowState::PanelRequests;
    window->state()->requestPanel(&Panels::sectionPlanePicker);
    QWidget* picker = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (picker = window->presentedPanel(&Panels::sectionPlanePicker)); }, changeBound));
    EXPECT_TRUE(picker->windowFlags().testFlag(Qt::Popup));
    auto* zx = picker->findChild<QPushButton*>("plane.2");
    ASSERT_NE(zx, nullptr);
    EXPECT_EQ(zx->text(), "ZX");
    // A choice must close the picker in two places: the request in the state is withdrawn, and
    // then the window lets go of the widget.
    zx->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->state()->panelRequests().sectionPlanePicker; }, changeBound));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->presentedPanel(&Panels::sectionPlanePicker); }, changeBound));
}

TEST_F(WindowWidgetTest, TheSceneShowsTheSelectionCountsAndTheProjectionToggle) {
    DocumentWindow* window = application_->newDocument();
    auto* toggle = window->findChild<QPushButton*>("projectionToggle");
    ASSERT_TRUE(QTest::qWaitFor([&] { return toggle->text() == "Ortho"; }, changeBound));
    toggle->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return toggle->text() == "Perspective"; }, changeBound));
    // Selects through the scene model, without a click in the view, so the status line has to
    // follow the model. Only part of its text is checked, as it may show more.
    window->state()->session()->sceneModel()->togglePointSelection(PointSelectionID::topology("p1"));
    auto* status = window->findChild<QLabel*>("selectionStatus");
    EXPECT_TRUE(QTest::qWaitFor([&] { return status->text().contains("1 point(s) selected"); }, changeBound));
}

// Beside the 3D view every repaint recomposes the whole window, so a refresh
// that leaves the toggle as it was must not repaint it.
TEST_F(WindowWidgetTest, ARefreshThatKeepsTheProjectionLeavesItsToggleUnpainted) {
    DocumentWindow* window = application_->newDocument();
    auto* toggle = window->findChild<QPushButton*>("projectionToggle");
    // Repaints from loading would spoil the count, so the toggle must be settled and visible, and
    // the first script run done, before counting starts.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return toggle->text() == "Ortho" && toggle->isVisible() &&
                   window->state()->session()->runStatus() == WindowRunStatus::done;
        },
        20000));
    // Lets paints that are already queued go through before the filter is installed.
    QTest::qWait(100);
    // Returning false passes every event on, so the toggle behaves as usual and is only observed.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) ++paints;
            return false;
        }
    } counter;
    toggle->installEventFilter(&counter);
    // The window refreshes once per turn that announced a change.
    for (int turn = 0; turn < 3; ++turn) {
        window->state()->didChange.markChanged();
        // Each change gets turns of its own; marked back to back, the three could merge into a
        // single refresh and test less.
        QTest::qWait(20);
    }
    EXPECT_EQ(counter.paints, 0);
}

TEST_F(WindowWidgetTest, ClosingTheWindowClosesTheLibraryWindow) {
    DocumentWindow* window = application_->newDocument();
    window->showLibraryBrowser();
    ASSERT_NE(window->libraryBrowser(), nullptr);
    // Guarded because the library window may be deleted or only hidden with its document; the wait
    // at the end accepts either.
    QPointer<QWidget> browser = window->libraryBrowser()->window();
    ASSERT_TRUE(browser && browser->isVisible());
    window->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return browser.isNull() || !browser->isVisible(); }, changeBound));
}

TEST_F(WindowWidgetTest, AMenusDimensionKindOpensTheInputSheetUntilItCloses) {
    DocumentWindow* window = application_->newDocument();
    window->state()->switchSketch(0);
    // Sets the kind in the state, as a choice in a menu would, so the sheet's opening is tested
    // apart from the menus.
    window->state()->setMenuDimensionKind(SketchDimensionKind::pointDistance);
    QDialog* sheet = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (sheet = window->findChild<QDialog*>("dimensionInputSheet")); }, changeBound));
    EXPECT_TRUE(sheet->isVisible());
    QTest::keyClick(sheet, Qt::Key_Escape);
    // Closing has to clear the kind as well as remove the sheet; a kind left set would ask for the
    // sheet again.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->state()->menuDimensionKind(); }, changeBound));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->findChild<QDialog*>("dimensionInputSheet"); }, changeBound));
}

TEST_F(WindowWidgetTest, DimensionVariablesOpensThePanelInASheetUntilDone) {
    DocumentWindow* window = application_->newDocument();
    // The new document's first run is over: its end would end the busy state set below.
    const auto& session = *window->state()->session();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return session.runStatus() != WindowRunStatus::idle && session.runStatus() != WindowRunStatus::running; },
        20000));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, 30000));
    QTest::keyClick(window, Qt::Key_1, Qt::ControlModifier);
    ASSERT_TRUE(editing(*window, "Editing: XY Plane"));
    // The item becomes usable only some turns after the plane is being edited, so the test waits
    // before triggering it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return action(*window, "dimension.variables")->isEnabled(); }, changeBound));
    action(*window, "dimension.variables")->trigger();
    QDialog* sheet = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (sheet = window->findChild<QDialog*>("dimensionVariablesSheet")); }, changeBound));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_NE(sheet->findChild<QWidget*>("noSelectionText"), nullptr);
    // A solve that Set Value starts leaves the sheet up.
    auto& model = *window->state()->session()->sketchModel();
    // Goes into the busy state and out again, waiting each time for the toolbar to show it, so the
    // window is known to have refreshed in both states.
    model.replay().setReplayingScript(true);
    window->state()->didChange.markChanged();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->toolbar()->isEnabled(); }, changeBound));
    model.replay().setReplayingScript(false);
    window->state()->didChange.markChanged();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->toolbar()->isEnabled(); }, changeBound));
    // The same pointer must come back: a sheet closed and opened again would look alike but lose
    // what the user had typed.
    ASSERT_EQ(window->findChild<QDialog*>("dimensionVariablesSheet"), sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(window->state()->panelRequests().variables);
    QTest::mouseClick(sheet->findChild<QAbstractButton*>("doneButton"), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->state()->panelRequests().variables; }, changeBound));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->findChild<QDialog*>("dimensionVariablesSheet"); }, changeBound));
    // Asked for again while the model is busy, it opens once the model is idle.
    model.replay().setReplayingScript(true);
    window->state()->didChange.markChanged();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->toolbar()->isEnabled(); }, changeBound));
    window->state()->requestPanel(&DocumentWindowState::PanelRequests::variables);
    // That nothing opens cannot be waited for, so a short, fixed time gives the window turns in
    // which it could wrongly open the sheet.
    QTest::qWait(20);
    EXPECT_EQ(window->findChild<QDialog*>("dimensionVariablesSheet"), nullptr);
    model.replay().setReplayingScript(false);
    window->state()->didChange.markChanged();
    // No second request is made: the one from the busy time has to be remembered and served now.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return window->findChild<QDialog*>("dimensionVariablesSheet") != nullptr; }, changeBound));
}

// The extrusion popover's fields stand in one column whatever their labels'
// lengths, and its two buttons are drawn alike with the action the default.
TEST_F(WindowWidgetTest, TheExtrusionPanelsFieldsLineUpAndItsButtonsMatch) {
    DocumentWindow* window = application_->newDocument();
    // Built directly on the window's state and not through a panel request, so the layout is
    // tested without the popover's opening and closing.
    ExtrusionPanel panel(window->state(), window->state()->editorState());
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel, 30000));
    // Taken in the panel's coordinates, because a field's own x() counts from its parent. The
    // distance field sets the column that the other two must match.
    const int column = panel.distanceField()->mapTo(&panel, QPoint(0, 0)).x();
    for (QLineEdit* field : {panel.offsetField(), panel.draftField()})
        EXPECT_EQ(field->mapTo(&panel, QPoint(0, 0)).x(), column) << field->objectName().toStdString();
    EXPECT_TRUE(panel.actionButton()->isDefault());
    EXPECT_FALSE(panel.cancelButton()->isDefault());
    // Whether buttons carry icons can depend on the style, so only agreement is required: both
    // have one or neither does.
    EXPECT_EQ(panel.actionButton()->icon().isNull(), panel.cancelButton()->icon().isNull());
}
