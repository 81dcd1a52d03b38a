#pragma once

#include "Platform/Path2D.hpp"

namespace brenmoor {

// One common point of two sketch curves, with its parameter on each curve in
// that curve's own convention.
struct CurveIntersectionResult {
    Point2 point{0, 0};
    double parameterOnFirst = 0;
    double parameterOnSecond = 0;
    // Made by merging two close results into one tangential contact.
    bool isTangentMerge = false;
};

}  // namespace brenmoor
