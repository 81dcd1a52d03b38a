/*
 * Lays out a fixed-size dialog around a model that holds the chosen factory, its parameter values
 * and the rule for when inserting is allowed. Picking a factory tells the model and rebuilds the
 * editor; editing a parameter writes to the model and updates the Insert button. Insert hands over
 * to the model, which was given a callback that accepts the dialog, while Cancel rejects it
 * directly.
 */
#include "Library/StandaloneFactoryInsertSheet.hpp"

#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Library/FactoryDetailWidget.hpp"
#include "Shell/SheetKeyboard.hpp"

namespace brenmoor {

namespace {

QFrame* sheetDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    return line;
}

}  // namespace

StandaloneFactoryInsertSheet::StandaloneFactoryInsertSheet(std::string moduleName, ScannedLibraryModule module,
                                                           StandaloneFactoryInsertModel::InsertCallback onInsert,
                                                           QWidget* parent)
    : QDialog(parent),
      model_(std::move(moduleName), std::move(module), std::move(onInsert), [this] { QDialog::accept(); }) {
    setObjectName("standaloneFactorySheet");
    setWindowModality(Qt::WindowModal);
    setFixedSize(460, 460);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(0);

    // Passing data() alone makes Qt read up to a null character, so the title has to be a view of
    // a null-terminated literal.
    setWindowTitle(QString::fromUtf8(StandaloneFactoryInsertModel::title.data()));
    auto* title = new QLabel(windowTitle(), this);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    title->setContentsMargins(0, 0, 0, 8);
    column->addWidget(title);
    auto* intro = new QLabel(QString::fromStdString(model_.introText()), this);
    intro->setObjectName("sheetIntro");
    intro->setWordWrap(true);
    intro->setForegroundRole(QPalette::PlaceholderText);
    intro->setContentsMargins(0, 0, 0, 8);
    column->addWidget(intro);
    if (model_.showsFactoryPicker()) {
        auto* form = new QFormLayout();
        auto* picker = new QComboBox(this);
        picker->setObjectName("factoryPicker");
        for (const auto& factory : model_.module().factories) picker->addItem(QString::fromStdString(factory.name));
        // Connected after the items are added: the first item becomes current while the picker
        // fills, and that must not count as a choice.
        connect(picker, &QComboBox::currentTextChanged, this, [this](const QString& name) {
            model_.selectFactory(name.toStdString());
            showFactory();
        });
        form->addRow("Factory", picker);
        form->setContentsMargins(0, 0, 0, 8);
        column->addLayout(form);
    }
    column->addWidget(sheetDivider(this));
    editorSlot_ = new QVBoxLayout();
    column->addLayout(editorSlot_, 1);
    column->addWidget(sheetDivider(this));

    auto* bar = new QHBoxLayout();
    bar->addStretch(1);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("sheetCancel");
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    insertButton_ = new QPushButton("Insert", this);
    insertButton_->setObjectName("sheetInsert");
    insertButton_->setDefault(true);
    connect(insertButton_, &QPushButton::clicked, this, [this] {
        // The model is asked again at the click, so the insert does not depend on the button's
        // state being current.
        if (model_.canInsert()) model_.performInsert();
    });
    bar->addWidget(cancel);
    bar->addWidget(insertButton_);
    column->addLayout(bar);
    // Needs both editorSlot_ and insertButton_, as it fills the one and ends by enabling or
    // disabling the other.
    showFactory();
    SheetKeyboard::prepare(*this, insertButton_);
}

void StandaloneFactoryInsertSheet::showFactory() {
    // Cleared first, because the loop below deletes the widget it points to.
    detail_ = nullptr;
    // takeAt() passes the layout item to the caller, and deleting an item does not delete its
    // widget, so both are deleted. The loop ends when the slot is empty and takeAt() returns null.
    while (auto* item = editorSlot_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (const auto* factory = model_.selectedFactory()) {
        detail_ = new FactoryDetailWidget(
            model_.moduleName(), model_.moduleName(), *factory,
            [this](const std::string& name, const std::string& text) {
                // An edit refreshes just the button. Calling showFactory() from here would delete
                // the editor in the middle of its own callback.
                model_.setParameterValue(name, text);
                refreshInsert();
            },
            this);
        detail_->setMinimumHeight(220);
        // The new editor is filled from the model, so it starts with the values that an insert
        // would use.
        detail_->showValues(model_.parameterValues());
        editorSlot_->addWidget(detail_);
    } else {
        auto* none = new QLabel(QString::fromUtf8(StandaloneFactoryInsertModel::noFactoryText.data()), this);
        none->setObjectName("noFactory");
        none->setAlignment(Qt::AlignCenter);
        none->setForegroundRole(QPalette::PlaceholderText);
        editorSlot_->addWidget(none, 1);
    }
    refreshInsert();
}

void StandaloneFactoryInsertSheet::refreshInsert() { insertButton_->setEnabled(model_.canInsert()); }

}  // namespace brenmoor
