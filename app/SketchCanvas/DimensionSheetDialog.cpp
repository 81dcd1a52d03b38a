/*
 * Shows a DimensionBindingForm as three pages of fields, one per binding mode, and carries the
 * edits back. The constructor copies the form into the widgets once; nothing flows back until
 * Apply, when storeFields writes every field and the sheet's apply callback runs. Success closes
 * the dialog through accept, a refusal opens an alert over it, and any other way out goes through
 * reject and the cancel callback. The form is held by plain pointer, so the sheet's callbacks or
 * the caller must keep it alive.
 */
#include "SketchCanvas/DimensionSheetDialog.hpp"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QIcon>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>
#include <utility>

#include "Shell/SheetKeyboard.hpp"
#include "SketchView/DimensionInputSheet.hpp"

namespace brenmoor {

namespace {

// The fields come in without a parent; adding them to the layout hands them to the page, which
// then owns them.
QWidget* formPage(std::initializer_list<std::pair<const char*, QWidget*>> rows) {
    auto* page = new QWidget;
    auto* layout = new QFormLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    for (const auto& [label, field] : rows) layout->addRow(QString::fromUtf8(label), field);
    return page;
}

}  // namespace

DimensionSheetDialog::DimensionSheetDialog(Sheet sheet, QWidget* parent) : QDialog(parent), sheet_(std::move(sheet)) {
    setObjectName("dimensionSheet");
    setWindowTitle(sheet_.title);
    setWindowModality(Qt::WindowModal);
    setMinimumSize(420, 260);
    setAttribute(Qt::WA_DeleteOnClose);
    // The form must be set: it is dereferenced here and again in storeFields without a check.
    const DimensionBindingForm& form = *sheet_.form;

    // "Bind To" as a segmented control: exclusive tool buttons side by side.
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    modes_ = new QButtonGroup(this);
    modes_->setExclusive(true);
    for (const auto mode : allCases<DimensionInputMode>()) {
        auto* button = new QToolButton;
        button->setText(QString::fromStdString(title(mode)));
        button->setObjectName(QString::fromStdString("bindTo_" + rawValue(mode)));
        button->setCheckable(true);
        button->setChecked(mode == form.mode);
        // The mode's enum value is the button's id here and the page's index in showMode, so the
        // pages below must be added in the order of those values.
        modes_->addButton(button, static_cast<int>(mode));
        segments->addWidget(button);
    }
    segments->addStretch();

    valueField_ = new QLineEdit(QString::fromStdString(form.constantValueText));
    valueField_->setObjectName("valueField");
    variablePicker_ = new QComboBox;
    variablePicker_->setObjectName("variablePicker");
    for (const auto& name : sheet_.variableNames()) variablePicker_->addItem(QString::fromStdString(name));
    // The box is not editable, so this only selects a matching entry; if the name is not in the
    // list, the first variable stays selected, or none when the list is empty.
    variablePicker_->setCurrentText(QString::fromStdString(form.existingVariableName));
    nameField_ = new QLineEdit(QString::fromStdString(form.newVariableName));
    nameField_->setObjectName("nameField");
    initialValueField_ = new QLineEdit(QString::fromStdString(form.newVariableValueText));
    initialValueField_->setObjectName("initialValueField");
    fixedToggle_ = new QCheckBox;
    fixedToggle_->setObjectName("fixedToggle");
    fixedToggle_->setChecked(form.newVariableFixed);

    pages_ = new QStackedWidget;
    pages_->addWidget(formPage({{"Value", valueField_}}));
    pages_->addWidget(formPage({{"Variable", variablePicker_}}));
    pages_->addWidget(formPage({{"Name", nameField_}, {"Initial Value", initialValueField_}, {"Fixed", fixedToggle_}}));
    // Checking a button in code does not emit idClicked, so the first page has to be chosen
    // explicitly.
    showMode(form.mode);
    connect(modes_, &QButtonGroup::idClicked, this, [this](int id) {
        showMode(static_cast<DimensionInputMode>(id));
        SheetKeyboard::focusFirstField(*pages_->currentWidget());
    });

    auto* buttons = new QDialogButtonBox;
    auto* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName("cancelButton");
    // Drawn like Apply: some styles give the standard Cancel an icon.
    cancel->setIcon(QIcon());
    auto* apply = buttons->addButton(QStringLiteral("Apply"), QDialogButtonBox::AcceptRole);
    apply->setObjectName("applyButton");
    apply->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &DimensionSheetDialog::reject);
    connect(apply, &QPushButton::clicked, this, &DimensionSheetDialog::applyFields);

    auto* rows = new QFormLayout;
    rows->addRow(QStringLiteral("Bind To"), segments);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(rows);
    layout->addWidget(pages_);
    layout->addStretch();
    layout->addWidget(buttons);
    // Typing the value and pressing Return applies it.
    SheetKeyboard::prepare(*this, apply);
}

// Not reached after a successful apply, since accept does not pass through here; cancel therefore
// runs only for an abandoned sheet.
void DimensionSheetDialog::reject() {
    // Cancel, Escape and the window's close button alike.
    if (sheet_.cancel) sheet_.cancel();
    QDialog::reject();
}

DimensionSheetDialog* DimensionSheetDialog::openInputSheet(SketchEditorState& editor, SketchDimensionKind kind,
                                                           QWidget* parent) {
    // The dialog's actions hold the sheet, so it lives as long as they do.
    auto input = std::make_shared<DimensionInputSheet>(editor, kind);
    // Must come before the dialog is built, because the constructor reads the form's texts only
    // once.
    input->seedIfNeeded();
    Sheet sheet;
    sheet.title = QString::fromStdString(input->title());
    // Points into the shared input, which the callbacks below keep alive for as long as the dialog
    // holds this Sheet.
    sheet.form = &input->form;
    sheet.variableNames = [input] { return input->variableNames(); };
    sheet.apply = [input] { return input->apply(); };
    // Takes the message and leaves none behind, so a later failure cannot show an old one.
    sheet.takeError = [input] { return std::exchange(input->errorMessage, std::nullopt); };
    sheet.cancel = [input] { input->cancel(); };
    auto* dialog = new DimensionSheetDialog(std::move(sheet), parent ? parent->window() : nullptr);
    dialog->open();
    return dialog;
}

void DimensionSheetDialog::showMode(DimensionInputMode mode) { pages_->setCurrentIndex(static_cast<int>(mode)); }

// Fields on hidden pages are stored too, so what was typed under another mode is kept in the form
// alongside the selected mode.
void DimensionSheetDialog::storeFields() {
    DimensionBindingForm& form = *sheet_.form;
    form.mode = static_cast<DimensionInputMode>(modes_->checkedId());
    form.constantValueText = valueField_->text().toStdString();
    form.existingVariableName = variablePicker_->currentText().toStdString();
    form.newVariableName = nameField_->text().toStdString();
    form.newVariableValueText = initialValueField_->text().toStdString();
    form.newVariableFixed = fixedToggle_->isChecked();
}

void DimensionSheetDialog::applyFields() {
    // The apply callback takes no arguments and gets the input through the form, so the fields
    // must be stored first.
    storeFields();
    if (sheet_.apply()) {
        accept();
        return;
    }
    const auto message = sheet_.takeError ? sheet_.takeError() : std::nullopt;
    // open() returns at once, so the alert lives on the heap and deletes itself when closed; the
    // sheet stays open beneath it.
    auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Dimension Error"),
                                  QString::fromStdString(message.value_or("")), QMessageBox::Ok, this);
    alert->setObjectName("dimensionErrorAlert");
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->open();
}

}  // namespace brenmoor
