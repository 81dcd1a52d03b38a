#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include <Eigen/Core>

#include "Design/Fields/SDFEvaluable.hpp"
#include "Design/Meshing/AdaptiveBooleanRoot.hpp"
#include "Design/Meshing/DualContouring.hpp"
#include "Design/Meshing/ExtrudedMesh.hpp"
#include "Design/Meshing/RectilinearGridAxes.hpp"

namespace brenmoor {

namespace DualContouring {

// No refined grid of the adaptive mesher holds more samples than this (256 MB
// of values).
inline constexpr std::int64_t adaptiveSampleCap = 64'000'000;

// Meshes a sharp difference or intersection over a blended or offset operand
// on a uniform grid (at most 192 cells per axis) and, while the mesh does not
// validate clean, refines the grid locally and meshes again: around the gap
// between the two largest pieces when the body fell apart, and around the
// cells where the surface passes from one operand to the other. Returns the
// first clean mesh, else the last one made; no normals. Refined grids above
// `sampleCap` samples are skipped with a debug line. The uniform grid is
// moved by `gridShift` of a cell along every axis, as `uniformGridAxes`.
ExtrudedMesh meshAdaptiveSharpBoolean(const SDFEvaluable& sdf, const AdaptiveBooleanRoot& root, float cellSize,
                                      int maxCells, std::int64_t sampleCap = adaptiveSampleCap, float gridShift = 0);

// The axes with the cells near the seam of the root split: cells in the
// operands' overlap box (widened by one mean spacing) that hold surface or lie
// within `surfaceFactor` diagonals of it, where a probe at the centre or the
// middle of the bottom or top face finds the operands nearly equal (within
// `switchFactor` diagonals) and one of them near zero. Marked intervals and
// their neighbours within `expansionRadius` are split into
// subdivisionsPerInterval + 1 parts. Nothing when no cell is marked or no
// point is added.
std::optional<RectilinearGridAxes> refineAxesForAdaptiveBoolean(const AdaptiveBooleanRoot& root,
                                                                const RectilinearGridAxes& axes,
                                                                std::span<const float> values, float surfaceFactor,
                                                                float switchFactor, int subdivisionsPerInterval,
                                                                int expansionRadius);

// The axes with every interval meeting the target box (touching counts),
// and its neighbours within `expansionRadius`, split into
// subdivisionsPerInterval + 1 parts. Nothing when no interval meets the box
// or no point is added.
std::optional<RectilinearGridAxes> refineAxes(const RectilinearGridAxes& axes, const Eigen::Vector3f& targetMin,
                                              const Eigen::Vector3f& targetMax, int subdivisionsPerInterval,
                                              int expansionRadius);

// The intervals of one axis meeting [minValue, maxValue] (touching counts),
// each with its neighbours within `expansionRadius` that exist.
std::set<int> intervalSet(const std::vector<float>& axis, float minValue, float maxValue, int expansionRadius);

// The box around the closest pair of vertices between two pieces of a mesh
// (each piece's vertex list subsampled to 512), grown by `pad` on every side.
SDFBoundingBox bridgeBounds(const ExtrudedMesh& mesh, const MeshComponent& first, const MeshComponent& second,
                            const Eigen::Vector3f& pad);

// Every step-th entry, step = count / maxSamples, plus the list's last entry
// when it was not taken; the list itself when it is no longer than maxSamples.
std::vector<int> sampledIndices(const std::vector<int>& indices, int maxSamples);

}  // namespace DualContouring

}  // namespace brenmoor
