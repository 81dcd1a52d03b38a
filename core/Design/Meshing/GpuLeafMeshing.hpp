#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "Design/Fields/SDFDataPacker.hpp"
#include "Design/Meshing/DCGridParams.hpp"
#include "Design/Meshing/ExtrudedMesh.hpp"
#include "Design/Meshing/RectilinearGridAxes.hpp"

namespace brenmoor {

class OpenCLRuntime;
class SDFEvaluable;

// Dual contouring of a packed leaf or tree with the kernel library's mesh
// kernels: sampling, edge detection and vertex placement on the device,
// the prefix sum of the per-cell vertex counts on the host, then compaction,
// quads and vertex normals on the device. Nothing when the device refuses a
// step or the grid holds no surface (the caller meshes on the processor);
// the empty mesh when vertices form no triangle.
namespace GpuLeafMeshing {

// The uniform grid over the field's box padded by two cells, with the
// processor mesher's cell counts.
DCGridParams gridFor(const SDFEvaluable& sdf, float cellSize, int maxCells);

// The whole leaf path for a field: packed as one leaf (transforms folded
// in), meshed on the grid of gridFor. Nothing when it does not pack.
std::optional<ExtrudedMesh> meshField(const OpenCLRuntime& runtime, const SDFEvaluable& sdf, float cellSize,
                                      int maxCells);
// A field tree packed as a postfix program, meshed from values sampled
// beforehand on the grid (with coincident faces already decided), the
// tree giving crossings and normals. Nothing when it does not pack, the
// values do not fit the grid or the device refuses.
std::optional<ExtrudedMesh> meshFieldTree(const OpenCLRuntime& runtime, const SDFEvaluable& sdf,
                                          const std::vector<float>& values, const DCGridParams& grid);

// The leaf's vertex data as bound to a kernel: a leaf without any still
// binds a buffer.
std::vector<std::byte> leafVertexBuffer(const SDFDataPacker::PackedLeaf& leaf);

// The block of a uniform grid: its first point, its spacing, its counts.
DCGridParams gridOf(const RectilinearGridAxes& axes);

// A packed leaf's or tree's values at the grid's vertices; nothing when the
// device refuses.
std::optional<std::vector<float>> sampleLeafGrid(const OpenCLRuntime& runtime, const SDFDataPacker::PackedLeaf& leaf,
                                                 const DCGridParams& grid);
std::optional<std::vector<float>> sampleTreeGrid(const OpenCLRuntime& runtime, const PackedCSG& tree,
                                                 const DCGridParams& grid);

// Dual contouring of values sampled beforehand on the grid (one per grid
// vertex, in grid order), without the field: crossings and normals come
// from the values alone.
std::optional<ExtrudedMesh> meshGrid(const OpenCLRuntime& runtime, const std::vector<float>& values,
                                     const DCGridParams& grid);

std::optional<ExtrudedMesh> meshLeaf(const OpenCLRuntime& runtime, const SDFDataPacker::PackedLeaf& leaf,
                                     const DCGridParams& grid);
std::optional<ExtrudedMesh> meshTree(const OpenCLRuntime& runtime, const PackedCSG& tree, const DCGridParams& grid);

// Triangles sorted by their three indices (each kept in its winding), so
// the order the device appended them in does not matter; a trailing partial
// triangle is dropped. Fewer than two triangles come back unchanged.
std::vector<std::uint32_t> canonicalTriangleOrder(const std::vector<std::uint32_t>& indices);

}  // namespace GpuLeafMeshing

}  // namespace brenmoor
