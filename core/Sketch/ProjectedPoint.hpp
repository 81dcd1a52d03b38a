#pragma once

#include <memory>
#include <string>

#include <Eigen/Core>

namespace brenmoor {

class Point2D;
class Point3D;

// A point of another sketch or of a body shown in the active plane: where it
// lands in the plane, the 3D point it shows, and that point's script name.
// Showing a sketch names nothing: a sketch point without a name yet has an
// empty name and its 2D point, which is named when the point is picked.
struct ProjectedPoint {
    Eigen::Vector2d sketchPosition{0, 0};
    std::shared_ptr<Point3D> sourcePoint3D;
    std::string sourceName;
    std::weak_ptr<Point2D> sourcePoint2D;
};

}  // namespace brenmoor
