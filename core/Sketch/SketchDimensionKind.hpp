#pragma once

#include <string>

#include "Utilities/EnumText.hpp"

namespace brenmoor {

// The kind of dimension the user asked for. Its raw value (rawValue, fromRaw)
// is the case name, which sheets and lists also use as its identity.
enum class SketchDimensionKind {
    pointDistance,
    pointLineDistance,
    parallelDistance,
    lineLength,
    circleRadius,
    lineAngle
};

template <>
struct EnumTextTable<SketchDimensionKind> {
    static constexpr EnumText<SketchDimensionKind> entries[] = {
        {SketchDimensionKind::pointDistance, "pointDistance"},
        {SketchDimensionKind::pointLineDistance, "pointLineDistance"},
        {SketchDimensionKind::parallelDistance, "parallelDistance"},
        {SketchDimensionKind::lineLength, "lineLength"},
        {SketchDimensionKind::circleRadius, "circleRadius"},
        {SketchDimensionKind::lineAngle, "lineAngle"},
    };
};

// What menus and the input sheet show for the kind.
std::string title(SketchDimensionKind kind);

}  // namespace brenmoor
