/*
 * Turns a packed field, or values already sampled from one, into a triangle mesh through a chain
 * of OpenCL kernels. Every mesh entry point ends in meshOnDevice, which obtains the grid values,
 * runs edge detection and vertex placement, and passes the filled buffers on as a GridStages. The
 * back half reads the per-cell vertex counts, turns them into offsets on the host, and launches
 * compaction, quads and normals before it reads the mesh. Kernel arguments are bound purely by
 * position, so the order in each buffer list is part of the contract with the kernel text. A
 * refused buffer, launch or read ends the path with nothing.
 */
#include "Design/Meshing/GpuLeafMeshing.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>

#include "Design/Fields/SDFEvaluable.hpp"
#include "Design/Meshing/DualContouring.hpp"
#include "Design/Meshing/OpenCLRuntime.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/NumericFormatting.hpp"
#include "Utilities/ProfileMs.hpp"

namespace brenmoor::GpuLeafMeshing {

namespace {

// The triangle buffer's capacity: two per edge slot, at most ten million.
constexpr std::size_t maxTriangles = 10'000'000;

void debug(const std::string& message) { AppLogger::debug(AppLogCategory::mesh, message); }

// Device copies of host data; nothing when the device refuses.
template <class T>
std::optional<GpuDeviceBuffer> upload(const OpenCLRuntime& runtime, const std::vector<T>& v) {
    return runtime.deviceBuffer(v.size() * sizeof(T), v.data());
}

// Sends the raw bytes of one object, so T must be trivially copyable and laid out exactly as the
// kernel declares it.
template <class T>
std::optional<GpuDeviceBuffer> uploadValue(const OpenCLRuntime& runtime, const T& value) {
    return runtime.deviceBuffer(sizeof value, &value);
}

// The buffers of a packed field, bound after the grid block: a leaf's
// parameter block and vertex data, or a tree's leaves, vertex data, vertex
// offsets, nodes and node count.
using DeviceField = std::vector<GpuDeviceBuffer>;

std::optional<DeviceField> deviceField(const OpenCLRuntime& runtime, const SDFDataPacker::PackedLeaf& leaf) {
    auto params = uploadValue(runtime, leaf.params);
    // Goes through leafVertexBuffer so that a leaf without vertex data still fills its argument
    // slot; the tree overload uploads its arrays directly.
    auto vertices = upload(runtime, leafVertexBuffer(leaf));
    if (!params || !vertices) return std::nullopt;
    return DeviceField{std::move(*params), std::move(*vertices)};
}

std::optional<DeviceField> deviceField(const OpenCLRuntime& runtime, const PackedCSG& tree) {
    DeviceField field;
    // The order of this list is the order of the kernel arguments. The node count travels as its
    // own 32-bit value because a kernel cannot ask a buffer for its length. All five uploads are
    // made before the first one is checked, and each optional is copied out because the elements
    // of an initializer list are const.
    for (auto buffer :
         {upload(runtime, tree.leafParams), upload(runtime, tree.vertices), upload(runtime, tree.vertexOffsets),
          upload(runtime, tree.nodes), uploadValue(runtime, static_cast<std::uint32_t>(tree.nodes.size()))}) {
        if (!buffer) return std::nullopt;
        field.push_back(std::move(*buffer));
    }
    return field;
}

// The kernels of one kind of field: sampling, and edges along x, y and z.
struct FieldKernels {
    const char* sample;
    const char* edges[3];
};

constexpr FieldKernels leafKernels{"sdf_sample_grid", {"edge_detect_x", "edge_detect_y", "edge_detect_z"}};
constexpr FieldKernels treeKernels{
    "sdf_sample_grid_csg", {"edge_detect_x_csg", "edge_detect_y_csg", "edge_detect_z_csg"}};
// There is no sampling kernel here, so meshOnDevice may be given this set only together with
// values; without them it would launch a null name.
constexpr FieldKernels valueKernels{nullptr, {"edge_detect_x_grid", "edge_detect_y_grid", "edge_detect_z_grid"}};

// Builds an argument list with the field's buffers in the middle, so one call site serves all
// three kinds of field. An edge kernel thus gets 1 + 2 + 4 = 7 arguments for a leaf, 1 + 5 + 4 =
// 10 for a tree and 1 + 0 + 4 = 5 for values alone. The result only borrows the buffers, which
// must outlive the launch call.
std::vector<const GpuDeviceBuffer*> bindings(std::initializer_list<const GpuDeviceBuffer*> before,
                                             const DeviceField& field,
                                             std::initializer_list<const GpuDeviceBuffer*> after) {
    std::vector<const GpuDeviceBuffer*> bound(before);
    for (const GpuDeviceBuffer& b : field) bound.push_back(&b);
    bound.insert(bound.end(), after);
    return bound;
}

// The field's values at the grid's vertices, left on the device.
std::optional<GpuDeviceBuffer> sampleOnDevice(const OpenCLRuntime& runtime, const char* kernel,
                                              const DeviceField& field, const GpuDeviceBuffer& grid,
                                              const DCGridParams& g) {
    auto values = runtime.scratchDeviceBuffer(g.vertexCount() * sizeof(float));
    if (!values) return std::nullopt;
    // One work item per grid vertex, matching the one float per vertex allocated above.
    const std::size_t points[] = {g.vx, g.vy, g.vz};
    if (!runtime.enqueue(kernel, bindings({&grid}, field, {&*values}), points)) return std::nullopt;
    return values;
}

// Takes the field as an optional so that callers can pass the result of deviceField straight in; a
// refused upload is caught here, before any kernel runs.
std::optional<std::vector<float>> sampleGrid(const OpenCLRuntime& runtime, const char* kernel,
                                             const std::optional<DeviceField>& field, const DCGridParams& g) {
    const auto grid = uploadValue(runtime, g);
    if (!field || !grid) return std::nullopt;
    const auto values = sampleOnDevice(runtime, kernel, *field, *grid, g);
    std::vector<float> read(g.vertexCount());
    if (!values || !runtime.read(*values, read.data(), read.size() * sizeof(float))) return std::nullopt;
    return read;
}

// The buffers the edge and vertex stages fill for the back half, on the
// device. Edge slots no stage writes (edges leaving the grid) read as not
// crossing.
struct GridStages {
    // The members are filled by position in makeStages, so a change of order here must be made
    // there as well.
    GpuDeviceBuffer grid, values, edgePos, edgeNormal, edgeExists, cellPos, cellPatchCount, cellCornerPatch;

    static std::size_t cellCount(const DCGridParams& g) { return std::size_t(g.nx) * g.ny * g.nz; }
};

std::optional<GridStages> makeStages(const OpenCLRuntime& runtime, const DCGridParams& g, GpuDeviceBuffer grid,
                                     GpuDeviceBuffer values) {
    // Every grid vertex owns three edge slots, one per axis, including vertices on the far faces
    // whose edge would leave the grid. A grid of 2 x 2 x 2 cells has 27 vertices and so 81 slots,
    // of which only 54 belong to real edges.
    const std::size_t slots = 3 * g.vertexCount(), cells = GridStages::cellCount(g);
    auto edgePos = runtime.scratchDeviceBuffer(slots * sizeof(GpuFloat4));
    auto edgeNormal = runtime.scratchDeviceBuffer(slots * sizeof(GpuFloat4));
    // This one is zeroed rather than scratch because the edge kernels are not launched for the
    // slots of edges leaving the grid, yet the quad stage runs over all slots.
    auto edgeExists = runtime.zeroedDeviceBuffer(slots * sizeof(std::uint32_t));
    // Room for four vertices per cell; how many of them a cell uses is given by its entry in
    // patchCount.
    auto cellPos = runtime.scratchDeviceBuffer(4 * cells * sizeof(GpuFloat4));
    auto patchCount = runtime.scratchDeviceBuffer(cells * sizeof(std::uint32_t));
    auto cornerPatch = runtime.scratchDeviceBuffer(cells * sizeof(std::uint32_t));
    if (!edgePos || !edgeNormal || !edgeExists || !cellPos || !patchCount || !cornerPatch) return std::nullopt;
    return GridStages{std::move(grid),        std::move(values),   std::move(*edgePos),    std::move(*edgeNormal),
                      std::move(*edgeExists), std::move(*cellPos), std::move(*patchCount), std::move(*cornerPatch)};
}

// Along its own axis an edge needs a next vertex, so that axis counts cells while the other two
// count vertices. For 2 x 2 x 2 cells the x edges give 2 x 3 x 3 = 18 work items, and the three
// axes together 54.
std::array<std::size_t, 3> edgeThreads(const DCGridParams& g, int axis) {
    return {axis == 0 ? g.nx : g.vx, axis == 1 ? g.ny : g.vy, axis == 2 ? g.nz : g.vz};
}

// Edge detection along the three axes (with the field, or from the values
// alone when it is empty), then the vertex of every surface patch.
bool enqueueEdgesAndVertices(const OpenCLRuntime& runtime, const FieldKernels& kernels, const DeviceField& field,
                             const DCGridParams& g, const GridStages& s) {
    for (int axis = 0; axis < 3; ++axis) {
        const auto bound = bindings({&s.grid}, field, {&s.values, &s.edgePos, &s.edgeNormal, &s.edgeExists});
        if (!runtime.enqueue(kernels.edges[axis], bound, edgeThreads(g, axis))) return false;
    }
    // The argument order differs from that of the edge kernels: the values come after the patch
    // counts here. This stage must follow all three edge launches, since a cell has edges along
    // every axis.
    const GpuDeviceBuffer* vertexStage[] = {&s.grid,    &s.edgePos,        &s.edgeNormal, &s.edgeExists,
                                            &s.cellPos, &s.cellPatchCount, &s.values,     &s.cellCornerPatch};
    const std::size_t cells[] = {g.nx, g.ny, g.nz};
    return runtime.enqueue("qef_solve", vertexStage, cells);
}

// Prefix sum, compaction, quads and normals: the first submission (sampling
// to vertices) ends with the read of the patch counts, the second (compaction
// and quads) with the triangle count, the third (normals) with the mesh.
std::optional<ExtrudedMesh> meshFromQEFResults(const OpenCLRuntime& runtime, const DCGridParams& g, const GridStages& s,
                                               ProfileClock::time_point start, const std::string& prefix) {
    const std::size_t cellCount = GridStages::cellCount(g);
    std::vector<std::uint32_t> patchCount(cellCount), cellOffset(cellCount);
    if (!runtime.read(s.cellPatchCount, patchCount.data(), cellCount * sizeof(std::uint32_t))) return std::nullopt;
    // Exclusive prefix sum: each cell's offset is the number of vertices in the cells before it.
    // Counts 0, 2, 1, 0, 1 give offsets 0, 0, 2, 3, 3 and a total of 4. Vertices therefore come
    // out in cell order, whatever order the device works in.
    std::uint64_t total = 0;
    for (std::size_t c = 0; c < cellCount; ++c) {
        cellOffset[c] = static_cast<std::uint32_t>(total);
        total += patchCount[c];
    }
    // No cell holds a vertex, so the answer is nothing and the caller meshes elsewhere. Returning
    // here also keeps the buffers below from being requested with a size of zero.
    if (total == 0) {
        debug(prefix + " GPU mesh empty after " + profileMs(start) + " \u2014 falling back to CPU");
        return std::nullopt;
    }
    debug(prefix + " Prefix sum: " + std::to_string(total) + " active vertices from " + std::to_string(cellCount) +
          " cells");
    const auto vertexCount = static_cast<std::uint32_t>(total);
    const auto cells = static_cast<std::uint32_t>(cellCount);
    const auto edges = static_cast<std::uint32_t>(3 * g.vertexCount());
    // Two triangles, one quad, for each edge slot: 81 slots give room for 162 triangles. The
    // doubling is done in size_t so that it cannot wrap at 32 bits. Among cubic grids the cap
    // first applies at 119 vertices per axis, where 5,055,477 slots would ask for 10,110,954
    // triangles.
    const std::size_t capacity = std::min<std::size_t>(2 * std::size_t(edges), maxTriangles);
    auto offsets = upload(runtime, cellOffset);
    auto cellsValue = uploadValue(runtime, cells), edgesValue = uploadValue(runtime, edges);
    auto vertices = runtime.scratchDeviceBuffer(vertexCount * sizeof(GpuFloat4));
    auto triangles = runtime.scratchDeviceBuffer(3 * capacity * sizeof(std::uint32_t));
    // The counter must start at zero, because the quad stage appends triangles and its final value
    // is read back as their number.
    auto triangleCount = runtime.zeroedDeviceBuffer(sizeof(std::uint32_t));
    if (!offsets || !cellsValue || !edgesValue || !vertices || !triangles || !triangleCount) {
        debug("[GpuDC] Buffer allocation failed; falling back to CPU");
        return std::nullopt;
    }
    const GpuDeviceBuffer* compaction[] = {&s.cellPos, &s.cellPatchCount, &*offsets, &*vertices, &*cellsValue};
    // The quad stage is not given the compacted vertices. It works from the same offsets and patch
    // counts as the compaction, which is what makes its indices agree with the vertex positions;
    // both lists must keep sharing these buffers.
    const GpuDeviceBuffer* quads[] = {&s.grid,     &s.values,       &s.edgeExists, &s.cellPatchCount, &*offsets,
                                      &*triangles, &*triangleCount, &*edgesValue,  &s.cellCornerPatch};
    const std::size_t cellThreads[] = {cellCount}, edgeSlots[] = {edges};
    std::uint32_t appended = 0;
    if (!runtime.enqueue("compact_vertices", compaction, cellThreads) ||
        !runtime.enqueue("generate_quads", quads, edgeSlots) ||
        !runtime.read(*triangleCount, &appended, sizeof appended)) {
        return std::nullopt;
    }
    // The counter is clamped to the capacity, so the normal stage and the index read below stay
    // within the triangle buffer.
    const std::uint32_t n = std::min<std::uint32_t>(appended, static_cast<std::uint32_t>(capacity));
    debug(prefix + " Compact + quads done: " + std::to_string(n) + " triangles");
    // Vertices without triangles are a valid, empty result, unlike the case of no vertices above.
    // Stopping here also avoids launching the normal stage over zero triangles.
    if (n == 0) {
        debug(prefix + " GPU mesh complete (no triangles) in " + profileMs(start));
        return ExtrudedMesh{};
    }
    // The sums start at zero because every triangle adds to the entries of its vertices. They are
    // kept as three separate float buffers, one per component, and joined only when the normals
    // are normalized.
    auto sumX = runtime.zeroedDeviceBuffer(vertexCount * sizeof(float));
    auto sumY = runtime.zeroedDeviceBuffer(vertexCount * sizeof(float));
    auto sumZ = runtime.zeroedDeviceBuffer(vertexCount * sizeof(float));
    auto normals = runtime.scratchDeviceBuffer(vertexCount * sizeof(GpuFloat4));
    auto triangleValue = uploadValue(runtime, n), vertexValue = uploadValue(runtime, vertexCount);
    if (!sumX || !sumY || !sumZ || !normals || !triangleValue || !vertexValue) {
        debug("[GpuDC] Buffer allocation failed; falling back to CPU");
        return std::nullopt;
    }
    const GpuDeviceBuffer* faces[] = {&*vertices, &*triangles, &*sumX, &*sumY, &*sumZ, &*triangleValue};
    const GpuDeviceBuffer* units[] = {&*sumX, &*sumY, &*sumZ, &*normals, &*vertexValue};
    const std::size_t triangleThreads[] = {n}, vertexThreads[] = {vertexCount};
    std::vector<GpuFloat4> positions(vertexCount), units4(vertexCount);
    std::vector<std::uint32_t> indices(3 * std::size_t(n));
    // Normalizing must come after accumulation, since it reads the finished sums. Only the first 3
    // * n indices are fetched, not the whole capacity.
    if (!runtime.enqueue("accumulate_normals", faces, triangleThreads) ||
        !runtime.enqueue("normalize_normals", units, vertexThreads) ||
        !runtime.read(*vertices, positions.data(), positions.size() * sizeof(GpuFloat4)) ||
        !runtime.read(*normals, units4.data(), units4.size() * sizeof(GpuFloat4)) ||
        !runtime.read(*triangles, indices.data(), indices.size() * sizeof(std::uint32_t))) {
        return std::nullopt;
    }
    ExtrudedMesh mesh;
    mesh.vertices.reserve(vertexCount);
    mesh.normals.reserve(vertexCount);
    // The device works with four-component vectors; the fourth component is dropped here.
    for (std::uint32_t v = 0; v < vertexCount; ++v) {
        mesh.vertices.emplace_back(positions[v].x, positions[v].y, positions[v].z);
        mesh.normals.emplace_back(units4[v].x, units4[v].y, units4[v].z);
    }
    debug(prefix + " GPU mesh complete: " + std::to_string(vertexCount) + " verts, " + std::to_string(n) + " tris in " +
          profileMs(start));
    // Only the triangles need sorting: their order depends on how the device scheduled the
    // appends, while the vertex order is already fixed by the prefix sum.
    mesh.indices = canonicalTriangleOrder(indices);
    return mesh;
}

// The whole path on one grid: values sampled from the field (or given),
// edges, vertices and the back half, with the buffers kept on the device.
std::optional<ExtrudedMesh> meshOnDevice(const OpenCLRuntime& runtime, const FieldKernels& kernels,
                                         const std::optional<DeviceField>& field, const std::vector<float>* values,
                                         const DCGridParams& g, const std::string& prefix) {
    const ProfileClock::time_point start = ProfileClock::now();
    auto grid = uploadValue(runtime, g);
    // A missing field means that an upload was refused. A field with no buffers is different and
    // valid: it is how meshing from values alone arrives here.
    if (!field || !grid) return std::nullopt;
    // Given values replace only the sampling step; the field's buffers are still bound to the edge
    // kernels below.
    auto sampled = values ? upload(runtime, *values) : sampleOnDevice(runtime, kernels.sample, *field, *grid, g);
    if (!sampled) return std::nullopt;
    // The grid block is moved away only now, because sampling above still binds it.
    const auto stages = makeStages(runtime, g, std::move(*grid), std::move(*sampled));
    if (!stages || !enqueueEdgesAndVertices(runtime, kernels, *field, g, *stages)) return std::nullopt;
    return meshFromQEFResults(runtime, g, *stages, start, prefix);
}

}  // namespace

DCGridParams gridFor(const SDFEvaluable& sdf, float cellSize, int maxCells) {
    const SDFBoundingBox box = sdf.boundingBox();
    // The padding is two requested cells on each side, whatever cell size the budget leaves in the
    // end. A box from 0 to 10 with cell size 1 gives origin -2 and extent 14.
    const Eigen::Vector3f pad = Eigen::Vector3f::Constant(2 * cellSize);
    const Eigen::Vector3f origin = box.min - pad, extent = (box.max + pad) - origin;
    const std::array<int, 3> cells = DualContouring::computeGridDims(extent, cellSize, maxCells);
    DCGridParams g;
    g.nx = static_cast<std::uint32_t>(cells[0]), g.ny = static_cast<std::uint32_t>(cells[1]);
    g.nz = static_cast<std::uint32_t>(cells[2]);
    g.originX = origin.x(), g.originY = origin.y(), g.originZ = origin.z();
    // The spacing is derived from the cell counts, not copied from cellSize, so the cells span the
    // padded box exactly. An extent of 14 divided into 14 cells gives 1, and into 7 cells gives 2.
    // The axes can therefore differ slightly in spacing.
    g.cellSizeX = extent.x() / float(cells[0]), g.cellSizeY = extent.y() / float(cells[1]);
    g.cellSizeZ = extent.z() / float(cells[2]);
    g.vx = g.nx + 1, g.vy = g.ny + 1, g.vz = g.nz + 1;
    return g;
}

// Packing is tried before the grid is computed or the device touched, so a field that does not
// pack costs only the attempt, and the reason goes to the debug log.
std::optional<ExtrudedMesh> meshField(const OpenCLRuntime& runtime, const SDFEvaluable& sdf, float cellSize,
                                      int maxCells) {
    const std::string typeName(sdf.typeName());
    debug("[GpuDC] GPU mesh started \u2014 SDF type: " + typeName +
          ", cellSize: " + NumericFormatting::shortestFloatRepr(cellSize) + ", maxCells: " + std::to_string(maxCells));
    const auto leaf = SDFDataPacker::packForGpu(sdf);
    if (!leaf) {
        debug("[GpuDC] SDF type " + typeName + " not packable for GPU \u2014 returning nil (" +
              leaf.refusal().description() + ")");
        return std::nullopt;
    }
    const DCGridParams g = gridFor(sdf, cellSize, maxCells);
    debug("[GpuDC] Grid: " + std::to_string(g.nx) + "x" + std::to_string(g.ny) + "x" + std::to_string(g.nz) + " (" +
          std::to_string(GridStages::cellCount(g)) + " cells, " + std::to_string(g.vertexCount()) + " vertices)");
    return meshLeaf(runtime, *leaf, g);
}

std::optional<ExtrudedMesh> meshFieldTree(const OpenCLRuntime& runtime, const SDFEvaluable& sdf,
                                          const std::vector<float>& values, const DCGridParams& grid) {
    const auto tree = SDFDataPacker::packCSG(sdf);
    if (!tree) {
        debug("[GpuDC-CSG] SDF tree " + std::string(sdf.typeName()) + " not packable for GPU (" +
              tree.refusal().description() + ")");
        return std::nullopt;
    }
    // The upload is sized by the values but the kernels are launched by the grid's counts, so a
    // mismatch would let them read outside the buffer.
    if (values.size() != grid.vertexCount()) return std::nullopt;
    return meshOnDevice(runtime, treeKernels, deviceField(runtime, *tree), &values, grid, "[GpuDC-CSG]");
}

std::vector<std::byte> leafVertexBuffer(const SDFDataPacker::PackedLeaf& leaf) {
    // The 16 placeholder bytes are zeroed and keep the requested buffer size above zero.
    return leaf.vertices.empty() ? std::vector<std::byte>(16) : leaf.vertices;
}

// Reads only the first and last point and the count of each axis, so the axes must be evenly
// spaced: 0, 0.5, 1, 1.5, 2 gives 2 / 4 = 0.5. Each axis needs at least one point, as front()
// requires one and the unsigned cell count would wrap below zero. A single point gives spacing 0
// and no cells.
DCGridParams gridOf(const RectilinearGridAxes& axes) {
    const auto spacing = [](const std::vector<float>& axis) {
        return axis.size() < 2 ? 0.0f : (axis.back() - axis.front()) / static_cast<float>(axis.size() - 1);
    };
    DCGridParams g;
    g.vx = static_cast<std::uint32_t>(axes.nx()), g.vy = static_cast<std::uint32_t>(axes.ny());
    g.vz = static_cast<std::uint32_t>(axes.nz());
    g.nx = g.vx - 1, g.ny = g.vy - 1, g.nz = g.vz - 1;
    g.originX = axes.xs.front(), g.originY = axes.ys.front(), g.originZ = axes.zs.front();
    g.cellSizeX = spacing(axes.xs), g.cellSizeY = spacing(axes.ys), g.cellSizeZ = spacing(axes.zs);
    return g;
}

std::optional<std::vector<float>> sampleLeafGrid(const OpenCLRuntime& runtime, const SDFDataPacker::PackedLeaf& leaf,
                                                 const DCGridParams& g) {
    return sampleGrid(runtime, leafKernels.sample, deviceField(runtime, leaf), g);
}

std::optional<std::vector<float>> sampleTreeGrid(const OpenCLRuntime& runtime, const PackedCSG& tree,
                                                 const DCGridParams& g) {
    return sampleGrid(runtime, treeKernels.sample, deviceField(runtime, tree), g);
}

std::optional<ExtrudedMesh> meshGrid(const OpenCLRuntime& runtime, const std::vector<float>& values,
                                     const DCGridParams& g) {
    if (values.size() != g.vertexCount()) return std::nullopt;
    // The empty field adds no arguments, so the edge kernels see just the grid, the values and
    // their outputs.
    return meshOnDevice(runtime, valueKernels, DeviceField{}, &values, g, "[GpuDC] (grid)");
}

std::optional<ExtrudedMesh> meshLeaf(const OpenCLRuntime& runtime, const SDFDataPacker::PackedLeaf& leaf,
                                     const DCGridParams& g) {
    // The null values pointer makes meshOnDevice sample the leaf itself, so the samples never
    // leave the device.
    return meshOnDevice(runtime, leafKernels, deviceField(runtime, leaf), nullptr, g, "[GpuDC]");
}

// Unlike meshFieldTree, this samples the tree on the device and takes one that is already packed.
std::optional<ExtrudedMesh> meshTree(const OpenCLRuntime& runtime, const PackedCSG& tree, const DCGridParams& g) {
    return meshOnDevice(runtime, treeKernels, deviceField(runtime, tree), nullptr, g, "[GpuDC-CSG]");
}

std::vector<std::uint32_t> canonicalTriangleOrder(const std::vector<std::uint32_t>& indices) {
    // With fewer than two whole triangles there is nothing to sort, and the list is returned as it
    // is, including any leftover indices.
    if (indices.size() < 6) return indices;
    std::vector<std::array<std::uint32_t, 3>> triangles;
    triangles.reserve(indices.size() / 3);
    // The loop condition drops an incomplete last triangle: 7 indices give two triangles and the
    // seventh is left out.
    for (std::size_t i = 0; i + 3 <= indices.size(); i += 3)
        triangles.push_back({indices[i], indices[i + 1], indices[i + 2]});
    // Arrays compare element by element, so 5, 1, 2 followed by 0, 3, 4 becomes 0, 3, 4, 5, 1, 2.
    // A triangle's own indices are not rotated, which preserves its winding but leaves 1, 2, 5 and
    // 5, 1, 2 as different entries.
    std::stable_sort(triangles.begin(), triangles.end());
    std::vector<std::uint32_t> sorted;
    sorted.reserve(3 * triangles.size());
    for (const auto& t : triangles) sorted.insert(sorted.end(), t.begin(), t.end());
    return sorted;
}

}  // namespace brenmoor::GpuLeafMeshing
