#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Design/Bodies/BodyTransformSpec.hpp"

namespace brenmoor {

// What the transform panel collects: one transform step of the selected body
// and whether to hide the source. Every number stays the text typed, also
// under another operation, until Apply reads it. Main thread only. A plain
// value its panel owns (the change rule, ChangeSignal.hpp).
class TransformPanelModel {
public:
    enum class Kind { move, rotate, scale, mirror, copy };
    struct KindText {
        Kind kind;
        const char* rawValue;
        const char* label;
    };
    // The segments, in order.
    static const std::array<KindText, 5>& kinds();

    explicit TransformPanelModel(std::vector<std::string> planeNames);

    const std::vector<std::string>& planeNames() const { return planeNames_; }
    // The step for the current kind, or nothing after setting errorMessage.
    std::optional<BodyTransformSpec> buildSpec();
    // The step and the hide flag (false for a copy), or nothing.
    std::optional<std::pair<BodyTransformSpec, bool>> apply();

    static constexpr const char* copyNote = "Duplicates the selected body in place.";

    Kind kind = Kind::move;
    bool hideOriginal = false;
    std::optional<std::string> errorMessage;
    std::array<std::string, 3> offset{"0", "0", "0"};
    std::array<std::string, 3> axis{"0", "0", "1"};
    std::string angle = "90";
    std::array<std::string, 3> center{"0", "0", "0"};
    bool uniform = true;
    std::string factor = "2";
    std::array<std::string, 3> factors{"1", "1", "1"};
    // One of planeNames when they are offered, else "yz".
    std::string mirrorPlane = "yz";

private:
    std::vector<std::string> planeNames_;
};

}  // namespace brenmoor
