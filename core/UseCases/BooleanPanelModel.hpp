#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Design/Bodies/BlendMode.hpp"
#include "Design/Bodies/CSGOperation.hpp"

namespace brenmoor {

// What the boolean panel collects: the operation, the seam and, for a
// blended seam between exactly two bodies, its radius. Texts stay as typed
// until Combine. Main thread only. A plain value its panel owns (the change
// rule, ChangeSignal.hpp).
class BooleanPanelModel {
public:
    struct Values {
        CSGOperation operation;
        BlendMode blendMode;
        double blendRadius;
        bool operator==(const Values&) const = default;
    };

    explicit BooleanPanelModel(int selectedCount) : selectedCount_(selectedCount) {}

    int selectedCount() const { return selectedCount_; }
    // A new count from the presenter; losing the blend sets it back to sharp.
    void setSelectedCount(int count);
    bool blendAvailable() const { return selectedCount_ == 2; }
    bool canCombine() const { return selectedCount_ >= 2; }
    bool showsRadius() const { return blendAvailable() && blend != BlendMode::sharp; }
    // "Combine <n> Bodies".
    std::string title() const;

    // The values to pass on, or nothing after setting errorMessage. A seam
    // that cannot be blended is passed on as sharp with radius 0.
    std::optional<Values> apply();
    // The values read and handed to the work (the boolean of the selected
    // bodies), which refuses by throwing a typed error; true when it was
    // done, false after setting errorMessage.
    bool combine(const std::function<void(const Values&)>& work);

    static constexpr const char* differenceNote = "Difference subtracts later bodies from the first selected body.";
    static constexpr const char* blendNote = "Smooth and chamfer blends require exactly two bodies.";

    CSGOperation operation = CSGOperation::union_;
    BlendMode blend = BlendMode::sharp;
    std::string radiusText = "3.0";
    std::optional<std::string> errorMessage;

private:
    int selectedCount_;
};

}  // namespace brenmoor
