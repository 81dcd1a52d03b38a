#pragma once

#include <array>
#include <set>
#include <vector>

#include <Eigen/Core>

#include "Design/Meshing/ExtrudedMesh.hpp"

namespace brenmoor {

// Dual contouring on the processor and the clean-up of its output.
namespace DualContouring {

// Cell counts (not point counts) of a grid over a box of the given extent:
// ceil(extent / cellSize) per axis, at least 1, scaled down together when
// their product exceeds maxCells³ so the aspect ratio is kept. A cell size
// that is zero, negative or NaN lets the budget decide.
std::array<int, 3> computeGridDims(const Eigen::Vector3f& extent, float cellSize, int maxCells);

// The axis with extra coordinates inside the chosen intervals (interval i
// runs from axis[i] to axis[i+1]), each split into max(2, k + 1) equal parts;
// the result stays strictly increasing.
std::vector<float> refinedAxis(const std::vector<float>& axis, const std::set<int>& splits,
                               int subdivisionsPerInterval);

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
