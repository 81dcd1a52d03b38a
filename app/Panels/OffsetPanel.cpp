/*
 * Builds a one-field form whose action copies the typed distance into the model, lets applyOffset
 * decide whether the callback runs, shows the model's message and closes the dialog only on
 * success.
 */
#include "Panels/OffsetPanel.hpp"

#include <QLineEdit>

namespace brenmoor {

OffsetPanel::OffsetPanel(std::function<void(double)> onApply, QWidget* parent)
    : OperationPanelForm(tr("Offset (Shell)"), 280, parent) {
    distance_ = addTextRow(fields(), tr("Distance:"), QString::fromStdString(model_.distanceText));
    addCaption(fields(), QString::fromUtf8(OffsetPanelModel::note));
    finish(tr("Offset"), [this, onApply = std::move(onApply)] {
        model_.distanceText = distance_->text().toStdString();
        const bool done = model_.applyOffset(onApply);
        showError(model_.errorMessage);
        return done;
    });
}

}  // namespace brenmoor
