/*
 * Drives the script pane's widgets with real key and mouse events and checks the text, layout and
 * state they show afterwards. Tests of the editor, its gutter, its find row and the console build
 * those widgets alone, while tests of the whole pane go through openPanel, which ties a document
 * session's logger and executor to a CommandPanelView. The fixture routes the main queue onto Qt's
 * event loop, so posted work only lands when a test turns that loop. Such tests therefore call
 * processEvents or wait with a time bound before they check.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADScriptExecutor.hpp"
#include "Design/Design.hpp"
#include "Document/DocumentSession.hpp"
#include "Script/CodeEditor.hpp"
#include "Script/CommandPanelView.hpp"
#include "Script/ConsoleView.hpp"
#include "Script/LineNumberGutter.hpp"
#include "Script/PythonHighlighter.hpp"
#include "TempFolderTest.hpp"
#include "Utilities/ConsoleLog.hpp"
#include "Utilities/MainQueue.hpp"
#include "Window/ScriptPanelModel.hpp"
#include "Window/WindowDocumentSession.hpp"

using namespace brenmoor;
namespace fs = std::filesystem;

namespace {

// The colour the highlighter gave the character at `position` of a block, if any.
std::optional<QColor> highlightColourAt(const QTextBlock& block, int position) {
    // The formats sit on the block's layout, where Qt's syntax highlighters put them, not in the
    // document's own character formats. Each range is half open: start 4 with length 4 covers
    // positions 4 to 7, and 8 is already outside.
    for (const auto& range : block.layout()->formats()) {
        if (position >= range.start && position < range.start + range.length) {
            return range.format.foreground().color();
        }
    }
    // No range covers the position, which a test can tell apart from a range that sets some
    // colour.
    return std::nullopt;
}

// Widgets of the script pane on Qt's offscreen platform, with the main queue on Qt's loop.
class ScriptPaneWidgetTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        // A queued connection runs each task in a later turn of the application's loop, even when
        // it is posted from the main thread, so a caller never sees its task run inside the call.
        MainQueue::setPoster(
            [](MainQueue::Task task) { QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection); });
    }
    // The order matters: the panel goes before the session whose logger and executor it was given,
    // and the loop turns once to run tasks already queued while the poster is still in place. Only
    // then is the poster taken away and the base class torn down.
    void TearDown() override {
        panel_.reset();
        session_.reset();
        QCoreApplication::processEvents();
        MainQueue::setPoster({});
        TempFolderTest::TearDown();
    }
    // Opens a panel on `text`. The text is passed in as it is, even with a `url`, so a test that
    // needs the file on disk writes it itself. The returned reference is good until panel_ is
    // reset or replaced.
    CommandPanelView& openPanel(std::string text, std::optional<fs::path> url = std::nullopt) {
        session_ = WindowDocumentSession::create(
            std::move(text), url, [] { return fs::path(BRENMOOR_SOURCE_DIR) / "python"; });
        // Connects the logger to the document (and asks before running a file's script).
        session_->startIfNeeded();
        auto& document = session_->documentSession();
        // The first file action only records the path in opened_, so a test can see what would be
        // opened without another window appearing; the second is left empty.
        panel_ = std::make_unique<CommandPanelView>(
            document.commandLogger(), document.scriptExecutor(), session_->design()->workingDirectory(),
            url ? std::optional(url->filename().string()) : std::nullopt,
            CommandPanelView::FileActions{[this](const fs::path& path) { opened_ = path; }, {}});
        panel_->resize(560, 800);
        // A child's isVisible() is false until its ancestors are shown, so the visibility checks
        // depend on this.
        panel_->show();
        return *panel_;
    }
    template <typename T>
    T* child(const char* name) {
        // Searches the whole tree below the panel and gives null when no child has both this type
        // and this object name.
        return panel_->findChild<T*>(name);
    }

    // Declared before panel_, so it is also destroyed after it, since members go in reverse order.
    std::shared_ptr<WindowDocumentSession> session_;
    std::unique_ptr<CommandPanelView> panel_;
    // The path last handed to the panel's open action; empty until that happens.
    std::optional<fs::path> opened_;
};

}  // namespace

TEST_F(ScriptPaneWidgetTest, TextFromOutsideKeepsThePlaceAndStartsAFreshUndoHistory) {
    struct Case {
        const char* before;
        int anchor;
        int position;
        const char* after;
        int anchorAfter;
        int positionAfter;
    };
    // The new text "abc" is 3 long. In the backwards case the anchor 5 is cut to 3 and the
    // position 1 stays, so the selection keeps its direction. When the lower end lies past 3,
    // nothing of the selection is left and both ends go to 0.
    const Case cases[] = {
        {"abcdef", 2, 2, "abc", 2, 2},     // a caret inside stays
        {"abcdef", 1, 5, "abc", 1, 3},     // a selection is cut at the end
        {"abcdef", 5, 1, "abc", 3, 1},     // also when made backwards
        {"abcdef", 5, 5, "abc", 0, 0},     // a caret past the end goes to the start
        {"abcdef", 4, 6, "abc", 0, 0},     // so does a selection starting past it
        {"abcdef", 1, 4, "abcdef", 1, 4},  // equal text changes nothing
    };
    for (const auto& c : cases) {
        CodeEditor editor;
        editor.replaceText(c.before);
        EXPECT_EQ(editor.textCursor().position(), 0);
        // A QTextCursor made this way is separate from the editor's own; the selection counts only
        // once setTextCursor hands it over. KeepAnchor moves the position alone, which allows a
        // position before the anchor.
        QTextCursor cursor(editor.document());
        cursor.setPosition(c.anchor);
        cursor.setPosition(c.position, QTextCursor::KeepAnchor);
        editor.setTextCursor(cursor);
        editor.replaceText(c.after);
        EXPECT_EQ(editor.textCursor().anchor(), c.anchorAfter) << c.before << " " << c.anchor << " " << c.position;
        EXPECT_EQ(editor.textCursor().position(), c.positionAfter) << c.before << " " << c.anchor << " " << c.position;
    }

    CodeEditor editor;
    editor.resize(300, 200);
    editor.show();
    QString text;
    // Many more lines than 200 pixels can show, so the scroll bar has room for the value 120.
    for (int i = 0; i < 300; ++i) text += QString("x%1 = %1\n").arg(i);
    editor.replaceText(text);
    // Typing creates an undo step; without it the last check would pass even if the history were
    // kept.
    QTest::keyClicks(&editor, "y");
    EXPECT_TRUE(editor.document()->isUndoAvailable());
    // Set after the typing, because a key press scrolls the caret at the top back into view.
    editor.verticalScrollBar()->setValue(120);
    editor.replaceText(editor.toPlainText() + "p9 = cad.point(1, 2)");
    EXPECT_EQ(editor.verticalScrollBar()->value(), 120);
    EXPECT_FALSE(editor.document()->isUndoAvailable());
}

TEST_F(ScriptPaneWidgetTest, TheEditorColoursPerLineAndOpeningQuotesRecolourTheRest) {
    CodeEditor editor;
    editor.replaceText("def area(r):\n    return 3.14 * r  # half");
    // The table is chosen by the highlighter's own dark setting, so the checks hold under a light
    // or a dark palette.
    const auto colours = PythonHighlighter::colourTable(editor.highlighter().isDark());
    const QTextBlock first = editor.document()->firstBlock();
    EXPECT_EQ(highlightColourAt(first, 0), colours[1]);  // def
    EXPECT_EQ(highlightColourAt(first, 4), colours[2]);  // area
    EXPECT_EQ(highlightColourAt(first, 9), std::nullopt);
    EXPECT_EQ(highlightColourAt(first.next(), 11), colours[3]);  // 3.14
    // The # is at 21; 22 is the space after it, still inside the comment.
    EXPECT_EQ(highlightColourAt(first.next(), 22), colours[5]);  // # half

    QString body;
    for (int i = 0; i < 5000; ++i) body += "x = 1\n";
    editor.replaceText(body);
    const QTextDocument& document = *editor.document();
    // The text ends in a newline, so the last block is empty and the one before it holds the last
    // "x = 1", with its digit at 4.
    EXPECT_EQ(highlightColourAt(document.lastBlock().previous(), 4), colours[3]);
    QTextCursor cursor(editor.document());
    // The new cursor stands at the start of the document, so these quotes open a string that
    // swallows all 5000 lines. The check follows without a turn of the event loop, so the
    // recolouring has to reach the last line within the edit itself.
    cursor.insertText("\"\"\"");
    EXPECT_EQ(highlightColourAt(document.lastBlock().previous(), 4), colours[4]);
    // The cursor moved past the first quotes, so these close the string at once and the last digit
    // is a number again.
    cursor.insertText("\"\"\"");
    EXPECT_EQ(highlightColourAt(document.lastBlock().previous(), 4), colours[3]);
}

TEST_F(ScriptPaneWidgetTest, TheGutterNumbersLogicalLinesAndWidensForMoreDigits) {
    CodeEditor editor;
    editor.resize(260, 300);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor, 30000));
    auto numbers = [&] {
        std::vector<int> out;
        for (const auto& row : editor.gutter().numberedRows()) out.push_back(row.number);
        return out;
    };
    editor.replaceText("");
    EXPECT_EQ(numbers(), (std::vector<int>{1}));
    editor.replaceText("a\n");
    EXPECT_EQ(numbers(), (std::vector<int>{1, 2}));
    editor.replaceText(QString(200, 'w') + "\nb");
    const auto rows = editor.gutter().numberedRows();
    // Also guards the use of rows[1] below.
    ASSERT_EQ(numbers(), (std::vector<int>{1, 2}));
    EXPECT_GT(rows[1].rect.top() - rows[0].rect.top(), 2.5 * rows[0].rect.height());
    EXPECT_EQ(editor.gutter().gutterWidth(), LineNumberGutter::initialWidth);

    QString many;
    for (int i = 0; i < 1200; ++i) many += "pass\n";
    editor.replaceText(many);
    // The last number is looked for at the end of the rows, so the end of the text has to be in
    // view. 1200 newlines make 1201 lines, counting the empty last one.
    editor.verticalScrollBar()->setValue(editor.verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    EXPECT_EQ(numbers().back(), 1201);
    EXPECT_GT(editor.gutter().gutterWidth(), LineNumberGutter::initialWidth + 4);
}

TEST_F(ScriptPaneWidgetTest, TheFindRowSearchesReadOnlyTextToo) {
    CodeEditor editor;
    editor.setReadOnly(true);
    editor.replaceText("a = 1\nb = a\nc = b");
    editor.show();
    QTest::keySequence(&editor, QKeySequence::Find);
    EXPECT_TRUE(editor.findRow().isVisible());
    // In the text, b stands at 6 and at 16. The first Return finds 6, so typing the letter has not
    // already used up that match.
    QTest::keyClicks(&editor.findField(), "b");
    QTest::keyClick(&editor.findField(), Qt::Key_Return);
    EXPECT_EQ(editor.textCursor().selectionStart(), 6);
    QTest::keyClick(&editor.findField(), Qt::Key_Return);
    EXPECT_EQ(editor.textCursor().selectionStart(), 16);
    QTest::keyClick(&editor.findField(), Qt::Key_Return);  // wraps
    EXPECT_EQ(editor.textCursor().selectionStart(), 6);
    QTest::keyClick(&editor.findField(), Qt::Key_Escape);
    EXPECT_FALSE(editor.findRow().isVisible());
}

TEST_F(ScriptPaneWidgetTest, TheConsoleAppendsFiltersResizesAndIsSkippedByTab) {
    auto log = ConsoleLog::create();
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    // The two fields stand on either side of the console so that Tab has somewhere to come from
    // and go to. The window owns all three and deletes them.
    auto* before = new QLineEdit(&window);
    auto* console = new ConsoleView(log, &window);
    auto* after = new QLineEdit(&window);
    column->addWidget(before);
    column->addWidget(console);
    column->addWidget(after);
    window.resize(500, 500);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 30000));
    // On a real display keys reach only the active window's focus widget.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 30000));

    auto* placeholder = console->findChild<QLabel*>("consolePlaceholder");
    auto* count = console->findChild<QLabel*>("consoleCount");
    auto* badge = console->findChild<QLabel*>("consoleErrorBadge");
    EXPECT_TRUE(placeholder->isVisible());
    EXPECT_EQ(count->text(), "0");
    EXPECT_FALSE(badge->isVisible());
    EXPECT_FALSE(console->findChild<QToolButton*>("consoleClear")->isEnabled());

    const auto now = std::chrono::system_clock::now();
    for (int i = 0; i < 10; ++i) log->record(AppLogLevel::info, AppLogCategory::script, "info", now);
    for (int i = 0; i < 3; ++i) log->record(AppLogLevel::error, AppLogCategory::mesh, "bad", now);
    // The view takes up new entries in a later turn of the loop, not inside record().
    QCoreApplication::processEvents();
    EXPECT_TRUE(console->textView().isVisible());
    EXPECT_EQ(console->textView().document()->blockCount(), 14);  // and the empty line after the last
    EXPECT_TRUE(console->textView().document()->firstBlock().text().endsWith("script    info"));
    log->record(AppLogLevel::info, AppLogCategory::script, "two\nlines", now);
    QCoreApplication::processEvents();
    // One entry with a line break takes two blocks: 14 + 2 = 16.
    EXPECT_EQ(console->textView().document()->blockCount(), 16);

    // The filter applies within the call, with no turn of the loop: three errors give a count of 3
    // and, with the empty last line, 4 blocks.
    console->chooseFilter("Errors");
    EXPECT_EQ(count->text(), "3");
    EXPECT_EQ(badge->text(), "✖ 3");
    EXPECT_EQ(console->textView().document()->blockCount(), 4);

    // Tab from the field before passes the console's text over.
    before->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), before);
    for (int i = 0; i < 8; ++i) {
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_NE(QApplication::focusWidget(), &console->textView());
    }
    // A click can still give the text focus, for instance to select and copy from it.
    EXPECT_EQ(console->textView().focusPolicy(), Qt::ClickFocus);

    // A drag of the handle 100 up makes the entries 100 taller.
    auto* handle = console->findChild<ConsoleResizeHandle*>("consoleResizeHandle");
    const QPointF start(10, 3);
    // `buttons` holds the buttons still down after the event, so the release passes none. The
    // global position is worked out anew from the handle for each event.
    auto send = [&](QEvent::Type type, QPointF local, Qt::MouseButtons buttons) {
        QMouseEvent event(type, local, handle->mapToGlobal(local), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(handle, &event);
    };
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    send(QEvent::MouseMove, start + QPointF(0, -100), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, start + QPointF(0, -100), Qt::NoButton);
    // A move of -100 in y ending at 250 means the entries were 150 high before.
    EXPECT_EQ(console->presenter().height(), 250);
}

// A message too long for the console wraps under its own first letter, as do
// the message's own further lines: the time and category column stays clear.
TEST_F(ScriptPaneWidgetTest, TheConsoleWrapsAMessageUnderItsColumn) {
    auto log = ConsoleLog::create();
    ConsoleView console(log);
    console.resize(360, 400);
    console.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&console, 30000));
    const auto now = std::chrono::system_clock::now();
    log->record(AppLogLevel::warning, AppLogCategory::mesh,
                "a long message of many words that the console cannot show on one line of its width\nand a second",
                now);
    QCoreApplication::processEvents();
    QTextDocument& document = *console.textView().document();
    // Lays the text out at the width the viewport really has, so the line positions read below are
    // those of the wrapped text.
    document.setTextWidth(console.textView().viewport()->width());
    const QTextBlock first = document.firstBlock();
    QTextLayout* layout = first.layout();
    // With a single line the loop below would check nothing.
    ASSERT_GE(layout->lineCount(), 2);
    // Where the message starts on the first line.
    const int messageStart = first.text().indexOf("a long");
    ASSERT_GT(messageStart, 0);
    // The first line begins with time and category, so the column is the x of the message's first
    // letter, not the line's own x.
    const qreal column = layout->lineAt(0).cursorToX(messageStart);
    EXPECT_GT(column, 40);
    for (int i = 1; i < layout->lineCount(); ++i) EXPECT_NEAR(layout->lineAt(i).x(), column, 1.5) << "line " << i;
    // The line break in the message starts a new block with no time or category in front, so its
    // own first line has to begin at the column.
    const QTextBlock second = first.next();
    EXPECT_EQ(second.text(), "and a second");
    EXPECT_NEAR(second.layout()->lineAt(0).x(), column, 1.5);
}

TEST_F(ScriptPaneWidgetTest, TypingFeedsTheLoggerAndInteractiveEditsArriveAtTheEnd) {
    auto& panel = openPanel(WindowDocumentSession::newDocumentText());
    auto& logger = *session_->documentSession().commandLogger();
    EXPECT_FALSE(logger.scriptText().empty());
    EXPECT_EQ(panel.editor().toPlainText().toStdString(), logger.scriptText());
    // The new document's first run ends.
    ASSERT_TRUE(QTest::qWaitFor([&] { return session_->runStatus() == WindowRunStatus::done; }, 20000));
    EXPECT_FALSE(child<QWidget>("scriptTabs")->isVisible());

    QTextCursor end = panel.editor().textCursor();
    end.movePosition(QTextCursor::End);
    panel.editor().setTextCursor(end);
    QTest::keyClicks(&panel.editor(), "w = 3");
    // Checked without waiting: typed text reaches the logger with the key press.
    EXPECT_EQ(logger.scriptText(), panel.editor().toPlainText().toStdString());
    const QString typed = panel.editor().toPlainText();
    QTextCursor caret = panel.editor().textCursor();
    // Away from the end, so the check after the append can show that the caret stayed where the
    // user left it.
    caret.setPosition(5);
    panel.editor().setTextCursor(caret);

    // The typed line has no final newline, so the command has to bring one to start a line of its
    // own. It reaches the editor in a later turn, hence the wait.
    logger.appendCommand("p9 = cad.point(1, 2)");
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return panel.editor().toPlainText() == typed + "\np9 = cad.point(1, 2)"; }, 20000));
    EXPECT_EQ(panel.editor().textCursor().position(), 5);
    // Undo must not take the appended command back out of the text.
    QTest::keyClick(&panel.editor(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(panel.editor().toPlainText().endsWith("p9 = cad.point(1, 2)"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return child<QLabel>("commandCount")->text() == "5 commands"; }, 20000));
}

TEST_F(ScriptPaneWidgetTest, ModuleTabsShowTheirFileReadOnly) {
    // Both files exist before the panel opens, because the module's tab is looked up straight
    // afterwards with no wait.
    std::ofstream(folder_ / "helpers.py") << "WIDTH = 3\n";
    std::ofstream(folder_ / "part.py") << "import helpers\nx = helpers.WIDTH\n";
    auto& panel = openPanel("import helpers\nx = helpers.WIDTH\n", folder_ / "part.py");
    auto* tab = child<QToolButton>("tab:helpers");
    ASSERT_NE(tab, nullptr);
    EXPECT_TRUE(tab->text().contains("helpers.py"));
    EXPECT_TRUE(child<QToolButton>("tab:main")->text().contains("part.py"));
    tab->click();
    EXPECT_EQ(panel.importedEditor().toPlainText(), "WIDTH = 3\n");
    EXPECT_TRUE(panel.importedEditor().isReadOnly());
    EXPECT_EQ(child<QLabel>("importedPath")->toolTip(),
              QString::fromStdString("Read-only · " + (folder_ / "helpers.py").string()));
    // Goes through the panel's open action, which here only sets opened_.
    child<QToolButton>("openModule")->click();
    EXPECT_EQ(opened_, folder_ / "helpers.py");
}

TEST_F(ScriptPaneWidgetTest, ExecuteShowsTheRunAndItsErrorAndStopEndsASleepingScript) {
    auto& panel = openPanel(WindowDocumentSession::newDocumentText());
    auto* execute = child<QPushButton>("executeButton");
    auto* stop = child<QPushButton>("stopButton");
    auto* busy = child<QProgressBar>("runBusy");
    ASSERT_TRUE(QTest::qWaitFor([&] { return session_->runStatus() == WindowRunStatus::done; }, 20000));
    // The buttons follow the pane's own model, which hears of the run's end
    // in a turn of its own.
    EXPECT_TRUE(QTest::qWaitFor([&] { return execute->isEnabled() && !stop->isEnabled(); }, 20000));

    panel.editor().replaceText("from brenmoorcad import *\ncad = ZurizireVEZ()\nraise ValueError(\"boom\")\n");
    // The model is handed the same text directly, so what Execute runs does not hang on the editor
    // passing its change on.
    panel.model().setEditableScript(panel.editor().toPlainText().toStdString());
    execute->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return child<QLabel>("scriptErrorBanner")->isVisible(); }, 20000));
    EXPECT_TRUE(child<QLabel>("scriptErrorBanner")->text().contains("ValueError: boom"))
        << child<QLabel>("scriptErrorBanner")->text().toStdString();

    panel.editor().replaceText("import time\ntime.sleep(30)\n");
    panel.model().setEditableScript(panel.editor().toPlainText().toStdString());
    // The failed run must be over first; a click on a disabled button does nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return execute->isEnabled(); }, 20000));
    execute->click();
    // Stop becoming enabled shows that the run has begun, so the state checks below and the click
    // on Stop meet a running script.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stop->isEnabled(); }, 20000));
    EXPECT_TRUE(busy->isVisible());
    EXPECT_FALSE(execute->isEnabled());
    EXPECT_FALSE(child<QPushButton>("rebuildAllButton")->isEnabled());
    stop->click();
    // A stop that left the script to its end would take its 30 s.
    ASSERT_TRUE(QTest::qWaitFor([&] { return execute->isEnabled(); }, 15000));
    EXPECT_FALSE(busy->isVisible());
}
