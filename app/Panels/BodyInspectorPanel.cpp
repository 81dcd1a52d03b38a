/*
 * Shows one body's settings in a form and writes them back on Apply. The model loads once in the
 * constructor, and its kind decides which widgets are made; those left out stay null. apply() uses
 * these null pointers to copy back just what was shown, then lets the model do the work and report
 * an error.
 */
#include "Panels/BodyInspectorPanel.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace brenmoor {

BodyInspectorPanel::BodyInspectorPanel(std::shared_ptr<SketchModel> sketchModel, std::string bodyName, QWidget* parent)
    : OperationPanelForm(QString(), 300, parent), model_(std::move(sketchModel), std::move(bodyName)) {
    // Must run before the title, the kind and the field texts are read from the model below.
    model_.load();
    titleLabel()->setText(QString::fromStdString(model_.title()));
    using Kind = BodyInspectorPanelModel::Kind;
    switch (model_.kind) {
        case Kind::extrude:
        case Kind::revolve:
            primary_ = addInspectorField(QString::fromStdString(model_.primaryLabel()), model_.primaryText);
            edgeRadius_ = addInspectorField(tr("Edge radius:"), model_.edgeRadiusText);
            break;
        case Kind::meshOnly:
            note_ = addCaption(fields(), QString::fromUtf8(BodyInspectorPanelModel::derivedNote));
            break;
        case Kind::unknown:
            note_ = addCaption(fields(), QString::fromUtf8(BodyInspectorPanelModel::notFoundNote));
            note_->setStyleSheet("color: red;");
            break;
    }
    // A body that was not found gets its red note and nothing to edit.
    if (model_.kind != Kind::unknown) {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(tr("Quality:")));
        quality_ = new QComboBox;
        for (const auto& [quality, name] : BodyInspectorPanelModel::qualityEntries()) {
            quality_->addItem(QString::fromStdString(name));
            // The entry just added is the last one: after the third addItem() the count is 3 and
            // its index 2.
            if (quality == model_.quality) quality_->setCurrentIndex(quality_->count() - 1);
        }
        row->addWidget(quality_);
        row->addStretch(1);
        fields()->addLayout(row);
        export_ = new QCheckBox(tr("Include in 3MF export"));
        export_->setChecked(model_.exportBody);
        fields()->addWidget(export_);
    }
    finish(tr("Apply"), [this] { return apply(); });
    actionButton()->setEnabled(model_.kind != Kind::unknown);
}

// The label and the field have equal fixed widths, so that the rows line up in columns.
QLineEdit* BodyInspectorPanel::addInspectorField(const QString& label, const std::string& text) {
    const auto row = addCaptionedTextRow(fields(), label, QString::fromStdString(text), QString());
    row.label->setFixedWidth(90);
    row.field->setFixedWidth(90);
    return row.field;
}

// Passes the texts on unparsed; the model's result tells the form whether the apply succeeded.
bool BodyInspectorPanel::apply() {
    if (primary_) model_.primaryText = primary_->text().toStdString();
    if (edgeRadius_) model_.edgeRadiusText = edgeRadius_->text().toStdString();
    if (quality_) {
        // The picker's index serves as the index into qualityEntries(), so the items must stay in
        // that order, without extra entries.
        model_.quality =
            BodyInspectorPanelModel::qualityEntries()[static_cast<std::size_t>(quality_->currentIndex())].first;
    }
    if (export_) model_.exportBody = export_->isChecked();
    const bool done = model_.apply();
    // Passed on after success too, so the form receives whatever message the model then holds.
    showError(model_.errorMessage);
    return done;
}

}  // namespace brenmoor
