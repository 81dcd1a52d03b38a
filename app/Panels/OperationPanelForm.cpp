/*
 * Provides the frame and the row builders that the parameter panels are put together from. The
 * constructor stacks title, field column and error line; a panel then fills the field column
 * through the static add functions and calls finish(), which appends the buttons and connects
 * them. Labels that start a row share one object name, by which alignRowLabels() finds them again
 * and evens out their widths. Pressing the action runs the panel's function, which usually reports
 * through showError() and returns whether to close.
 */
#include "Panels/OperationPanelForm.hpp"

#include <algorithm>

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "Shell/SheetKeyboard.hpp"

namespace brenmoor {

OperationPanelForm::OperationPanelForm(const QString& title, int width, QWidget* parent) : QDialog(parent) {
    setFixedWidth(width);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(12);
    title_ = new QLabel(title, this);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    column->addWidget(title_);
    // A nested column, so that rows added later still land between the title and the error line.
    fields_ = new QVBoxLayout;
    fields_->setSpacing(12);
    column->addLayout(fields_);
    error_ = new QLabel(this);
    error_->setStyleSheet("color: red;");
    error_->setWordWrap(true);
    error_->hide();
    column->addWidget(error_);
}

// Until this has run, actionButton() and cancelButton() return null.
void OperationPanelForm::finish(const QString& actionTitle, std::function<bool()> apply) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    cancel_ = new QPushButton(tr("Cancel"), this);
    action_ = new QPushButton(actionTitle, this);
    // Return presses the action; Escape rejects the dialog (Cancel).
    action_->setDefault(true);
    action_->setAutoDefault(true);
    // In a dialog a focused auto-default button takes Return, so Cancel gives that up and Return
    // keeps meaning the action.
    cancel_->setAutoDefault(false);
    row->addWidget(cancel_);
    row->addWidget(action_);
    // The cast holds because the constructor installed a QVBoxLayout as the dialog's layout.
    static_cast<QVBoxLayout*>(layout())->addLayout(row);
    alignRowLabels();
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(action_, &QPushButton::clicked, this, [this, apply = std::move(apply)] {
        // On false the dialog stays open with its fields untouched, so the input can be corrected
        // and applied again.
        if (apply()) accept();
    });
    SheetKeyboard::prepare(*this, action_);
}

// The rows' labels take the widest one's width, so that their fields start
// in one column.
void OperationPanelForm::alignRowLabels() {
    int widest = 0;
    // The search is recursive, so labels on stack pages that are not on show count too and the
    // column does not jump when the page changes.
    const auto labels = findChildren<QLabel*>(QString::fromLatin1(rowLabelName));
    for (QLabel* label : labels) {
        // Applies the style first, because the size hint depends on the final font. For example,
        // hints of 60, 85 and 70 give all three labels a minimum width of 85.
        label->ensurePolished();
        widest = std::max(widest, label->sizeHint().width());
    }
    for (QLabel* label : labels) label->setMinimumWidth(widest);
}

void OperationPanelForm::showEvent(QShowEvent* event) {
    // Styled now, the labels may have grown.
    alignRowLabels();
    QDialog::showEvent(event);
}

void OperationPanelForm::showError(const std::optional<std::string>& message) {
    error_->setText(message ? QString::fromStdString(*message) : QString());
    error_->setVisible(message.has_value());
    // The panel grows to the message instead of squeezing the rows above it.
    adjustSize();
}

namespace {

// Secondary colour, a smaller font.
QLabel* operationPanelCaption(const QString& text) {
    // Made without a parent; the layout that takes the label in hands it to its widget.
    auto* caption = new QLabel(text);
    caption->setForegroundRole(QPalette::PlaceholderText);
    QFont small = caption->font();
    // A font of 10 points becomes 8.5.
    small.setPointSizeF(small.pointSizeF() * 0.85);
    caption->setFont(small);
    return caption;
}

}  // namespace

QLineEdit* OperationPanelForm::addTextRow(QVBoxLayout* into, const QString& label, const QString& text) {
    return addCaptionedTextRow(into, label, text, QString()).field;
}

OperationPanelForm::TextRow OperationPanelForm::addCaptionedTextRow(QVBoxLayout* into, const QString& label,
                                                                    const QString& text, const QString& caption) {
    auto* row = new QHBoxLayout;
    // The caption stays null unless a text is given, so callers that keep it must pass one that is
    // not empty.
    TextRow made{new QLabel(label), new QLineEdit(text), nullptr};
    made.label->setObjectName(rowLabelName);
    row->addWidget(made.label);
    made.field->setFixedWidth(80);
    row->addWidget(made.field);
    if (!caption.isEmpty()) {
        made.caption = operationPanelCaption(caption);
        // Wraps rather than pushing the field out of the labels' column.
        made.caption->setWordWrap(true);
        row->addWidget(made.caption);
    }
    // The stretch takes the spare width, so the field stays next to its label.
    row->addStretch(1);
    into->addLayout(row);
    return made;
}

QLabel* OperationPanelForm::addCaption(QVBoxLayout* into, const QString& text) {
    auto* caption = operationPanelCaption(text);
    caption->setWordWrap(true);
    into->addWidget(caption);
    return caption;
}

// Pages are numbered in the order of these calls, and panels select them by that index. The stack
// owns the page, and the returned column is where its rows go.
QVBoxLayout* OperationPanelForm::addPage(QStackedWidget* pages) {
    auto* page = new QWidget(pages);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    pages->addWidget(page);
    return column;
}

QButtonGroup* OperationPanelForm::addSegments(QVBoxLayout* into, const QString& label,
                                              std::initializer_list<QString> segments, int checked) {
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    if (!label.isEmpty()) {
        auto* title = new QLabel(label);
        title->setObjectName(rowLabelName);
        row->addWidget(title);
    }
    // The group is a child of the column's layout and is deleted with it. The buttons themselves
    // belong to the widget the row ends up on.
    auto* group = new QButtonGroup(into);
    group->setExclusive(true);
    int id = 0;
    for (const auto& text : segments) {
        auto* segment = new QToolButton;
        segment->setText(text);
        segment->setCheckable(true);
        segment->setChecked(id == checked);
        // Ids are given explicitly, from 0 upwards, because QButtonGroup would otherwise assign
        // negative ones and callers use the id as an index.
        group->addButton(segment, id++);
        row->addWidget(segment);
    }
    row->addStretch(1);
    into->addLayout(row);
    return group;
}

}  // namespace brenmoor
