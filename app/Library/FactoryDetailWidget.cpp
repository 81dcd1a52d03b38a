/*
 * Builds one row of controls per factory parameter, once, in the constructor, and afterwards only
 * moves text in and out of them. A user's edit leaves through the callback under the parameter's
 * name. The values come back through `showValues`, which finds the controls by the same names in
 * two maps and blocks their signals while it writes. A widget is bound to its factory for life, so
 * another factory needs another widget.
 */
#include "Library/FactoryDetailWidget.hpp"

#include <QComboBox>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "Window/FactoryDetailView.hpp"

namespace brenmoor {

namespace {

QLabel* secondaryLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QString qtText(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

FactoryDetailWidget::FactoryDetailWidget(const std::string& libraryName, const std::string& moduleName,
                                         const LibraryFactory& factory, ValueEdited onValueEdited, QWidget* parent)
    : QScrollArea(parent), factory_(factory), onValueEdited_(std::move(onValueEdited)) {
    setObjectName("factoryDetail");
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // A bar that is there from the start keeps the viewport's width the same whether or not the
    // rows fit, so the wrapped labels do not reflow when it would appear.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setSpacing(10);

    auto* name = new QLabel(qtText(factory.name), content);
    name->setObjectName("factoryName");
    QFont titleFont = name->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    name->setFont(titleFont);
    column->addWidget(name);
    column->addWidget(secondaryLabel(qtText(FactoryDetailView::sourceLine(libraryName, moduleName)), content));
    if (factory.summary) column->addWidget(secondaryLabel(qtText(*factory.summary), content));
    auto* divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);
    auto* hint = secondaryLabel(qtText(std::string(FactoryDetailView::hintText)), content);
    hint->setObjectName("factoryHint");
    column->addWidget(hint);

    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (const auto& row : FactoryDetailView::rows(factory)) {
        auto* line = new QHBoxLayout();
        auto* label = new QLabel(qtText(row.name), content);
        label->setFixedWidth(120);
        line->addWidget(label);
        // The callbacks outlive `row`, which ends with the loop, so they capture this copy of the
        // name.
        const std::string parameter = row.name;
        if (row.menu) {
            auto* menu = new QComboBox(content);
            menu->setObjectName(qtText("parameter." + row.name));
            for (const auto& entry : *row.menu) menu->addItem(qtText(entry.label), qtText(entry.value));
            // Adding entries to an empty combo box selects the first one, which would show a
            // choice nobody made; -1 shows none until `showValues` sets it.
            menu->setCurrentIndex(-1);
            connect(menu, &QComboBox::activated, this, [this, menu, parameter](int index) {
                if (onValueEdited_) onValueEdited_(parameter, menu->itemData(index).toString().toStdString());
            });
            menus_[row.name] = menu;
            line->addWidget(menu, 1);
        } else {
            auto* field = new QLineEdit(content);
            field->setObjectName(qtText("parameter." + row.name));
            field->setFont(mono);
            field->setPlaceholderText(qtText(row.placeholder));
            // `textEdited` reports only the user's typing, not `setText`, so values written by
            // `showValues` are not sent back to the host as edits.
            connect(field, &QLineEdit::textEdited, this, [this, parameter](const QString& text) {
                if (onValueEdited_) onValueEdited_(parameter, text.toStdString());
            });
            fields_[row.name] = field;
            line->addWidget(field, 1);
        }
        column->addLayout(line);
    }
    if (factory.parameters.empty()) {
        auto* none = secondaryLabel(qtText(std::string(FactoryDetailView::noParametersText)), content);
        none->setObjectName("noParameters");
        column->addWidget(none);
    }
    column->addStretch(1);
    setWidget(content);
}

// A parameter missing from `values` gets empty text, and an empty field shows its placeholder.
void FactoryDetailWidget::showValues(const FactoryArguments::Values& values) {
    const auto valueOf = [&values](const std::string& name) {
        const auto found = values.find(name);
        return found == values.end() ? QString() : qtText(found->second);
    };
    for (auto& [name, field] : fields_) {
        const QString text = valueOf(name);
        // `setText` moves the cursor to the end and clears the undo history. After a user types
        // "12" the host's "12" comes back equal, and the field is left alone.
        if (field->text() != text) {
            const QSignalBlocker blocker(field);
            field->setText(text);
        }
    }
    // The entry whose stored value equals the stored text; none matching shows no entry.
    for (auto& [name, menu] : menus_) {
        const QSignalBlocker blocker(menu);
        menu->setCurrentIndex(menu->findData(valueOf(name)));
    }
}

}  // namespace brenmoor
