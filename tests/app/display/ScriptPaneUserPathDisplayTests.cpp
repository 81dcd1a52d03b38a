#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "Commands/CADCommandLogger.hpp"
#include "Design/Bodies/Body.hpp"
#include "Design/Design.hpp"
#include "Design/Meshing/ExactBodyMesher.hpp"
#include "DisplayWindowSteps.hpp"
#include "Script/CodeEditor.hpp"
#include "Script/CommandPanelView.hpp"
#include "Script/ConsoleView.hpp"
#include "Script/LineNumberGutter.hpp"
#include "Shell/WindowApplication.hpp"
#include "Sketch/SketchModel.hpp"
#include "TempFolderTest.hpp"
#include "Utilities/ConsoleLog.hpp"
#include "Utilities/UserDefaults.hpp"
#include "Window/DocumentWindow.hpp"
#include "Window/DocumentWindowState.hpp"
#include "Window/WindowDocumentSession.hpp"

using namespace brenmoor;
namespace fs = std::filesystem;

namespace {

// The script pane of a real window on an X server, used as a new user
// would: typing in the editor, Execute and Stop, a module tab, a line drawn
// in the sketch.
class ScriptPaneUserPathTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        defaults_.emplace(folder_ / "settings.json");
        application_ = std::make_unique<WindowApplication>(*defaults_);
        ConsoleLog::shared()->clear();
    }
    void TearDown() override {
        application_.reset();
        TempFolderTest::TearDown();
    }
    static bool waitFor(const std::function<bool()>& done, int milliseconds = 60000) {
        return QTest::qWaitFor(done, milliseconds);
    }

    // Opens a script from disk and answers "Run" to the question before its first run.
    DocumentWindow* openApproved(const fs::path& script) {
        return displaytest::openApprovedScript(*application_, script);
    }
    static bool settled(DocumentWindow* window) {
        const auto& session = *window->state()->session();
        return session.runStatus() != WindowRunStatus::idle && session.runStatus() != WindowRunStatus::running &&
               !session.sketchModel()->isBusy();
    }
    static QString status(DocumentWindow* window) { return window->findChild<QLabel*>("runStatus")->text(); }
    static CommandPanelView& pane(DocumentWindow* window) {
        return *window->findChild<CommandPanelView*>("scriptPane");
    }
    static QPushButton* button(DocumentWindow* window, const char* name) {
        return window->findChild<QPushButton*>(name);
    }
    static QString consoleText(DocumentWindow* window) { return pane(window).console().textView().toPlainText(); }
    // Selects the first occurrence of `text` in the editor, as a user's drag over it would.
    static bool selectInEditor(CodeEditor& editor, const QString& text) {
        const int at = editor.toPlainText().indexOf(text);
        if (at < 0) return false;
        QTextCursor cursor = editor.textCursor();
        cursor.setPosition(at);
        cursor.setPosition(at + static_cast<int>(text.size()), QTextCursor::KeepAnchor);
        editor.setTextCursor(cursor);
        editor.setFocus();
        return true;
    }
    static void saveShot(DocumentWindow* window, const QString& name) {
        if (!qEnvironmentVariableIsSet("BRENMOOR_SCREENSHOT_DIR")) return;
        const QString folder = qEnvironmentVariable("BRENMOOR_SCREENSHOT_DIR");
        fs::create_directories(folder.toStdString());
        QTest::qWait(200);  // what was just shown reaches the screen
        window->screen()->grabWindow(window->winId()).save(folder + "/" + name);
    }
    fs::path copyPlate() const {
        const fs::path script = folder_ / "plate_with_holes.py";
        fs::copy_file(fs::path(BRENMOOR_SOURCE_DIR) / "examples" / "plate_with_holes.py", script);
        return script;
    }

    std::optional<UserDefaults> defaults_;
    std::unique_ptr<WindowApplication> application_;
};

double partVolume(const Design& design) {
    for (const auto& body : design.bodies().allBodies()) {
        if (body->name() == "part" && body->mesh()) return std::fabs(ExactBodyMesher::signedVolume(*body->mesh()));
    }
    return 0;
}

// The plate's union with the block standing on the sketch plane at z = 5,
// for a plate of thickness t between 5 and 8: the plate with its sixty holes
// of radius 1.5, the block's part above the plate, and the block filling the
// 24 holes under it from z = 5 up to the plate's top.
double plateUnionVolume(double thickness) {
    const double hole = std::numbers::pi * 1.5 * 1.5;
    const double plate = (100.0 * 60.0 - 60 * hole) * thickness;
    const double blockAbove = 60.0 * 40.0 * (8 - thickness);
    return plate + blockAbove + 24 * hole * (thickness - 5);
}

TEST_F(ScriptPaneUserPathTest, AThickerPlateTypedInTheEditorRunsAgainAndARaisingLineFailsTheRun) {
    DocumentWindow* window = openApproved(copyPlate());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(waitFor([&] { return settled(window) && status(window) == "Done: 3 bodies"; }));
    const auto& design = *window->state()->session()->design();
    ASSERT_TRUE(waitFor([&] { return partVolume(design) > 0; }));
    EXPECT_NEAR(partVolume(design), plateUnionVolume(5), plateUnionVolume(5) * 5e-3);

    // The editor shows the script numbered to its last line.
    CodeEditor& editor = pane(window).editor();
    EXPECT_EQ(
        editor.toPlainText().toStdString(), window->state()->session()->sketchModel()->commandLogger()->scriptText());
    editor.setFocus();
    QTest::keyClick(&editor, Qt::Key_End, Qt::ControlModifier);
    const auto lastRowNumbered = [&] {
        const auto rows = editor.gutter().numberedRows();
        return !rows.empty() && rows.back().number == editor.document()->blockCount();
    };
    ASSERT_TRUE(waitFor(lastRowNumbered, 5000));
    const auto rows = editor.gutter().numberedRows();
    // The last number is painted right-aligned, 6 points from the gutter's
    // edge, as wide as its digits.
    const QImage gutter = editor.gutter().grab().toImage();
    const QRect last = rows.back().rect.toAlignedRect().intersected(gutter.rect().adjusted(0, 0, -2, 0));
    const QColor ground = gutter.pixelColor(2, last.center().y());
    int inkLeft = gutter.width(), inkRight = -1;
    for (int y = last.top(); y <= last.bottom(); ++y) {
        for (int x = 0; x <= last.right(); ++x) {
            const QColor c = gutter.pixelColor(x, y);
            if (std::abs(c.lightness() - ground.lightness()) > 40) {
                inkLeft = std::min(inkLeft, x);
                inkRight = std::max(inkRight, x);
            }
        }
    }
    const QFontMetricsF metrics(editor.font());
    const double numberWidth = metrics.horizontalAdvance(QString::number(rows.back().number));
    ASSERT_GE(inkRight, 0) << "no number painted beside the last line";
    EXPECT_NEAR(inkRight + 1, editor.gutter().width() - LineNumberGutter::padding, 2);
    EXPECT_NEAR(inkRight + 1 - inkLeft, numberWidth, 3);
    // Three digits for fewer than 999 lines, within the gutter's 4-point hysteresis.
    EXPECT_NEAR(editor.gutter().width(), std::ceil(3 * metrics.horizontalAdvance(QLatin1Char('0'))) + 14, 4);

    // The plate 6 thick instead of 5, then Execute.
    ASSERT_TRUE(selectInEditor(editor, "holes=plate_holes), 5,"));
    QTest::keyClick(&editor, Qt::Key_Right);  // the caret after the selection
    QTest::keyClick(&editor, Qt::Key_Left);
    QTest::keyClick(&editor, Qt::Key_Backspace);
    QTest::keyClicks(&editor, "6");
    ASSERT_NE(editor.toPlainText().indexOf("holes=plate_holes), 6,"), -1);
    QTest::mouseClick(button(window, "executeButton"), Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] {
        return window->findChild<QProgressBar*>("runBusy")->isVisible() && button(window, "stopButton")->isEnabled() &&
               !button(window, "executeButton")->isEnabled() && status(window) == "Running…";
    })) << "the run's busy state was not shown";
    saveShot(window, "script-pane-running.png");
    ASSERT_TRUE(waitFor([&] { return settled(window) && status(window) == "Done: 3 bodies"; }));
    ASSERT_TRUE(waitFor([&] { return partVolume(design) > 0; }));
    EXPECT_NEAR(partVolume(design), plateUnionVolume(6), plateUnionVolume(6) * 5e-3);
    EXPECT_GE(consoleText(window).count("Executing script..."), 2) << consoleText(window).toStdString();

    // A line 3 that raises: the red banner holds Python's error, the console its line.
    editor.setFocus();
    QTest::keyClick(&editor, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(&editor, Qt::Key_Down);
    QTest::keyClick(&editor, Qt::Key_Down);
    QTest::keyClicks(&editor, "raise ValueError(\"boom\")");
    QTest::keyClick(&editor, Qt::Key_Return);
    EXPECT_EQ(editor.document()->findBlockByNumber(2).text(), "raise ValueError(\"boom\")");
    QTest::mouseClick(button(window, "executeButton"), Qt::LeftButton);
    auto* banner = window->findChild<QLabel*>("scriptErrorBanner");
    ASSERT_TRUE(waitFor([&] { return settled(window) && banner->isVisible() && status(window) == "Script failed"; }))
        << status(window).toStdString() << " / " << banner->text().toStdString() << " / "
        << consoleText(window).toStdString();
    EXPECT_TRUE(banner->text().contains("ValueError: boom")) << banner->text().toStdString();
    EXPECT_TRUE(consoleText(window).contains("line 3")) << consoleText(window).toStdString();
    // The editor marks that line and has it in view.
    EXPECT_EQ(editor.markedFailedLine(), 3);
    EXPECT_EQ(editor.textCursor().blockNumber(), 2);
    ASSERT_EQ(editor.extraSelections().size(), 1);
    EXPECT_EQ(editor.extraSelections().front().cursor.blockNumber(), 2);
    EXPECT_TRUE(editor.viewport()->rect().intersects(editor.cursorRect()));
    saveShot(window, "script-pane-failed.png");
}

// The process groups of the Python children this process started.
std::set<pid_t> pythonChildGroups() {
    std::set<pid_t> groups;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // A process that ends between the open and the read fails the read
        // (ESRCH): getline takes that as no line, where a stream buffer
        // iterator throws.
        std::ifstream file(entry.path() / "stat");
        std::string stat;
        if (!std::getline(file, stat)) continue;
        const auto close = stat.rfind(')');
        if (close == std::string::npos || stat.find("python") == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        pid_t parent = 0, group = 0;
        rest >> state >> parent >> group;
        if (parent == ::getpid()) groups.insert(group);
    }
    return groups;
}

TEST_F(ScriptPaneUserPathTest, StopEndsASleepingScriptAndExecuteComesBackAtOnce) {
    // A new document runs unasked.
    DocumentWindow* window = application_->newDocument();
    ASSERT_TRUE(waitFor([&] { return settled(window) && status(window) == "Done: 0 bodies"; }));
    EXPECT_EQ(window->windowHandle()->title(), "Untitled");
    EXPECT_EQ(window->findChild<QMessageBox*>("consentAlert"), nullptr);

    CodeEditor& editor = pane(window).editor();
    editor.setFocus();
    QTest::keyClick(&editor, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(&editor, "import time");
    QTest::keyClick(&editor, Qt::Key_Return);
    QTest::keyClicks(&editor, "time.sleep(30)");
    QTest::mouseClick(button(window, "executeButton"), Qt::LeftButton);
    std::set<pid_t> groups;
    ASSERT_TRUE(waitFor([&] {
        groups = pythonChildGroups();
        return button(window, "stopButton")->isEnabled() && !groups.empty();
    }));
    QTest::qWait(300);  // asleep by now

    // What the user waits for after the click: "Stopped" shown, Python's
    // group gone and Execute back. A stop that left the script to its end
    // would take its 30 s; the bound is half that.
    const auto groupsGone = [&groups] {
        return std::all_of(groups.begin(), groups.end(), [](pid_t group) { return ::kill(-group, 0) != 0; });
    };
    std::optional<qint64> stoppedAt, goneAt, executeAt;
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(button(window, "stopButton"), Qt::LeftButton);
    const auto when = [](const std::optional<qint64>& at) { return at ? std::to_string(*at) + " ms" : "never"; };
    ASSERT_TRUE(waitFor(
        [&] {
            const auto note = [&clock](std::optional<qint64>& at, bool now) {
                if (!at && now) at = clock.elapsed();
            };
            note(stoppedAt, status(window) == "Stopped");
            note(goneAt, groupsGone());
            note(executeAt, button(window, "executeButton")->isEnabled());
            return stoppedAt && goneAt && executeAt;
        },
        15000))
        << status(window).toStdString() << "; after the click: \"Stopped\" " << when(stoppedAt)
        << ", Python's process group gone " << when(goneAt) << ", Execute back " << when(executeAt);
    EXPECT_TRUE(waitFor([&] { return consoleText(window).contains("Stopping script execution..."); }, 2000))
        << consoleText(window).toStdString();
    EXPECT_EQ(status(window), "Stopped");
    EXPECT_FALSE(window->findChild<QLabel*>("scriptErrorBanner")->isVisible());
    saveShot(window, "script-pane-stopped.png");
}

// The newest line of the script's output the console has received.
std::string newestOutputLine() {
    const auto& entries = ConsoleLog::shared()->entries();
    const auto found = std::find_if(entries.rbegin(), entries.rend(), [](const ConsoleLog::Entry& entry) {
        return entry.message.starts_with("Script output: ");
    });
    return found == entries.rend() ? std::string() : found->message;
}

TEST_F(ScriptPaneUserPathTest, MenusAndStopAnswerWhileAScriptsOutputStreamsIntoTheConsole) {
    DocumentWindow* window = application_->newDocument();
    ASSERT_TRUE(waitFor([&] { return settled(window) && status(window) == "Done: 0 bodies"; }));
    // A point, then 10 MB in lines of 1 KB and short lines: the console
    // receives them for a while after Python has ended.
    CodeEditor& editor = pane(window).editor();
    editor.setPlainText(QString::fromStdString(WindowDocumentSession::newDocumentText()) +
                        "origin = cad.point(0, 0, 0)\n"
                        "for i in range(10240):\n"
                        "    print(('line %d ' % i).ljust(1023, 'x'))\n"
                        "for i in range(50000):\n"
                        "    print('tick', i)\n");
    QTest::mouseClick(button(window, "executeButton"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([] { return newestOutputLine().starts_with("Script output: line "); })) << "no output arrived";

    // The File menu opens while the output still streams: lines arrive
    // after it shows. A window that lays out every line as it arrives opens
    // it only once all the output is in.
    // The bar's menus are made anew as the window's state changes: the File
    // menu is found by its name, and the open one is the active popup.
    auto* file = window->menuBar()->findChild<QMenu*>("file", Qt::FindDirectChildrenOnly);
    ASSERT_NE(file, nullptr);
    QTest::mouseClick(
        window->menuBar(), Qt::LeftButton, {}, window->menuBar()->actionGeometry(file->menuAction()).center());
    ASSERT_TRUE(waitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }, 10000))
        << "the File menu did not open";
    const std::string atMenu = newestOutputLine();
    ASSERT_TRUE(button(window, "stopButton")->isEnabled()) << "the run ended before the menu opened";
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    // Stop, pressed now, ends the run as stopped.
    QTest::mouseClick(button(window, "stopButton"), Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return newestOutputLine() != atMenu; })) << "no output after the menu opened";
    ASSERT_TRUE(waitFor([&] { return status(window) == "Stopped" && button(window, "executeButton")->isEnabled(); }))
        << status(window).toStdString();

    // The console keeps what it can show, and its first line says how much it left out.
    ASSERT_TRUE(waitFor([&] { return consoleText(window).contains("Script execution stopped by user."); }));
    const QString text = consoleText(window);
    const QString note = text.section('\n', 0, 0);
    EXPECT_TRUE(note.endsWith(" earlier entries left out")) << note.toStdString();
    const auto log = ConsoleLog::shared();
    EXPECT_EQ(note.section(' ', 0, 0).toULongLong() + pane(window).console().textView().document()->blockCount(),
              log->entries().size() + log->leftOutCount(AppLogLevel::debug) + 2)
        << "every entry shown or counted, each on one line, under the note and above the last empty line";
    EXPECT_LE(static_cast<std::size_t>(text.size()), ConsolePresenter::shownTextBudget + 1000);
    saveShot(window, "script-pane-flood-stopped.png");
}

TEST_F(ScriptPaneUserPathTest, AnImportedHelperGetsALockedReadOnlyTab) {
    const fs::path script = folder_ / "design.py";
    std::ofstream(script) << WindowDocumentSession::newDocumentText();
    const std::string helper = "WIDTH = 3\n";
    std::ofstream(folder_ / "helpers.py") << helper;
    DocumentWindow* window = openApproved(script);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(waitFor([&] { return settled(window); }));
    EXPECT_EQ(window->findChild<QToolButton*>("tab:helpers"), nullptr);

    CodeEditor& editor = pane(window).editor();
    editor.setFocus();
    QTest::keyClick(&editor, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(&editor, "import helpers");
    QToolButton* tab = nullptr;
    ASSERT_TRUE(waitFor(
        [&] { return (tab = window->findChild<QToolButton*>("tab:helpers")) != nullptr && tab->isVisible(); }, 5000));
    EXPECT_TRUE(tab->text().contains("helpers.py")) << tab->text().toStdString();
    EXPECT_TRUE(tab->text().contains("🔒") || !tab->icon().isNull()) << "no lock on the module's tab";
    EXPECT_NE(window->findChild<QToolButton*>("tab:main"), nullptr);

    QTest::mouseClick(tab, Qt::LeftButton);
    CodeEditor& imported = pane(window).importedEditor();
    ASSERT_TRUE(waitFor([&] { return imported.isVisible(); }, 5000));
    EXPECT_EQ(imported.toPlainText().toStdString(), helper);
    EXPECT_TRUE(imported.isReadOnly());
    auto* path = window->findChild<QLabel*>("importedPath");
    ASSERT_NE(path, nullptr);
    EXPECT_TRUE(path->isVisible());
    const QString expected = QString::fromStdString("Read-only · " + (folder_ / "helpers.py").string());
    EXPECT_EQ(path->toolTip(), expected);
    EXPECT_TRUE(path->text().startsWith("Read-only · ")) << path->text().toStdString();
    saveShot(window, "script-pane-module-tab.png");
    // The tabs' marks are drawn as glyphs: without a font that has them they
    // come out as the same empty box a code point no font has gives.
    // (The tab bar is rebuilt on a click: look the tab up again.)
    const QFont tabFont = window->findChild<QToolButton*>("tab:helpers")->font();
    const auto drawn = [&](const QString& text) {
        QImage image(48, 48, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setFont(tabFont);
        painter.drawText(image.rect(), Qt::AlignCenter, text);
        painter.end();
        return image;
    };
    const QImage missing = drawn(QString::fromUcs4(U"\U0010FFFD"));
    for (const char32_t mark : {U'\U0001F4C4', U'\U0001F4E6', U'\U0001F4DA', U'\U0001F512'})
        EXPECT_TRUE(drawn(QString::fromUcs4(&mark, 1)) != missing) << "no glyph for U+" << std::hex << unsigned(mark);
    // Typing goes nowhere in the module's tab.
    imported.setFocus();
    QTest::keyClicks(&imported, "x");
    EXPECT_EQ(imported.toPlainText().toStdString(), helper);
}

TEST_F(ScriptPaneUserPathTest, ALineDrawnInTheSketchEndsTheEditorTextWhereCaretAndScrollStay) {
    DocumentWindow* window = openApproved(copyPlate());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(waitFor([&] { return settled(window); }));
    CodeEditor& editor = pane(window).editor();
    QScrollBar* scroll = editor.verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 0);
    scroll->setValue(scroll->maximum() / 2);
    QTest::mouseClick(editor.viewport(), Qt::LeftButton, {}, QPoint(60, 40));
    const int caret = editor.textCursor().position();
    const int scrolled = scroll->value();
    const int linesBefore = editor.document()->blockCount();

    SketchCanvasWidget* canvas = displaytest::openXYSketchWithLineTool(window);
    ASSERT_NE(canvas, nullptr);
    const auto model = window->state()->session()->sketchModel();
    const std::size_t lines = model->lines().size();
    const QPoint from = canvas->rect().center() + QPoint(-200, -150);
    displaytest::dragAcross(canvas, from, from + QPoint(120, 0));
    ASSERT_TRUE(waitFor([&] { return model->lines().size() == lines + 1 && !model->isBusy(); }));

    // The new line closes the editor's text; the user's place in it stays.
    ASSERT_TRUE(waitFor([&] { return editor.document()->blockCount() > linesBefore; }, 5000));
    QString text = editor.toPlainText();
    while (text.endsWith('\n')) text.chop(1);
    const QString lastLine = text.section('\n', -1);
    EXPECT_TRUE(lastLine.contains("cad.line2d(")) << lastLine.toStdString();
    EXPECT_EQ(editor.textCursor().position(), caret);
    EXPECT_EQ(scroll->value(), scrolled);
    saveShot(window, "script-pane-sketch-line.png");

    // Undo cannot take the model's line back out of the script.
    const QString withLine = editor.toPlainText();
    editor.setFocus();
    QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(editor.toPlainText(), withLine);
    EXPECT_EQ(model->lines().size(), lines + 1);
}

}  // namespace
