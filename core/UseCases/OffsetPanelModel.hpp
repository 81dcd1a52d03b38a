#pragma once

#include <functional>
#include <optional>
#include <string>

namespace brenmoor {

// What the offset panel collects: one signed, nonzero distance. Main thread
// only. A plain value its panel owns (the change rule, ChangeSignal.hpp).
class OffsetPanelModel {
public:
    // The distance to pass on, or nothing after setting errorMessage.
    std::optional<double> apply();
    // The distance read and handed to the work (the offset of the selected
    // body), which refuses by throwing a typed error; true when it was done,
    // false after setting errorMessage.
    bool applyOffset(const std::function<void(double)>& offset);

    static constexpr const char* note = "Positive expands the body outward; negative shells it inward.";

    std::string distanceText = "2.0";
    std::optional<std::string> errorMessage;
};

}  // namespace brenmoor
