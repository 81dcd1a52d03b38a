#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brenmoor {

// The operation of a boolean body.
enum class CSGOperation { union_, difference, intersection };

// "union", "difference", "intersection".
inline std::string rawValue(CSGOperation operation) {
    switch (operation) {
        case CSGOperation::union_: return "union";
        case CSGOperation::difference: return "difference";
        case CSGOperation::intersection: return "intersection";
    }
    return "union";
}

inline std::optional<CSGOperation> csgOperationFromRaw(std::string_view text) {
    if (text == "union") return CSGOperation::union_;
    if (text == "difference") return CSGOperation::difference;
    if (text == "intersection") return CSGOperation::intersection;
    return std::nullopt;
}

}  // namespace brenmoor
