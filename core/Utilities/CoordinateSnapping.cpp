#include "Utilities/CoordinateSnapping.hpp"

#include <cmath>

namespace brenmoor::CoordinateSnapping {

double snap(double coordinate) {
    const double scaled = coordinate * 100;
    // Values so large that scaling overflows are far coarser than the grid.
    if (!std::isfinite(scaled)) return coordinate;
    // std::round takes halves away from zero.
    const double snapped = std::round(scaled) / 100;
    return snapped == 0 ? 0.0 : snapped;
}

Eigen::Vector2d snap(const Eigen::Vector2d& point) { return {snap(point.x()), snap(point.y())}; }

}  // namespace brenmoor::CoordinateSnapping
