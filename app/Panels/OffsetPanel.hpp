#pragma once

#include <functional>

#include "Panels/OperationPanelForm.hpp"
#include "UseCases/OffsetPanelModel.hpp"

namespace brenmoor {

// "Offset (Shell)": the signed distance for the selected body's offset,
// handed to the callback once it reads as a nonzero number.
class OffsetPanel : public OperationPanelForm {
public:
    explicit OffsetPanel(std::function<void(double)> onApply, QWidget* parent = nullptr);

    QLineEdit* distanceField() const { return distance_; }

private:
    OffsetPanelModel model_;
    QLineEdit* distance_;
};

}  // namespace brenmoor
