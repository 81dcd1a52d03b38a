#pragma once

#include <vector>

#include <Eigen/Core>

namespace brenmoor {

// One outline where a sketch plane cuts a body, in the plane's coordinates.
struct SectionContour {
    struct Vertex {
        Eigen::Vector2d position{0, 0};
        // The outline turns here by more than 15°, or the vertex belongs to a
        // cap lying in the plane.
        bool isCorner = false;
    };

    // In order along the outline; the first vertex is not repeated at the end.
    std::vector<Vertex> vertices;
    bool isClosed = true;
};

}  // namespace brenmoor
