#pragma once

#include <Eigen/Core>
#include <memory>
#include <optional>
#include <vector>

namespace brenmoor {

class Point3D;

// The topology points of one hole of a body's profile; index i of every list
// belongs to vertex i. Holes never get base end points.
struct HoleTopology {
    std::vector<std::shared_ptr<Point3D>> farEndPoints;
    // Symmetric extrusions only.
    std::optional<std::vector<std::shared_ptr<Point3D>>> negativeEndPoints;
    // Vertices in the source plane's coordinates.
    std::vector<Eigen::Vector2d> baseVertices2D;
    // The finer polyline of a curved hole, for drawing only.
    std::optional<std::vector<Eigen::Vector2d>> boundaryPolyline2D;
};

}  // namespace brenmoor
