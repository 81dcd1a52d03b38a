#pragma once

#include <cstdint>
#include <vector>

#include <Eigen/Core>

#include "Design/Bodies/BoundarySegment.hpp"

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
    // Whole triangles whose corners all name a vertex (normals, when
    // present, one per vertex): what every reader of the mesh indexes by.
    bool isWellFormed() const;

    // Flattens a chain of boundary pieces into a polygon (no repeated closing
    // point, same winding as the chain). Arcs are subdivided so the sagitta
    // stays within maxSagitta, Bézier pieces by their chord length; every
    // curved piece gives 8 to 1024 points, a line only its start. An empty
    // chain returns the fallback unchanged. Deterministic, so cached
    // signatures and replays stay stable.
    static std::vector<Eigen::Vector2d> discretizeCurvedBoundary(const std::vector<BoundarySegment>& segments,
                                                                 const std::vector<Eigen::Vector2d>& fallback,
                                                                 double maxSagitta);
};

}  // namespace brenmoor
