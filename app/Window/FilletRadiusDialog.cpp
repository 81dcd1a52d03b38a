/*
 * Asks for a fillet radius in a window-modal form and applies it to the sketch editor through the
 * sheet model it owns. The typed text goes from the field into the model, the model tries the
 * fillet, and the dialog either closes as accepted or stays open with the refusal. The editor is
 * held by reference, so it must outlive the dialog.
 */
#include "Window/FilletRadiusDialog.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "Shell/SheetKeyboard.hpp"
#include "SketchView/SketchEditorState.hpp"

namespace brenmoor {

FilletRadiusDialog::FilletRadiusDialog(SketchEditorState& editor, QWidget* parent) : QDialog(parent), editor_(editor) {
    setObjectName("filletSheet");
    setWindowTitle(FilletRadiusSheet::title);
    setWindowModality(Qt::WindowModal);
    setFixedWidth(320);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    auto* title = new QLabel(FilletRadiusSheet::title, this);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    column->addWidget(title);
    auto* explanation = new QLabel(FilletRadiusSheet::explanation, this);
    explanation->setWordWrap(true);
    explanation->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(explanation);

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("Radius:", this));
    radius_ = new QLineEdit(QString::fromStdString(sheet_.radiusText), this);
    radius_->setObjectName("radiusField");
    radius_->setPlaceholderText("Radius");
    radius_->setFixedWidth(100);
    row->addWidget(radius_);
    row->addStretch(1);
    column->addLayout(row);

    error_ = new QLabel(this);
    error_->setObjectName("filletError");
    error_->setStyleSheet("color: red;");
    error_->setWordWrap(true);
    error_->hide();
    column->addWidget(error_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton("Cancel", this);
    // Qt makes a dialog's push buttons auto-default, so a focused Cancel would otherwise take
    // Return away from Fillet.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    fillet_ = new QPushButton("Fillet", this);
    fillet_->setDefault(true);
    connect(fillet_, &QPushButton::clicked, this, &FilletRadiusDialog::apply);
    buttons->addWidget(fillet_);
    column->addLayout(buttons);
    SheetKeyboard::prepare(*this, fillet_);
}

void FilletRadiusDialog::apply() {
    // The model's apply receives only the editor, so the text has to be stored in the model first.
    sheet_.radiusText = radius_->text().toStdString();
    if (sheet_.apply(editor_)) {
        accept();
        return;
    }
    // Text and visibility are both set on a refusal, so a new message replaces the last one and a
    // refusal without a message hides the label.
    error_->setText(QString::fromStdString(sheet_.errorMessage.value_or("")));
    error_->setVisible(sheet_.errorMessage.has_value());
}

}  // namespace brenmoor
