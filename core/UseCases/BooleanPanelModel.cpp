/*
 * Checks the panel's choices and passes them to the caller's work, which combine runs only when
 * apply gave values.
 */
#include "UseCases/BooleanPanelModel.hpp"

#include "UseCases/PanelNumber.hpp"
#include "UseCases/PanelRefusal.hpp"

namespace brenmoor {

void BooleanPanelModel::setSelectedCount(int count) {
    const bool wasAvailable = blendAvailable();
    selectedCount_ = count;
    // Going from two bodies to three resets the blend, and returning to two does not bring it
    // back.
    if (wasAvailable && !blendAvailable()) blend = BlendMode::sharp;
}

std::string BooleanPanelModel::title() const { return "Combine " + std::to_string(selectedCount_) + " Bodies"; }

std::optional<BooleanPanelModel::Values> BooleanPanelModel::apply() {
    if (!showsRadius()) return Values{operation, BlendMode::sharp, 0};
    const auto radius = PanelNumber::read(radiusText, PanelNumber::Trim::blanksAndTabs);
    // "0" is refused too: a blended seam needs a width.
    if (!radius || !(*radius > 0)) {
        errorMessage = "Radius must be a positive number";
        return std::nullopt;
    }
    return Values{operation, blend, *radius};
}

bool BooleanPanelModel::combine(const std::function<void(const Values&)>& work) {
    const auto values = apply();
    return values && runRefusing(errorMessage, [&] { work(*values); });
}

}  // namespace brenmoor
