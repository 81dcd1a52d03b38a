/*
 * Reads the panel's distance text into a nonzero number and, in applyOffset, passes it to the
 * caller's work, turning typed errors into the panel's message.
 */
#include "UseCases/OffsetPanelModel.hpp"

#include "UseCases/PanelNumber.hpp"
#include "UseCases/PanelRefusal.hpp"

namespace brenmoor {

std::optional<double> OffsetPanelModel::apply() {
    const auto distance = PanelNumber::read(distanceText, PanelNumber::Trim::whitespaceExceptLineBreaks);
    // "-0" is refused as well, because negative zero compares equal to 0.
    if (!distance || *distance == 0) {
        errorMessage = "Distance must be a nonzero number";
        return std::nullopt;
    }
    return distance;
}

bool OffsetPanelModel::applyOffset(const std::function<void(double)>& offset) {
    const auto distance = apply();
    // The work does not run when no distance was read, so the message set by apply() stays.
    return distance && runRefusing(errorMessage, [&] { offset(*distance); });
}

}  // namespace brenmoor
