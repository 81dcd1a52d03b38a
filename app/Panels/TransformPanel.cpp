/*
 * Edits the five kinds of body transform on one page each and turns the texts into a transform
 * only on Apply. Each line edit is recorded in boundFields_ with a pointer to the model string it
 * stands for, so readFields() can copy them all back in one loop. Kind and uniform clicks go to
 * the model at once and call refresh(), which switches the page and the visible rows. On Apply the
 * texts are read, the model builds the result or a message, and the callback gets the result
 * before the dialog closes.
 */
#include "Panels/TransformPanel.hpp"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace brenmoor {

namespace {

// Wraps a row in a widget of its own, since a layout cannot be hidden and refresh() has to show
// and hide these rows.
QWidget* transformPanelRowWidget(QVBoxLayout* into) {
    auto* row = new QWidget;
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    into->addWidget(row);
    return row;
}

}  // namespace

TransformPanel::TransformPanel(std::vector<std::string> planeNames, Apply onApply, QWidget* parent)
    : OperationPanelForm(tr("Transform Body"), 320, parent), model_(std::move(planeNames)) {
    // The order of the segments, of TransformPanelModel::kinds() and of the pages below must agree
    // with the values of Kind: a click indexes kinds(), and refresh() uses the kind as the page
    // index.
    kinds_ = addSegments(fields(), QString(), {tr("Move"), tr("Rotate"), tr("Scale"), tr("Mirror"), tr("Copy")}, 0);
    pages_ = new QStackedWidget(this);
    fields()->addWidget(pages_);

    addVectorRow(addPage(pages_), tr("Offset"), model_.offset, "d");
    auto* rotate = addPage(pages_);
    addVectorRow(rotate, tr("Axis"), model_.axis, "a");
    addField(rotate, tr("Angle (°)"), model_.angle, "angle");
    addVectorRow(rotate, tr("Center"), model_.center, "c");
    auto* scale = addPage(pages_);
    uniform_ = new QCheckBox(tr("Uniform"));
    uniform_->setChecked(model_.uniform);
    scale->addWidget(uniform_);
    factorRow_ = transformPanelRowWidget(scale);
    // The single factor is named "s" and the three below "sx", "sy" and "sz", so the shared prefix
    // causes no clash in field().
    addField(static_cast<QVBoxLayout*>(factorRow_->layout()), tr("Factor"), model_.factor, "s");
    factorsRow_ = transformPanelRowWidget(scale);
    addVectorRow(static_cast<QVBoxLayout*>(factorsRow_->layout()), tr("Scale"), model_.factors, "s");
    auto* mirror = addPage(pages_);
    auto* mirrorRow = new QHBoxLayout;
    auto* planeLabel = new QLabel(tr("Plane:"));
    planeLabel->setFixedWidth(64);
    mirrorRow->addWidget(planeLabel);
    mirrorPlane_ = new QComboBox;
    for (const auto& name : model_.planeNames()) mirrorPlane_->addItem(QString::fromStdString(name));
    // If no item has this name, the picker keeps its current item.
    mirrorPlane_->setCurrentText(QString::fromStdString(model_.mirrorPlane));
    mirrorRow->addWidget(mirrorPlane_);
    mirrorRow->addStretch(1);
    mirror->addLayout(mirrorRow);
    addCaption(addPage(pages_), QString::fromUtf8(TransformPanelModel::copyNote));

    hideOriginal_ = new QCheckBox(tr("Hide original"));
    fields()->addWidget(hideOriginal_);
    connect(kinds_, &QButtonGroup::idClicked, this, [this](int id) {
        model_.kind = TransformPanelModel::kinds()[static_cast<std::size_t>(id)].kind;
        refresh();
    });
    connect(uniform_, &QCheckBox::toggled, this, [this](bool on) {
        model_.uniform = on;
        refresh();
    });
    finish(tr("Apply"), [this, onApply = std::move(onApply)] {
        readFields();
        const auto applied = model_.apply();
        showError(model_.errorMessage);
        // Without a result the callback is not run and the dialog stays open with the message.
        if (!applied) return false;
        onApply(applied->first, applied->second);
        return true;
    });
    refresh();
}

// Looks the field up by its full name, such as "dx" or "angle"; an unknown name gives null.
QLineEdit* TransformPanel::field(const std::string& name) const {
    for (const auto& bound : boundFields_) {
        if (bound.name == name) return bound.field;
    }
    return nullptr;
}

void TransformPanel::refresh() {
    pages_->setCurrentIndex(static_cast<int>(model_.kind));
    factorRow_->setVisible(model_.uniform);
    factorsRow_->setVisible(!model_.uniform);
    // The box is only hidden for a copy. It keeps its check mark, and readFields() still passes it
    // to the model.
    hideOriginal_->setVisible(model_.kind != TransformPanelModel::Kind::copy);
}

void TransformPanel::readFields() {
    for (const auto& bound : boundFields_) *bound.text = bound.field->text().toStdString();
    model_.hideOriginal = hideOriginal_->isChecked();
    // With no planes to choose from the index is -1, and the model keeps the name it had.
    if (mirrorPlane_->currentIndex() >= 0) model_.mirrorPlane = mirrorPlane_->currentText().toStdString();
}

QLineEdit* TransformPanel::addField(QVBoxLayout* into, const QString& label, std::string& text,
                                    const std::string& name) {
    auto* field = addTextRow(into, label, QString::fromStdString(text));
    // The stored pointer refers to a string inside model_, so text must be a member of the model
    // and not a temporary. Growth of boundFields_ does not affect it.
    boundFields_.push_back({name, field, &text});
    return field;
}

void TransformPanel::addVectorRow(QVBoxLayout* into, const QString& label, std::array<std::string, 3>& texts,
                                  const std::string& name) {
    auto* row = new QHBoxLayout;
    auto* caption = new QLabel(label);
    // This label lacks the form's row label name, so alignRowLabels() leaves its fixed width
    // alone.
    caption->setFixedWidth(64);
    row->addWidget(caption);
    const char* axes[] = {"x", "y", "z"};
    for (std::size_t i = 0; i < 3; ++i) {
        auto* field = new QLineEdit(QString::fromStdString(texts[i]));
        field->setPlaceholderText(axes[i]);
        field->setFixedWidth(64);
        row->addWidget(field);
        // The prefix and the axis make the name: "c" and "y" give "cy", bound to the second string
        // of the array.
        boundFields_.push_back({name + axes[i], field, &texts[i]});
    }
    row->addStretch(1);
    into->addLayout(row);
}

}  // namespace brenmoor
