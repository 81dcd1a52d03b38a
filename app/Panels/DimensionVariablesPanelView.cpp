/*
 * Builds the widgets once and then fills them from the panel object in refresh(), which runs after
 * user actions and whenever the sketch model reports a change. Typed text is copied into the panel
 * as it changes, and the buttons go through run(), which performs the action, refreshes and then
 * raises an alert if the panel holds an error. Since refresh() writes to the same widgets the user
 * edits, the handlers for the list, the checkbox and the verbosity picker use signals that only
 * user input emits.
 */
#include "Panels/DimensionVariablesPanelView.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "Bridge/ChangeBridge.hpp"
#include "Sketch/SketchModel.hpp"
#include "SketchView/DimensionVariableSelection.hpp"
#include "SketchView/DimensionVariablesPanel.hpp"

namespace brenmoor {

namespace {

// The stretch between the two groups pushes them to opposite edges; with an empty left list, as
// for the delete button, the row is simply right-aligned. The returned layout has no owner until
// the caller adds or installs it.
QHBoxLayout* variablesPanelRow(std::initializer_list<QWidget*> left, std::initializer_list<QWidget*> right) {
    auto* row = new QHBoxLayout;
    for (QWidget* widget : left) row->addWidget(widget);
    row->addStretch();
    for (QWidget* widget : right) row->addWidget(widget);
    return row;
}

QLabel* secondaryLabel(const QString& text) {
    auto* label = new QLabel(text);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// Fixed is tested first, so a variable that is both fixed and driving gets the muted colour. Of
// the rest, driving ones are blue and the others orange.
QColor statusColor(const DimensionVariableDescriptor& variable, const QPalette& palette) {
    if (variable.isFixed) return palette.color(QPalette::PlaceholderText);
    return variable.isDriving ? QColor(0, 122, 255) : QColor(255, 149, 0);
}

// The line edit shows the panel's text without moving the cursor when it is
// the same.
void showText(QLineEdit& field, const std::string& text) {
    const QString shown = QString::fromStdString(text);
    // setText emits textChanged, so the text written here is also copied back into the panel by
    // the field's handler.
    if (field.text() != shown) field.setText(shown);
}

}  // namespace

DimensionVariablesPanelView::DimensionVariablesPanelView(std::shared_ptr<SketchModel> model,
                                                         DimensionVariableSelection& selection, QWidget* parent)
    : QWidget(parent), panel_(std::make_unique<DimensionVariablesPanel>(model, selection)) {
    setObjectName("dimensionVariablesPanel");
    setMinimumSize(420, 420);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->setContentsMargins(16, 16, 16, 16);
    auto* title = new QLabel(QString::fromUtf8(DimensionVariablesPanel::title));
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    layout->addWidget(title);
    layout->addWidget(buildSettings());

    list_ = new QListWidget;
    list_->setObjectName("variableList");
    list_->setMinimumHeight(180);
    // The item carries the variable's name, which is handed to the panel; refresh() then sets the
    // highlight from what the panel reports as selected, not from the list's own click handling.
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        panel_->selectRow(item->data(Qt::UserRole).toString().toStdString());
        refresh();
    });
    layout->addWidget(list_, 1);

    noSelection_ = secondaryLabel(QString::fromUtf8(DimensionVariablesPanel::noSelectionText));
    noSelection_->setObjectName("noSelectionText");
    layout->addWidget(noSelection_);
    layout->addWidget(buildEditor());

    auto* bridge = new ChangeBridge(model, model->didChange, this);
    connect(bridge, &ChangeBridge::changed, this, &DimensionVariablesPanelView::refresh);
    // Comes before the first refresh, so that whatever it changes in the panel is already in what
    // gets shown.
    panel_->appear();
    refresh();
}

// Defined here because the header only forward-declares DimensionVariablesPanel, and the
// unique_ptr needs the complete type to delete it.
DimensionVariablesPanelView::~DimensionVariablesPanelView() = default;

QWidget* DimensionVariablesPanelView::buildSettings() {
    auto* settings = new QWidget;
    auto* column = new QVBoxLayout(settings);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    decimals_ = new QSpinBox;
    decimals_->setObjectName("numericDecimals");
    decimals_->setRange(0, 8);
    decimals_->setMaximumWidth(160);
    // Set before the connection below, so loading the setting does not write it back. The spin box
    // clamps to its range: a stored 12 would show as 8.
    decimals_->setValue(DimensionVariablesPanel::decimalPlaces());
    // The decimals affect the formatted values in the rows and the live value, so both are shown
    // again.
    connect(decimals_, &QSpinBox::valueChanged, this, [this](int places) {
        DimensionVariablesPanel::setDecimalPlaces(places);
        refresh();
    });
    column->addLayout(variablesPanelRow({new QLabel("Numeric Decimals")}, {decimals_}));

    verbosity_ = new QComboBox;
    verbosity_->setObjectName("logVerbosity");
    verbosity_->setMaximumWidth(180);
    verbosity_->setAccessibleName("Log Verbosity");
    // Items carry the level's integer value, so the order of the list need not match the enum's
    // numbering.
    for (const AppLogLevel level : allAppLogLevels()) {
        verbosity_->addItem(QString::fromStdString(displayName(level)), static_cast<int>(level));
    }
    // A level missing from the list makes findData return -1, which leaves the picker with no
    // current item.
    verbosity_->setCurrentIndex(verbosity_->findData(static_cast<int>(DimensionVariablesPanel::minimumLogLevel())));
    // activated fires only on a user's choice, not on setCurrentIndex. No refresh follows, as
    // nothing that refresh() fills shows the level.
    connect(verbosity_, &QComboBox::activated, this, [this](int index) {
        if (auto level = appLogLevelFromRaw(verbosity_->itemData(index).toInt())) {
            DimensionVariablesPanel::setMinimumLogLevel(*level);
        }
    });
    column->addLayout(variablesPanelRow({new QLabel("Log Verbosity")}, {verbosity_}));
    return settings;
}

QFrame* DimensionVariablesPanelView::buildEditor() {
    editor_ = new QFrame;
    editor_->setObjectName("variableEditor");
    editor_->setFrameShape(QFrame::StyledPanel);
    editor_->setAutoFillBackground(true);
    auto* box = new QVBoxLayout(editor_);
    box->setSpacing(8);
    box->setContentsMargins(8, 8, 8, 8);

    selectedTitle_ = new QLabel;
    selectedTitle_->setObjectName("selectedTitle");
    box->addWidget(selectedTitle_);

    renameField_ = new QLineEdit;
    renameField_->setObjectName("renameField");
    renameField_->setPlaceholderText("Rename");
    // The action behind the button takes no arguments, so the text has to be in the panel before
    // the click.
    connect(renameField_, &QLineEdit::textChanged, this,
            [this](const QString& text) { panel_->renameText = text.toStdString(); });
    auto* rename = new QPushButton("Rename");
    rename->setObjectName("renameButton");
    connect(rename, &QPushButton::clicked, this, [this] { run(&DimensionVariablesPanel::renameSelectedVariable); });
    auto* renameRow = new QHBoxLayout;
    renameRow->addWidget(renameField_, 1);
    renameRow->addWidget(rename);
    box->addLayout(renameRow);

    fixedToggle_ = new QCheckBox("Fixed");
    fixedToggle_->setObjectName("fixedToggle");
    // clicked, not toggled: refresh() calls setChecked, and toggled would send that change back to
    // the panel as if the user had made it.
    connect(fixedToggle_, &QCheckBox::clicked, this, [this](bool isFixed) {
        panel_->setSelectedVariableFixed(isFixed);
        refresh();
    });
    box->addWidget(fixedToggle_);

    liveValue_ = new QLabel;
    liveValue_->setObjectName("liveValue");
    liveValue_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    box->addLayout(variablesPanelRow({new QLabel("Live Value:")}, {liveValue_}));

    valueField_ = new QLineEdit;
    valueField_->setObjectName("valueField");
    valueField_->setPlaceholderText("New Value");
    connect(valueField_, &QLineEdit::textChanged, this,
            [this](const QString& text) { panel_->valueText = text.toStdString(); });
    auto* setValue = new QPushButton("Set Value");
    setValue->setObjectName("setValueButton");
    connect(setValue, &QPushButton::clicked, this, [this] { run(&DimensionVariablesPanel::setSelectedVariableValue); });
    auto* valueRow = new QHBoxLayout;
    valueRow->addWidget(valueField_, 1);
    valueRow->addWidget(setValue);
    box->addLayout(valueRow);

    freeNote_ = secondaryLabel(QString::fromUtf8(DimensionVariablesPanel::freeVariableNote));
    freeNote_->setObjectName("freeVariableNote");
    freeNote_->setWordWrap(true);
    QFont caption = freeNote_->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    freeNote_->setFont(caption);
    box->addWidget(freeNote_);

    auto* remove = new QPushButton("Delete Variable");
    remove->setObjectName("deleteButton");
    connect(remove, &QPushButton::clicked, this, [this] { run(&DimensionVariablesPanel::deleteSelectedVariable); });
    box->addLayout(variablesPanelRow({}, {remove}));
    return editor_;
}

// Takes a member pointer so that rename, set value and delete share one order: the refresh comes
// before the alert, so the panel behind it already shows the outcome.
void DimensionVariablesPanelView::run(void (DimensionVariablesPanel::*action)()) {
    (panel_.get()->*action)();
    refresh();
    showError();
}

void DimensionVariablesPanelView::showError() {
    // alert_ is non-null while an alert is open, which keeps a second one from stacking on top.
    if (!panel_->panelError || alert_) return;
    alert_ = new QMessageBox(
        QMessageBox::Warning, "Variable Error", QString::fromStdString(*panel_->panelError), QMessageBox::Ok, this);
    alert_->setObjectName("variableErrorAlert");
    alert_->setWindowModality(Qt::WindowModal);
    alert_->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, so the cleanup waits for this signal. The box deletes itself on
    // closing, so the pointer must be cleared here, or it would dangle and block later alerts;
    // resetting the error keeps the next run() from showing it again.
    connect(alert_, &QMessageBox::finished, this, [this] {
        alert_ = nullptr;
        panel_->panelError.reset();
    });
    alert_->open();
}

void DimensionVariablesPanelView::refresh() {
    const auto variables = panel_->variables();
    const auto selected = panel_->selectedDescriptor();
    // Has to precede the selection loop, since rebuilt rows start out unselected. The loop runs
    // even when the rows were kept, because the selection can change without them, and it matches
    // by name.
    refreshRows(variables);
    for (int row = 0; row < list_->count(); ++row) {
        QListWidgetItem* item = list_->item(row);
        item->setSelected(selected && item->data(Qt::UserRole).toString().toStdString() == selected->name);
    }
    noSelection_->setVisible(!selected);
    editor_->setVisible(selected.has_value());
    // With nothing selected the editor is hidden and its widgets keep their old contents; going on
    // would read an empty optional.
    if (!selected) return;
    selectedTitle_->setText(QString::fromStdString("Selected: " + selected->name));
    showText(*renameField_, panel_->renameText);
    showText(*valueField_, panel_->valueText);
    fixedToggle_->setChecked(selected->isFixed);
    liveValue_->setText(QString::fromStdString(panel_->formatValue(selected->value)));
    // Shown only for a variable that is neither fixed nor driving, the same case that statusColor
    // paints orange.
    freeNote_->setVisible(!selected->isFixed && !selected->isDriving);
}

// The rows are made again only when what they show changed, so a click on
// a row never deletes the row under it.
void DimensionVariablesPanelView::refreshRows(const std::vector<DimensionVariableDescriptor>& variables) {
    // One string per variable, in order, joins the three texts a row displays. A reordering
    // therefore counts as a change, while a new value that formats to the same text rebuilds
    // nothing. At the start both the list and shownRows_ are empty, so a model without variables
    // returns early.
    std::vector<std::string> rows;
    for (const auto& variable : variables) {
        rows.push_back(variable.name + "\n" + panel_->formatValue(variable.value) + "\n" + variable.statusLabel());
    }
    if (rows == shownRows_) return;
    shownRows_ = std::move(rows);
    list_->clear();
    for (const auto& variable : variables) {
        // Constructing the item with the list as parent also appends it.
        auto* item = new QListWidgetItem(list_);
        item->setData(Qt::UserRole, QString::fromStdString(variable.name));
        auto* row = new QWidget;
        auto* layout = variablesPanelRow({new QLabel(QString::fromStdString(variable.name))},
                                         {secondaryLabel(QString::fromStdString(panel_->formatValue(variable.value))),
                                          new QLabel(QString::fromStdString(variable.statusLabel()))});
        layout->setContentsMargins(6, 2, 6, 2);
        row->setLayout(layout);
        // The status label is found by position: name, stretch, value and status make four layout
        // items, so it is at index 3. It must stay the last widget on the right, and a QLabel, for
        // this cast to hold.
        auto* status = static_cast<QLabel*>(layout->itemAt(layout->count() - 1)->widget());
        QPalette palette = status->palette();
        // WindowText is the role a plain QLabel draws with; a label from secondaryLabel uses
        // PlaceholderText and would ignore this colour.
        palette.setColor(QPalette::WindowText, statusColor(variable, palette));
        status->setPalette(palette);
        // The list does not size an item from its widget, so the row's height has to be passed on
        // as the item's hint.
        item->setSizeHint(row->sizeHint());
        list_->setItemWidget(item, row);
    }
}

QDialog* DimensionVariablesPanelView::makeSheet(std::shared_ptr<SketchModel> model,
                                                DimensionVariableSelection& selection, QWidget* parent) {
    // window() climbs from a nested widget to its top-level window, so the sheet blocks that whole
    // window. A null parent gives a dialog with no owner.
    auto* sheet = new QDialog(parent ? parent->window() : nullptr);
    sheet->setObjectName("dimensionVariablesSheet");
    sheet->setWindowTitle(QString::fromUtf8(DimensionVariablesPanel::title));
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(sheet);
    layout->addWidget(new DimensionVariablesPanelView(std::move(model), selection, sheet), 1);
    auto* buttons = new QDialogButtonBox;
    auto* done = buttons->addButton("Done", QDialogButtonBox::AcceptRole);
    done->setObjectName("doneButton");
    // Actions reach the panel as they are made, so accepting commits nothing further: a name typed
    // without pressing Rename is not applied by Done.
    QObject::connect(done, &QPushButton::clicked, sheet, &QDialog::accept);
    layout->addWidget(buttons);
    return sheet;
}

}  // namespace brenmoor
