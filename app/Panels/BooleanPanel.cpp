/*
 * Lets the user choose how to combine the selected bodies and hands the choice to a callback. A
 * click on a segment writes to the model and then calls refresh(), which sets the title, notes,
 * radius row and button from the model. The radius text is read only when Combine is pressed.
 */
#include "Panels/BooleanPanel.hpp"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace brenmoor {

namespace {

// The segments' order is the enumerations' case order.
constexpr CSGOperation booleanPanelOperations[] = {
    CSGOperation::union_, CSGOperation::difference, CSGOperation::intersection};
// A button's id is its index here, so the labels passed to addSegments() must keep this order: id
// 2 is Chamfer.
constexpr BlendMode booleanPanelBlends[] = {BlendMode::sharp, BlendMode::smooth, BlendMode::chamfer};

}  // namespace

BooleanPanel::BooleanPanel(int selectedCount, Apply onApply, QWidget* parent)
    : OperationPanelForm(QString(), 300, parent), model_(selectedCount) {
    operations_ = addSegments(fields(), tr("Operation:"), {tr("Union"), tr("Difference"), tr("Intersection")}, 0);
    differenceNote_ = addCaption(fields(), QString::fromUtf8(BooleanPanelModel::differenceNote));
    blends_ = addSegments(fields(), tr("Blend:"), {tr("Sharp"), tr("Smooth"), tr("Chamfer")}, 0);
    blendNote_ = addCaption(fields(), QString::fromUtf8(BooleanPanelModel::blendNote));
    // A widget of its own around the row lets refresh() hide the label and field together.
    radiusRow_ = new QWidget(this);
    auto* radiusColumn = new QVBoxLayout(radiusRow_);
    radiusColumn->setContentsMargins(0, 0, 0, 0);
    radius_ = addTextRow(radiusColumn, tr("Radius:"), QString::fromStdString(model_.radiusText));
    fields()->addWidget(radiusRow_);
    // idClicked reports clicks by the user, so the setChecked() in refresh() does not lead back
    // here.
    connect(operations_, &QButtonGroup::idClicked, this, [this](int id) {
        model_.operation = booleanPanelOperations[id];
        refresh();
    });
    connect(blends_, &QButtonGroup::idClicked, this, [this](int id) {
        model_.blend = booleanPanelBlends[id];
        refresh();
    });
    finish(tr("Combine"), [this, onApply = std::move(onApply)] {
        model_.radiusText = radius_->text().toStdString();
        // The inner lambda captures by reference and so must be called before combine() returns,
        // not stored.
        const bool done = model_.combine([&](const BooleanPanelModel::Values& values) {
            onApply(values.operation, values.blendMode, values.blendRadius);
        });
        showError(model_.errorMessage);
        return done;
    });
    refresh();
}

// The count feeds the model's title and its availability rules, so everything shown is set again.
void BooleanPanel::setSelectedCount(int count) {
    model_.setSelectedCount(count);
    refresh();
}

void BooleanPanel::refresh() {
    titleLabel()->setText(QString::fromStdString(model_.title()));
    differenceNote_->setVisible(model_.operation == CSGOperation::difference);
    for (auto* button : blends_->buttons()) button->setEnabled(model_.blendAvailable());
    // Finds the id of the model's blend, so the checked segment follows the model: smooth is at
    // index 1. A mode missing from the array would give 3, an id without a button.
    blends_
        ->button(
            static_cast<int>(std::find(std::begin(booleanPanelBlends), std::end(booleanPanelBlends), model_.blend) -
                             std::begin(booleanPanelBlends)))
        ->setChecked(true);
    blendNote_->setVisible(!model_.blendAvailable());
    radiusRow_->setVisible(model_.showsRadius());
    actionButton()->setEnabled(model_.canCombine());
}

}  // namespace brenmoor
