/*
 * Gives each dimension kind its fixed English label; the switch has no default, so compilers can
 * warn about an unhandled kind.
 */
#include "Sketch/SketchDimensionKind.hpp"

namespace brenmoor {

std::string title(SketchDimensionKind kind) {
    switch (kind) {
        case SketchDimensionKind::pointDistance: return "Point Distance";
        case SketchDimensionKind::pointLineDistance: return "Point-Line Distance";
        case SketchDimensionKind::parallelDistance: return "Parallel Distance";
        case SketchDimensionKind::lineLength: return "Line Length";
        case SketchDimensionKind::circleRadius: return "Circle Radius";
        case SketchDimensionKind::lineAngle: return "Line Angle";
    }
    // Reached only by a value outside the enumerators.
    return {};
}

}  // namespace brenmoor
