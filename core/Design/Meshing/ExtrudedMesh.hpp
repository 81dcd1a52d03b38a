#pragma once

#include <cstdint>
#include <vector>

#include <Eigen/Core>

namespace brenmoor {

// The triangle mesh of a body, whatever produced it. Positions are in model
// units (millimetres in a 3MF package). Each triangle's corners run
// counter-clockwise seen from outside the solid, so the right-hand normal
// points out of the material.
struct ExtrudedMesh {
    // Vertex positions; contiguous 12-byte entries.
    std::vector<Eigen::Vector3f> vertices;
    // Either empty (not computed yet) or one unit normal per vertex.
    std::vector<Eigen::Vector3f> normals;
    // Three per triangle, each smaller than vertices.size().
    std::vector<std::uint32_t> indices;

    std::size_t triangleCount() const { return indices.size() / 3; }
    bool isEmpty() const { return indices.empty(); }
};

}  // namespace brenmoor
