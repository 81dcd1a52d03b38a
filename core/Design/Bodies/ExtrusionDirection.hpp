#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brenmoor {

// Which way an extrusion grows from its sketch plane.
enum class ExtrusionDirection { positive, negative, symmetric };

// "positive", "negative", "symmetric".
inline std::string rawValue(ExtrusionDirection direction) {
    switch (direction) {
        case ExtrusionDirection::positive: return "positive";
        case ExtrusionDirection::negative: return "negative";
        case ExtrusionDirection::symmetric: return "symmetric";
    }
    return "positive";
}

// "Positive", "Negative", "Symmetric": the words a person reads.
inline std::string displayName(ExtrusionDirection direction) {
    switch (direction) {
        case ExtrusionDirection::positive: return "Positive";
        case ExtrusionDirection::negative: return "Negative";
        case ExtrusionDirection::symmetric: return "Symmetric";
    }
    return "Positive";
}

// Exact, case-sensitive match of the raw texts; nothing for any other text.
inline std::optional<ExtrusionDirection> extrusionDirectionFromRaw(std::string_view text) {
    if (text == "positive") return ExtrusionDirection::positive;
    if (text == "negative") return ExtrusionDirection::negative;
    if (text == "symmetric") return ExtrusionDirection::symmetric;
    return std::nullopt;
}

}  // namespace brenmoor
