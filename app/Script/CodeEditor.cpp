/*
 * Extends a plain text edit with a line number gutter, Python highlighting, a find row and a mark
 * on a failed line. Gutter and find row are child widgets placed by hand in viewport margins, so
 * layoutMargins() must run whenever the editor's size or the row's visibility changes. Text set by
 * the program goes through replaceText(), which keeps selection and scroll position and holds back
 * userEdited; other text changes emit it. The failed line is remembered as a number and its mark
 * is rebuilt from that after a replacement.
 */
#include "Script/CodeEditor.hpp"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QToolButton>
#include <algorithm>

#include "Script/LineNumberGutter.hpp"
#include "Script/PythonHighlighter.hpp"

namespace brenmoor {

namespace {

QFont smallFixedFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const double general = QFontDatabase::systemFont(QFontDatabase::GeneralFont).pointSizeF();
    // One point below the general font but at least 8: 13 gives 12, and 8.5 gives 8. A font sized
    // in pixels reports -1, and then the fixed font keeps its own size.
    if (general > 0) font.setPointSizeF(std::max(8.0, general - 1));
    return font;
}

// Comparing background with text, not with a fixed threshold, also works for custom palettes.
bool paletteIsDark(const QPalette& palette) {
    return palette.color(QPalette::Base).lightnessF() < palette.color(QPalette::Text).lightnessF();
}

}  // namespace

CodeEditor::CodeEditor(QWidget* parent) : QPlainTextEdit(parent) {
    setFont(smallFixedFont());
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    // Plain text only: pasted rich text arrives as its plain text.
    document()->setDocumentMargin(4);
    // Four spaces wide, measured in the font set above, so setFont() has to come first.
    setTabStopDistance(4 * fontMetrics().horizontalAdvance(QLatin1Char(' ')));

    gutter_ = new LineNumberGutter(*this);
    highlighter_ = new PythonHighlighter(document());
    followPalette();

    findRow_ = new QWidget(this);
    findRow_->setObjectName("findRow");
    findRow_->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(findRow_);
    row->setContentsMargins(6, 3, 6, 3);
    findField_ = new QLineEdit(findRow_);
    findField_->setObjectName("findField");
    findField_->setPlaceholderText("Find");
    auto* previous = new QToolButton(findRow_);
    previous->setText("‹");
    previous->setToolTip("Previous match");
    auto* next = new QToolButton(findRow_);
    next->setText("›");
    next->setToolTip("Next match");
    auto* done = new QToolButton(findRow_);
    done->setText("Done");
    row->addWidget(findField_, 1);
    row->addWidget(previous);
    row->addWidget(next);
    row->addWidget(done);
    findRow_->hide();
    // Shift with Return searches backwards. The signal carries no modifiers, so they are asked for
    // here.
    connect(findField_, &QLineEdit::returnPressed, this,
            [this] { findNext(QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier)); });
    connect(previous, &QToolButton::clicked, this, [this] { findNext(true); });
    connect(next, &QToolButton::clicked, this, [this] { findNext(false); });
    connect(done, &QToolButton::clicked, this, &CodeEditor::hideFindRow);
    // While the field has the focus, its key presses do not go to the editor first, so Escape has
    // to be caught by a filter.
    findField_->installEventFilter(this);

    connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { gutter_->updateWidth(); });
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
        // A nonzero dy means the text scrolled, and the gutter moves along by the same amount.
        // Otherwise just the strip beside the changed rectangle is repainted.
        if (dy != 0) {
            gutter_->scroll(0, dy);
        } else {
            gutter_->update(0, rect.y(), gutter_->width(), rect.height());
        }
        gutter_->updateWidth();
    });
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!replacing_) emit userEdited();
    });
    layoutMargins();
}

void CodeEditor::replaceText(const QString& text) {
    // Equal text returns before anything is touched, which also keeps the undo history.
    if (text == toPlainText()) return;
    const QTextCursor before = textCursor();
    const int scroll = verticalScrollBar()->value();
    // The selection is held as its lower end, its length and its direction. Anchor 9 with position
    // 4 gives start 4, length 5, backwards.
    int start = std::min(before.anchor(), before.position());
    int length = std::abs(before.position() - before.anchor());
    const bool backwards = before.position() < before.anchor();
    replacing_ = true;
    // setPlainText also clears the undo history.
    setPlainText(text);
    replacing_ = false;
    // The selection as far as the new text holds it; one that starts past
    // its end leaves the caret at the start.
    const int newLength = static_cast<int>(document()->characterCount()) - 1;
    if (start > newLength) {
        start = 0;
        length = 0;
    }
    // With start 4, length 5 and a new length of 6, two characters stay selected.
    length = std::min(length, newLength - start);
    QTextCursor after(document());
    // The first call places the anchor and the second moves only the position, so a backwards
    // selection keeps its caret at the front.
    after.setPosition(backwards ? start + length : start);
    after.setPosition(backwards ? start : start + length, QTextCursor::KeepAnchor);
    setTextCursor(after);
    // Comes after setTextCursor(), which may scroll to make the caret visible.
    verticalScrollBar()->setValue(scroll);
    showFailedLineMark();
    gutter_->update();
}

void CodeEditor::markFailedLine(std::optional<int> line) {
    if (line == failedLine_) return;
    failedLine_ = line;
    showFailedLineMark();
    if (!line) return;
    const QTextBlock block = document()->findBlockByNumber(*line - 1);
    // A line past the end stays in failedLine_ without a mark; a later replaceText() shows it if
    // the new text is long enough.
    if (!block.isValid()) return;
    QTextCursor cursor(block);
    setTextCursor(cursor);
    centerCursor();
}

// A full-width band in the error colour behind the failed line.
void CodeEditor::showFailedLineMark() {
    QList<QTextEdit::ExtraSelection> marks;
    const QTextBlock block = failedLine_ ? document()->findBlockByNumber(*failedLine_ - 1) : QTextBlock();
    if (block.isValid()) {
        QTextEdit::ExtraSelection mark;
        mark.cursor = QTextCursor(block);
        mark.format.setBackground(QColor(255, 59, 48, 60));
        mark.format.setProperty(QTextFormat::FullWidthSelection, true);
        marks.append(mark);
    }
    // Replaces the whole list of extra selections, so an empty list clears an earlier mark, and
    // any other selections set this way would be lost too.
    setExtraSelections(marks);
}

void CodeEditor::showFindRow() {
    // The clear button's icon is looked up through the style's icon themes,
    // tens of milliseconds of every window's start: made when first needed.
    findField_->setClearButtonEnabled(true);
    findRow_->show();
    // Must follow show(), because layoutMargins() reserves room only for a visible row.
    layoutMargins();
    // Qt separates the lines of a selection with this character. A selection across lines does not
    // fit the one-line field, so the former search text stays.
    if (textCursor().hasSelection() && !textCursor().selectedText().contains(QChar::ParagraphSeparator)) {
        findField_->setText(textCursor().selectedText());
    }
    findField_->setFocus();
    findField_->selectAll();
}

void CodeEditor::hideFindRow() {
    findRow_->hide();
    layoutMargins();
    setFocus();
}

// Searches from the caret and selects the match; the result tells whether there was one. An empty
// search text finds nothing.
bool CodeEditor::findNext(bool backwards) {
    const QString needle = findField_->text();
    if (needle.isEmpty()) return false;
    const QTextDocument::FindFlags flags = backwards ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    if (find(needle, flags)) return true;
    // Wrap around once.
    QTextCursor wrapped(document());
    if (backwards) wrapped.movePosition(QTextCursor::End);
    const QTextCursor saved = textCursor();
    // find() starts at the editor's own cursor, so that is moved to the start, or to the end when
    // going backwards. It is put back if the second search fails too.
    setTextCursor(wrapped);
    if (find(needle, flags)) return true;
    setTextCursor(saved);
    return false;
}

void CodeEditor::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Find)) {
        showFindRow();
        return;
    }
    // With the find row hidden, Escape goes on to the base class.
    if (event->key() == Qt::Key_Escape && findRow_->isVisible()) {
        hideFindRow();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

bool CodeEditor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == findField_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        hideFindRow();
        // Consumes the key, so that Escape closes just the row and does not travel on to a parent
        // widget.
        return true;
    }
    return QPlainTextEdit::eventFilter(watched, event);
}

// Reserves the gutter's width on the left and the find row's height at the bottom, then places
// both there. In an area 300 high with top 0 and a row of 30, the gutter is 270 high and the row
// starts at 270.
void CodeEditor::layoutMargins() {
    const int findHeight = findRow_ && findRow_->isVisible() ? findRow_->sizeHint().height() : 0;
    setViewportMargins(gutter_->gutterWidth(), 0, 0, findHeight);
    const QRect area = contentsRect();
    gutter_->setGeometry(area.left(), area.top(), gutter_->gutterWidth(), area.height() - findHeight);
    // QRect::bottom() is top plus height minus 1, hence the added 1.
    if (findRow_) findRow_->setGeometry(area.left(), area.bottom() + 1 - findHeight, area.width(), findHeight);
}

void CodeEditor::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    // No layout manages the gutter and the find row, so they have to be placed again after each
    // resize.
    layoutMargins();
}

void CodeEditor::changeEvent(QEvent* event) {
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) followPalette();
}

// Needs highlighter_, so the constructor calls it only after creating one.
void CodeEditor::followPalette() { highlighter_->setDark(paletteIsDark(palette())); }

}  // namespace brenmoor
