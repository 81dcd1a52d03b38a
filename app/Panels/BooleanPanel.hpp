#pragma once

#include <functional>

#include "Panels/OperationPanelForm.hpp"
#include "UseCases/BooleanPanelModel.hpp"

namespace brenmoor {

// "Combine <n> Bodies": the operation, the seam and its radius for the
// selected bodies, handed to the callback on Combine.
class BooleanPanel : public OperationPanelForm {
public:
    using Apply = std::function<void(CSGOperation, BlendMode, double)>;
    BooleanPanel(int selectedCount, Apply onApply, QWidget* parent = nullptr);

    // A new count from the presenter.
    void setSelectedCount(int count);
    QButtonGroup* operationSegments() const { return operations_; }
    QButtonGroup* blendSegments() const { return blends_; }
    QLineEdit* radiusField() const { return radius_; }
    QLabel* differenceNote() const { return differenceNote_; }
    QLabel* blendNote() const { return blendNote_; }

private:
    void refresh();

    BooleanPanelModel model_;
    QButtonGroup* operations_;
    QButtonGroup* blends_;
    QLabel* differenceNote_;
    QLabel* blendNote_;
    QWidget* radiusRow_;
    QLineEdit* radius_;
};

}  // namespace brenmoor
