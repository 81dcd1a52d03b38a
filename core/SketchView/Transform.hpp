#pragma once

#include <Eigen/Core>

#include "Platform/Path2D.hpp"

namespace brenmoor {

// The sketch view's mapping from plane coordinates to screen coordinates.
struct Transform {
    // Screen points per plane unit.
    double scale = 1.0;
    // Affine sketch-to-screen matrix in single precision (column-major).
    Eigen::Matrix3f sketchToScreen = Eigen::Matrix3f::Identity();

    // The screen position of a plane point. The point goes through single
    // precision on the way, as the screen does; no perspective division.
    Point2 applySketchToScreen(const Point2& point) const;
};

}  // namespace brenmoor
