#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace brenmoor {

// The active tool of the sketch editor.
enum class SketchMode { select, drawLine, drawCircle, drawEllipse, drawRect, drawSpline, drawArc, trim, pan, zoom };

// What the toolbar shows for a tool, and how many variants the tool has
// (choosing the active tool again steps to its next variant, wrapping).
struct SketchModeTraits {
    SketchMode mode;
    // The platform symbol image.
    std::string_view iconName;
    // An image of the application's own, shown instead when present.
    std::optional<std::string_view> customIconName;
    // The tool tip.
    std::string_view helpText;
    int subModeCount;
};

// Every tool, in declaration order.
const std::array<SketchModeTraits, 10>& allSketchModes();
const SketchModeTraits& traits(SketchMode mode);

}  // namespace brenmoor
