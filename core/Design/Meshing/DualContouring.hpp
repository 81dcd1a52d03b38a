#pragma once

#include <vector>

#include <Eigen/Core>

#include "Design/Meshing/ExtrudedMesh.hpp"

namespace brenmoor {

// Dual contouring on the processor and the clean-up of its output.
namespace DualContouring {

// One connected piece of a mesh by shared vertex indices.
struct MeshComponent {
    int count = 0;
    Eigen::Vector3f min = Eigen::Vector3f::Zero();
    Eigen::Vector3f max = Eigen::Vector3f::Zero();
    // In the order the traversal visited them.
    std::vector<int> vertexIndices;
};

// Removes triangles that name a vertex twice and tiny islands far smaller
// than the body (under 25 welded positions and under a thousandth of the
// largest piece), then compacts the vertex list in order of first use.
// Returns the input unchanged when nothing is removed.
ExtrudedMesh cleanStrayGeometry(const ExtrudedMesh& mesh);

// The pieces of a mesh joined by shared vertex indices (no welding), largest
// first; equal sizes keep their order of discovery.
std::vector<MeshComponent> connectedComponents(const ExtrudedMesh& mesh);

}  // namespace DualContouring

}  // namespace brenmoor
