#pragma once

#include <memory>
#include <string>

#include <Eigen/Core>

namespace brenmoor {

class Point3D;

// A point of another sketch or of a body shown in the active plane: where it
// lands in the plane, the 3D point it shows, and that point's script name.
struct ProjectedPoint {
    Eigen::Vector2d sketchPosition{0, 0};
    std::shared_ptr<Point3D> sourcePoint3D;
    std::string sourceName;
};

}  // namespace brenmoor
