#include "Design/Meshing/GpuLeafMeshing.hpp"

#include <algorithm>
#include <array>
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

template <class T>
GpuBuffer input(const std::vector<T>& v) {
    return {v.data(), nullptr, v.size() * sizeof(T)};
}

template <class T>
GpuBuffer output(std::vector<T>& v) {
    return {nullptr, v.data(), v.size() * sizeof(T)};
}

// Written by a stage that leaves some entries alone: what it does not write
// keeps its earlier value.
template <class T>
GpuBuffer inputOutput(std::vector<T>& v) {
    return {v.data(), v.data(), v.size() * sizeof(T)};
}

GpuBuffer value(const std::uint32_t& n) { return {&n, nullptr, sizeof n}; }

void debug(const std::string& message) { AppLogger::debug(AppLogCategory::mesh, message); }

// What the edge and vertex stages leave for the back half.
struct GridStages {
    std::vector<float> values;
    std::vector<std::uint32_t> edgeExists;
    std::vector<GpuFloat4> edgePos, edgeNormal;
    std::vector<GpuFloat4> cellPos;
    std::vector<std::uint32_t> cellPatchCount, cellCornerPatch;

    GridStages(const DCGridParams& g, std::vector<float> sampled)
        : values(std::move(sampled)), edgeExists(3 * g.vertexCount()), edgePos(3 * g.vertexCount()),
          edgeNormal(3 * g.vertexCount()), cellPos(4 * cellCount(g)), cellPatchCount(cellCount(g)),
          cellCornerPatch(cellCount(g)) {}

    static std::size_t cellCount(const DCGridParams& g) { return std::size_t(g.nx) * g.ny * g.nz; }
};

std::array<std::size_t, 3> edgeThreads(const DCGridParams& g, int axis) {
    return {axis == 0 ? g.nx : g.vx, axis == 1 ? g.ny : g.vy, axis == 2 ? g.nz : g.vz};
}

bool placeVertices(const OpenCLRuntime& runtime, const DCGridParams& g, GridStages& s) {
    const std::vector<DCGridParams> grid{g};
    const GpuBuffer buffers[] = {input(grid),         input(s.edgePos),         input(s.edgeNormal),
                                 input(s.edgeExists), output(s.cellPos),        output(s.cellPatchCount),
                                 input(s.values),     output(s.cellCornerPatch)};
    const std::size_t cells[] = {g.nx, g.ny, g.nz};
    return runtime.run("qef_solve", buffers, cells);
}

// Prefix sum, compaction, quads and normals.
std::optional<ExtrudedMesh> meshFromQEFResults(const OpenCLRuntime& runtime, const DCGridParams& g, const GridStages& s,
                                               ProfileClock::time_point start, const std::string& prefix) {
    const std::size_t cellCount = s.cellPatchCount.size();
    std::vector<std::uint32_t> cellOffset(cellCount);
    std::uint64_t total = 0;
    for (std::size_t c = 0; c < cellCount; ++c) {
        cellOffset[c] = static_cast<std::uint32_t>(total);
        total += s.cellPatchCount[c];
    }
    if (total == 0) {
        debug(prefix + " GPU mesh empty after " + profileMs(start) + " — falling back to CPU");
        return std::nullopt;
    }
    debug(prefix + " Prefix sum: " + std::to_string(total) + " active vertices from " + std::to_string(cellCount) +
          " cells");
    const auto vertexCount = static_cast<std::uint32_t>(total);
    const auto cells = static_cast<std::uint32_t>(cellCount);
    const auto edges = static_cast<std::uint32_t>(s.edgeExists.size());
    std::vector<GpuFloat4> vertices(vertexCount);
    const std::size_t capacity = std::min<std::size_t>(2 * std::size_t(edges), maxTriangles);
    std::vector<std::uint32_t> triangles(3 * capacity);
    std::vector<std::uint32_t> triangleCount{0};
    const std::vector<DCGridParams> grid{g};
    const GpuBuffer compaction[] = {
        input(s.cellPos), input(s.cellPatchCount), input(cellOffset), output(vertices), value(cells)};
    const GpuBuffer quads[] = {input(grid),
                               input(s.values),
                               input(s.edgeExists),
                               input(s.cellPatchCount),
                               input(cellOffset),
                               output(triangles),
                               inputOutput(triangleCount),
                               value(edges),
                               input(s.cellCornerPatch)};
    const std::size_t cellThreads[] = {cellCount}, edgeSlots[] = {edges};
    if (!runtime.run("compact_vertices", compaction, cellThreads) || !runtime.run("generate_quads", quads, edgeSlots)) {
        return std::nullopt;
    }
    const std::uint32_t n = std::min<std::uint32_t>(triangleCount[0], static_cast<std::uint32_t>(capacity));
    debug(prefix + " Compact + quads done: " + std::to_string(n) + " triangles");
    if (n == 0) {
        debug(prefix + " GPU mesh complete (no triangles) in " + profileMs(start));
        return ExtrudedMesh{};
    }
    triangles.resize(3 * std::size_t(n));
    std::vector<float> sumX(vertexCount), sumY(vertexCount), sumZ(vertexCount);
    std::vector<GpuFloat4> normals(vertexCount);
    const GpuBuffer faces[] = {
        input(vertices), input(triangles), inputOutput(sumX), inputOutput(sumY), inputOutput(sumZ), value(n)};
    const GpuBuffer units[] = {input(sumX), input(sumY), input(sumZ), output(normals), value(vertexCount)};
    const std::size_t triangleThreads[] = {n}, vertexThreads[] = {vertexCount};
    if (!runtime.run("accumulate_normals", faces, triangleThreads) ||
        !runtime.run("normalize_normals", units, vertexThreads)) {
        return std::nullopt;
    }
    ExtrudedMesh mesh;
    mesh.vertices.reserve(vertexCount);
    mesh.normals.reserve(vertexCount);
    for (std::uint32_t v = 0; v < vertexCount; ++v) {
        mesh.vertices.emplace_back(vertices[v].x, vertices[v].y, vertices[v].z);
        mesh.normals.emplace_back(normals[v].x, normals[v].y, normals[v].z);
    }
    debug(prefix + " GPU mesh complete: " + std::to_string(vertexCount) + " verts, " + std::to_string(n) + " tris in " +
          profileMs(start));
    mesh.indices = canonicalTriangleOrder(triangles);
    return mesh;
}

}  // namespace

DCGridParams gridFor(const SDFEvaluable& sdf, float cellSize, int maxCells) {
    const SDFBoundingBox box = sdf.boundingBox();
    const Eigen::Vector3f pad = Eigen::Vector3f::Constant(2 * cellSize);
    const Eigen::Vector3f origin = box.min - pad, extent = (box.max + pad) - origin;
    const std::array<int, 3> cells = DualContouring::computeGridDims(extent, cellSize, maxCells);
    DCGridParams g;
    g.nx = static_cast<std::uint32_t>(cells[0]), g.ny = static_cast<std::uint32_t>(cells[1]);
    g.nz = static_cast<std::uint32_t>(cells[2]);
    g.originX = origin.x(), g.originY = origin.y(), g.originZ = origin.z();
    g.cellSizeX = extent.x() / float(cells[0]), g.cellSizeY = extent.y() / float(cells[1]);
    g.cellSizeZ = extent.z() / float(cells[2]);
    g.vx = g.nx + 1, g.vy = g.ny + 1, g.vz = g.nz + 1;
    return g;
}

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

std::optional<ExtrudedMesh> meshFieldTree(const OpenCLRuntime& runtime, const SDFEvaluable& sdf, float cellSize,
                                          int maxCells) {
    const auto tree = SDFDataPacker::packCSG(sdf);
    if (!tree) {
        debug("[GpuDC-CSG] SDF tree " + std::string(sdf.typeName()) + " not packable for GPU (" +
              tree.refusal().description() + ")");
        return std::nullopt;
    }
    return meshTree(runtime, *tree, gridFor(sdf, cellSize, maxCells));
}

std::vector<std::byte> leafVertexBuffer(const SDFDataPacker::PackedLeaf& leaf) {
    return leaf.vertices.empty() ? std::vector<std::byte>(16) : leaf.vertices;
}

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
    std::vector<float> values(g.vertexCount());
    const std::vector<DCGridParams> grid{g};
    const std::size_t points[] = {g.vx, g.vy, g.vz};
    const std::vector<GpuLeafBlock> params{leaf.params};
    const std::vector<std::byte> vertices = leafVertexBuffer(leaf);
    const GpuBuffer buffers[] = {input(grid), input(params), input(vertices), output(values)};
    if (!runtime.run("sdf_sample_grid", buffers, points)) return std::nullopt;
    return values;
}

std::optional<std::vector<float>> sampleTreeGrid(const OpenCLRuntime& runtime, const PackedCSG& tree,
                                                 const DCGridParams& g) {
    std::vector<float> values(g.vertexCount());
    const std::vector<DCGridParams> grid{g};
    const std::size_t points[] = {g.vx, g.vy, g.vz};
    const auto nodeCount = static_cast<std::uint32_t>(tree.nodes.size());
    const GpuBuffer buffers[] = {
        input(grid),       input(tree.leafParams), input(tree.vertices), input(tree.vertexOffsets),
        input(tree.nodes), value(nodeCount),       output(values)};
    if (!runtime.run("sdf_sample_grid_csg", buffers, points)) return std::nullopt;
    return values;
}

std::optional<ExtrudedMesh> meshGrid(const OpenCLRuntime& runtime, const std::vector<float>& values,
                                     const DCGridParams& g) {
    const ProfileClock::time_point start = ProfileClock::now();
    if (values.size() != g.vertexCount()) return std::nullopt;
    GridStages s(g, values);
    const std::vector<DCGridParams> grid{g};
    static constexpr const char* edgeKernels[] = {"edge_detect_x_grid", "edge_detect_y_grid", "edge_detect_z_grid"};
    for (int axis = 0; axis < 3; ++axis) {
        const GpuBuffer buffers[] = {
            input(grid), input(s.values), inputOutput(s.edgePos), inputOutput(s.edgeNormal), inputOutput(s.edgeExists)};
        if (!runtime.run(edgeKernels[axis], buffers, edgeThreads(g, axis))) return std::nullopt;
    }
    if (!placeVertices(runtime, g, s)) return std::nullopt;
    return meshFromQEFResults(runtime, g, s, start, "[GpuDC] (grid)");
}

std::optional<ExtrudedMesh> meshLeaf(const OpenCLRuntime& runtime, const SDFDataPacker::PackedLeaf& leaf,
                                     const DCGridParams& g) {
    const ProfileClock::time_point start = ProfileClock::now();
    auto sampled = sampleLeafGrid(runtime, leaf, g);
    if (!sampled) return std::nullopt;
    GridStages s(g, std::move(*sampled));
    const std::vector<DCGridParams> grid{g};
    const std::vector<GpuLeafBlock> params{leaf.params};
    const std::vector<std::byte> vertices = leafVertexBuffer(leaf);
    static constexpr const char* edgeKernels[] = {"edge_detect_x", "edge_detect_y", "edge_detect_z"};
    for (int axis = 0; axis < 3; ++axis) {
        const GpuBuffer buffers[] = {input(grid),
                                     input(params),
                                     input(vertices),
                                     input(s.values),
                                     inputOutput(s.edgePos),
                                     inputOutput(s.edgeNormal),
                                     inputOutput(s.edgeExists)};
        if (!runtime.run(edgeKernels[axis], buffers, edgeThreads(g, axis))) return std::nullopt;
    }
    if (!placeVertices(runtime, g, s)) return std::nullopt;
    return meshFromQEFResults(runtime, g, s, start, "[GpuDC]");
}

std::optional<ExtrudedMesh> meshTree(const OpenCLRuntime& runtime, const PackedCSG& tree, const DCGridParams& g) {
    const ProfileClock::time_point start = ProfileClock::now();
    auto sampled = sampleTreeGrid(runtime, tree, g);
    if (!sampled) return std::nullopt;
    GridStages s(g, std::move(*sampled));
    const std::vector<DCGridParams> grid{g};
    const auto nodeCount = static_cast<std::uint32_t>(tree.nodes.size());
    static constexpr const char* edgeKernels[] = {"edge_detect_x_csg", "edge_detect_y_csg", "edge_detect_z_csg"};
    for (int axis = 0; axis < 3; ++axis) {
        const GpuBuffer buffers[] = {input(grid),
                                     input(tree.leafParams),
                                     input(tree.vertices),
                                     input(tree.vertexOffsets),
                                     input(tree.nodes),
                                     value(nodeCount),
                                     input(s.values),
                                     inputOutput(s.edgePos),
                                     inputOutput(s.edgeNormal),
                                     inputOutput(s.edgeExists)};
        if (!runtime.run(edgeKernels[axis], buffers, edgeThreads(g, axis))) return std::nullopt;
    }
    if (!placeVertices(runtime, g, s)) return std::nullopt;
    return meshFromQEFResults(runtime, g, s, start, "[GpuDC-CSG]");
}

std::vector<std::uint32_t> canonicalTriangleOrder(const std::vector<std::uint32_t>& indices) {
    if (indices.size() < 6) return indices;
    std::vector<std::array<std::uint32_t, 3>> triangles;
    triangles.reserve(indices.size() / 3);
    for (std::size_t i = 0; i + 3 <= indices.size(); i += 3)
        triangles.push_back({indices[i], indices[i + 1], indices[i + 2]});
    std::stable_sort(triangles.begin(), triangles.end());
    std::vector<std::uint32_t> sorted;
    sorted.reserve(3 * triangles.size());
    for (const auto& t : triangles) sorted.insert(sorted.end(), t.begin(), t.end());
    return sorted;
}

}  // namespace brenmoor::GpuLeafMeshing
