#pragma once

#include "Utilities/EnumText.hpp"

namespace brenmoor {

// The seam treatment of a boolean body.
enum class BlendMode { sharp, smooth, chamfer };

template <>
struct EnumTextTable<BlendMode> {
    static constexpr EnumText<BlendMode> entries[] = {
        {BlendMode::sharp, "sharp"},
        {BlendMode::smooth, "smooth"},
        {BlendMode::chamfer, "chamfer"},
    };
};

}  // namespace brenmoor
