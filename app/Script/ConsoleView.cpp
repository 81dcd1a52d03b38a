/*
 * Shows the application log as rich text under a drag handle and a header, with the decisions left
 * to a ConsolePresenter. A change in the log or in the filter leads to refresh(), which updates
 * the header and asks the presenter what differs from the text on screen; ConsoleTextView then
 * removes lines at the top and adds lines at the end. Height takes a separate path: a drag or a
 * click on the collapse button changes the presenter, and applyHeight() copies the result to the
 * widgets. Each text update builds on the one before, so updates have to be applied in the order
 * they are made.
 */
#include "Script/ConsoleView.hpp"

#include <QComboBox>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "Script/PlainToolButton.hpp"
#include "Utilities/ConsoleLog.hpp"

namespace brenmoor {

namespace {

constexpr int kConsoleHandleHeight = 6;

QColor consoleColour(ConsoleColourRole role, const QPalette& palette) {
    const bool dark = palette.color(QPalette::Base).lightnessF() < palette.color(QPalette::Text).lightnessF();
    switch (role) {
        case ConsoleColourRole::error: return dark ? QColor(0xFF, 0x45, 0x3A) : QColor(0xFF, 0x3B, 0x30);
        case ConsoleColourRole::warning: return dark ? QColor(0xFF, 0x9F, 0x0A) : QColor(0xE0, 0x7B, 0x00);
        case ConsoleColourRole::label: return palette.color(QPalette::Text);
        case ConsoleColourRole::secondaryLabel: return palette.color(QPalette::PlaceholderText);
    }
    // Reached only by a value outside the enumeration; it gives every path a colour.
    return palette.color(QPalette::Text);
}

// The size is set as a fraction because the console uses 9.5 and 10.5 points.
QFont consoleFont(double pointSize) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(pointSize);
    return font;
}

}  // namespace

ConsoleTextView::ConsoleTextView(QWidget* parent) : QTextEdit(parent) {
    setObjectName("consoleText");
    setReadOnly(true);
    setFocusPolicy(Qt::ClickFocus);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setAcceptRichText(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    document()->setDocumentMargin(4);
    // Comes after setReadOnly, which sets interaction flags of its own.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

// Writes at the end of the document through a cursor of its own, so the user's selection is not
// used for it. No line is opened before an entry: its prefix goes into the last block, which
// therefore has to be empty.
void ConsoleTextView::appendEntries(const std::vector<const ConsoleLog::Entry*>& entries) {
    QTextCharFormat prefixFormat;
    prefixFormat.setFont(consoleFont(9.5));
    prefixFormat.setForeground(consoleColour(ConsoleColourRole::secondaryLabel, palette()));
    QTextCharFormat messageFormat;
    messageFormat.setFont(consoleFont(10.5));
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    // Groups all insertions into one edit, so the document is not laid out again after each piece
    // of text.
    cursor.beginEditBlock();
    const QFontMetricsF prefixMetrics(prefixFormat.font());
    for (const ConsoleLog::Entry* entry : entries) {
        const QString prefix = QString::fromStdString(ConsolePresenter::prefix(*entry));
        // A hanging indent: the first line starts at the margin, the lines
        // it wraps into start where its message does.
        QTextBlockFormat block;
        // With a prefix 80 wide, the margin is 80 and the indent -80: the first line starts at 0
        // and wrapped lines start at 80.
        const double column = prefixMetrics.horizontalAdvance(prefix);
        block.setLeftMargin(column);
        block.setTextIndent(-column);
        cursor.setBlockFormat(block);
        cursor.insertText(prefix, prefixFormat);
        messageFormat.setForeground(consoleColour(ConsolePresenter::colourRole(entry->level), palette()));
        // The message's own lines stand under its first.
        const QStringList lines = QString::fromStdString(ConsolePresenter::messageText(*entry)).split('\n');
        // A text of "a\nb\n" splits into "a", "b" and an empty string. That last one opens an
        // empty line, which is where the next entry's prefix goes.
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0) {
                // The left margin stays and the negative indent goes, so this line starts in the
                // message's column. The next entry begins with a fresh block format.
                block.setTextIndent(0);
                cursor.insertBlock(block);
            }
            cursor.insertText(lines[i], messageFormat);
        }
    }
    cursor.endEditBlock();
}

// The order matters: old lines go first, then the note is written, then new entries are added at
// the end. A first note needs the top line free, and the entries have to follow it.
void ConsoleTextView::apply(const ConsolePresenter::TextUpdate& update) {
    if (update.kind == ConsolePresenter::TextUpdate::Kind::unchanged) return;
    if (update.kind == ConsolePresenter::TextUpdate::Kind::rebuild) {
        clear();
        // The note went with the text. If the flag stayed set, the next removal would spare the
        // first entry's line and the next note would overwrite it.
        hasNote_ = false;
    }
    if (update.droppedLines > 0) {
        // The note is not a log line and must survive the removal. With a note and 3 dropped
        // lines, blocks 1 to 3 go: the selection runs from the start of block 1 to the start of
        // block 4.
        const int first = hasNote_ ? 1 : 0;
        QTextCursor cursor(document()->findBlockByNumber(first));
        const QTextBlock next = document()->findBlockByNumber(first + static_cast<int>(update.droppedLines));
        // When no block follows the dropped ones, the selection ends at the last cursor position.
        // That is one less than the character count, which includes the final paragraph separator.
        cursor.setPosition(
            next.isValid() ? next.position() : document()->characterCount() - 1, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    showNote(update.leftOut);
    appendEntries(update.entries);
}

// A count of zero changes nothing, not even a note that is already there.
void ConsoleTextView::showNote(std::uint64_t leftOut) {
    if (leftOut == 0) return;
    QTextCharFormat format;
    format.setFont(consoleFont(9.5));
    format.setFontItalic(true);
    format.setForeground(consoleColour(ConsoleColourRole::secondaryLabel, palette()));
    QTextCursor cursor(document());
    if (hasNote_) {
        // Selects the old note, so that the insertion below replaces it and the count changes in
        // place.
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    } else {
        // Only an empty text gets its note: the first entry's line follows it.
        cursor.insertBlock();
        // Back to the new top line; the line below it is left for the first entry. The plain block
        // format keeps the note free of a hanging indent.
        cursor.movePosition(QTextCursor::Start);
        cursor.setBlockFormat(QTextBlockFormat());
    }
    cursor.insertText(QString::fromStdString(ConsolePresenter::leftOutNote(leftOut)), format);
    hasNote_ = true;
}

bool ConsoleTextView::isNearBottom() const {
    // The scroll bar counts pixels.
    const QScrollBar* bar = verticalScrollBar();
    // The difference is the part of the text hidden below the view: a maximum of 1000 at value 970
    // leaves 30, which counts as near the end.
    return ConsolePresenter::isNearBottom(bar->maximum() - bar->value());
}

ConsoleResizeHandle::ConsoleResizeHandle(QWidget* parent) : QWidget(parent) {
    setObjectName("consoleResizeHandle");
    setFixedHeight(kConsoleHandleHeight);
    setCursor(Qt::SizeVerCursor);
}

void ConsoleResizeHandle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(QPointF(0, height() / 2.0), QPointF(width(), height() / 2.0));
}

// A press alone is not a drag yet; it only notes where the pointer is on the screen.
void ConsoleResizeHandle::mousePressEvent(QMouseEvent* event) {
    pressGlobalY_ = event->globalPosition().y();
    dragging_ = false;
}

void ConsoleResizeHandle::mouseMoveEvent(QMouseEvent* event) {
    if (!pressGlobalY_) return;
    // On the screen: the handle itself moves as the console grows.
    const double translation = event->globalPosition().y() - *pressGlobalY_;
    // Movement of less than one pixel does not start a drag. Once a drag has begun the test no
    // longer applies, so moving back to the starting point is reported too.
    if (!dragging_ && std::abs(translation) < 1) return;
    dragging_ = true;
    // The distance counts from the press, not from the last move: from 100 to 90 and on to 85
    // reports -10 and then -15. A receiver must not add these up.
    emit dragged(translation);
}

void ConsoleResizeHandle::mouseReleaseEvent(QMouseEvent*) {
    // A click without movement ends without a signal, so dragEnded follows at least one dragged.
    if (dragging_) emit dragEnded();
    pressGlobalY_.reset();
    dragging_ = false;
}

ConsoleView::ConsoleView(std::shared_ptr<ConsoleLog> log, QWidget* parent) : QWidget(parent), log_(std::move(log)) {
    setObjectName("console");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    handle_ = new ConsoleResizeHandle(this);
    column->addWidget(handle_);

    auto* header = new QWidget(this);
    header->setObjectName("consoleHeader");
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(8);
    collapseButton_ = plainToolButton("▾", QString::fromUtf8(presenter_.collapseHelpText()), header);
    collapseButton_->setObjectName("consoleCollapse");
    auto* title = new QLabel("Console", header);
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    badge_ = new QLabel(header);
    badge_->setObjectName("consoleErrorBadge");
    badge_->setStyleSheet("color: #ff3b30;");
    filter_ = new QComboBox(header);
    filter_->setObjectName("consoleFilter");
    filter_->setToolTip("Minimum severity to show");
    filter_->setFixedWidth(92);
    // The position in the box is also the index into filterChoices, so items have to be added in
    // that order with none left out.
    for (const auto& choice : ConsolePresenter::filterChoices) {
        filter_->addItem(QString::fromUtf8(choice.title.data(), static_cast<int>(choice.title.size())));
    }
    // Done before the box is connected below; otherwise choosing an item would run refresh() while
    // the text view does not exist yet.
    filter_->setCurrentIndex(static_cast<int>(ConsolePresenter::filterChoices.size()) - 1);
    count_ = new QLabel(header);
    count_->setObjectName("consoleCount");
    clearButton_ = plainToolButton("Clear", "Clear console", header);
    clearButton_->setObjectName("consoleClear");
    row->addWidget(collapseButton_);
    row->addWidget(title);
    row->addWidget(badge_);
    row->addStretch(1);
    row->addWidget(filter_);
    row->addWidget(count_);
    row->addWidget(clearButton_);
    column->addWidget(header);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider_ = divider;
    column->addWidget(divider_);
    content_ = new QStackedWidget(this);
    placeholder_ = new QLabel(QString::fromUtf8(ConsolePresenter::placeholderText.data(),
                                                static_cast<int>(ConsolePresenter::placeholderText.size())),
                              content_);
    placeholder_->setObjectName("consolePlaceholder");
    placeholder_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    placeholder_->setWordWrap(true);
    placeholder_->setMargin(8);
    placeholder_->setForegroundRole(QPalette::PlaceholderText);
    text_ = new ConsoleTextView(content_);
    content_->addWidget(placeholder_);
    content_->addWidget(text_);
    column->addWidget(content_);

    connect(collapseButton_, &QToolButton::clicked, this, [this] {
        presenter_.toggleCollapsed();
        applyHeight();
    });
    connect(handle_, &ConsoleResizeHandle::dragged, this, [this](double translation) {
        presenter_.dragChanged(translation);
        applyHeight();
    });
    connect(handle_, &ConsoleResizeHandle::dragEnded, this, [this] { presenter_.dragEnded(); });
    connect(filter_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // A combo box reports -1 when nothing is selected, which would be no valid index.
        if (index < 0) return;
        presenter_.setMinLevel(ConsolePresenter::filterChoices[static_cast<std::size_t>(index)].minLevel);
        refresh();
    });
    // Empties the log itself, not just this view; the view follows through the log's change
    // signal.
    connect(clearButton_, &QToolButton::clicked, this, [this] { log_->clear(); });
    connection_ = log_->entriesChanged.connect([this] { refresh(); });
    applyHeight();
    refresh();
}

// The log is shared and may outlive this view. Its handler holds a bare pointer to the view, so it
// has to be removed here.
ConsoleView::~ConsoleView() { log_->entriesChanged.disconnect(connection_); }

// Works through the combo box, so a title that differs from the current one takes the same path as
// a user's choice. A title that is not in the list changes nothing.
void ConsoleView::chooseFilter(const QString& title) { filter_->setCurrentText(title); }

void ConsoleView::applyHeight() {
    const bool collapsed = presenter_.isCollapsed();
    divider_->setVisible(!collapsed);
    content_->setVisible(!collapsed);
    // Set while collapsed as well: a hidden widget takes no room in the layout, and the height is
    // ready when the console opens again.
    content_->setFixedHeight(static_cast<int>(presenter_.height()));
    collapseButton_->setText(collapsed ? "▸" : "▾");
    collapseButton_->setToolTip(QString::fromUtf8(presenter_.collapseHelpText()));
}

void ConsoleView::refresh() {
    const auto& entries = log_->entries();
    // Errors are counted over the whole log, while the count label follows the filter. The badge
    // thus tells of errors whatever level is chosen, and Clear stays usable when the filter hides
    // every entry.
    const int errors = ConsolePresenter::errorCount(entries);
    badge_->setVisible(errors > 0);
    badge_->setText(QString("✖ %1").arg(errors));
    count_->setText(QString::number(presenter_.visibleEntries(entries).size()));
    clearButton_->setEnabled(!entries.empty());
    updateText();
}

void ConsoleView::updateText() {
    const auto update = presenter_.nextTextUpdate(log_->entries(), log_->leftOutCount(presenter_.minLevel()));
    if (update.kind == ConsolePresenter::TextUpdate::Kind::unchanged) return;
    // A text shown anew starts at its end; a shown one follows only from near its end.
    const bool follow = content_->currentWidget() != text_ || text_->isNearBottom();
    // Whether to follow was settled just above, because new lines raise the scroll bar's maximum
    // and would make a view at the end look far from it.
    text_->apply(update);
    const bool empty = presenter_.visibleEntries(log_->entries()).empty();
    // The placeholder also appears when the log has entries but none pass the filter.
    content_->setCurrentWidget(empty ? static_cast<QWidget*>(placeholder_) : text_);
    // The maximum is read again after the update, so the view lands on the newest line. A user who
    // has scrolled up to read is not pulled down.
    if (follow) text_->verticalScrollBar()->setValue(text_->verticalScrollBar()->maximum());
}

}  // namespace brenmoor
