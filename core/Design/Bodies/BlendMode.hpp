#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace brenmoor {

// The seam treatment of a boolean body.
enum class BlendMode { sharp, smooth, chamfer };

// Every case, in declaration order.
inline constexpr std::array<BlendMode, 3> allBlendModes{BlendMode::sharp, BlendMode::smooth, BlendMode::chamfer};

// "sharp", "smooth", "chamfer".
inline std::string rawValue(BlendMode mode) {
    switch (mode) {
        case BlendMode::sharp: return "sharp";
        case BlendMode::smooth: return "smooth";
        case BlendMode::chamfer: return "chamfer";
    }
    return "sharp";
}

// Exact, case-sensitive match of the raw texts; nothing for any other text.
inline std::optional<BlendMode> blendModeFromRaw(std::string_view text) {
    if (text == "sharp") return BlendMode::sharp;
    if (text == "smooth") return BlendMode::smooth;
    if (text == "chamfer") return BlendMode::chamfer;
    return std::nullopt;
}

}  // namespace brenmoor
