#pragma once

#include <Eigen/Core>

namespace brenmoor {

// The 0.01 grid on which points written into scripts sit, so that a witness
// point reads "(1.23, 5.68)" rather than seventeen digits.
namespace CoordinateSnapping {

// The nearest multiple of 0.01 (halves away from zero); a zero result is +0 so
// that no "-0.0" reaches a script. A value that is not finite is returned as it is.
double snap(double coordinate);

// Each coordinate snapped.
Eigen::Vector2d snap(const Eigen::Vector2d& point);

}  // namespace CoordinateSnapping

}  // namespace brenmoor
