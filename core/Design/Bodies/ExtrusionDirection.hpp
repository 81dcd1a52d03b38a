#pragma once

#include <string>

#include "Utilities/EnumText.hpp"

namespace brenmoor {

// Which way an extrusion grows from its sketch plane.
enum class ExtrusionDirection { positive, negative, symmetric };

template <>
struct EnumTextTable<ExtrusionDirection> {
    static constexpr EnumText<ExtrusionDirection> entries[] = {
        {ExtrusionDirection::positive, "positive"},
        {ExtrusionDirection::negative, "negative"},
        {ExtrusionDirection::symmetric, "symmetric"},
    };
};

// "Positive", "Negative", "Symmetric": the words a person reads.
inline std::string displayName(ExtrusionDirection direction) {
    switch (direction) {
        case ExtrusionDirection::positive: return "Positive";
        case ExtrusionDirection::negative: return "Negative";
        case ExtrusionDirection::symmetric: return "Symmetric";
    }
    return "Positive";
}

}  // namespace brenmoor
