#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include <Eigen/Core>

#include "Design/Meshing/AdaptiveBooleanRoot.hpp"
#include "Design/Meshing/ExtrudedMesh.hpp"
#include "Design/Meshing/RectilinearGridAxes.hpp"
#include "Platform/LargeBuffers.hpp"

namespace brenmoor {

class SDFEvaluable;

// Dual contouring on the processor and the clean-up of its output.
namespace DualContouring {

// Cell counts (not point counts) of a grid over a box of the given extent:
// ceil(extent / cellSize) per axis, at least 1, scaled down together when
// their product exceeds maxCells³ so the aspect ratio is kept. A cell size
// that is zero, negative or NaN lets the budget decide.
std::array<int, 3> computeGridDims(const Eigen::Vector3f& extent, float cellSize, int maxCells);

// The cell counts of `computeGridDims` for a grid over a solid, raised on
// every axis where the spacing would leave fewer than two samples across
// the solid's extent (a thin plate otherwise falls between two samples and
// meshes to nothing); the other axes are then coarsened together so that the
// count stays within maxCells³. Thin axes that alone exceed the budget keep
// the counts of `computeGridDims`.
std::array<int, 3> solidGridDims(const Eigen::Vector3f& solidExtent, const Eigen::Vector3f& gridExtent, float cellSize,
                                 int maxCells);

// A uniform grid over exactly [min, max]: the cell counts of
// `computeGridDims`, each axis's spacing stretched so its cells fill the box.
RectilinearGridAxes makeUniformAxes(const Eigen::Vector3f& min, const Eigen::Vector3f& max, float cellSize,
                                    int maxCells);

// The largest spacing of the uniform grid that meshes this field: its
// bounding box padded by two cells on every side, under the cell budget, with
// the counts of `solidGridDims`.
float effectiveCellSize(const SDFEvaluable& sdf, float cellSize, int maxCells);

// The uniform grid that meshes this field: its bounding box padded by two
// cells on every side, under the cell budget, with the counts of
// `solidGridDims`, moved by `shift` of a cell along every axis (the padding
// keeps the surface off the border for a shift under one cell). Nothing for
// a field without solid (an inverted box) or whose box is not finite (a
// singular transform; logged as a warning).
std::optional<RectilinearGridAxes> uniformGridAxes(const SDFEvaluable& sdf, float cellSize, int maxCells,
                                                   float shift = 0);

// Sampled field values, one per grid point. The buffer is not cleared
// before the samples are written, so the workers that sample it are the
// first to touch its pages.
using GridValues = LargeBuffers::Buffer<float>;

// The field at every grid point in the grid's flat order (x fastest),
// evaluated eight points at a time with the z-slices spread over the workers;
// samples on faces that two operands share are decided as below.
GridValues sampleGridValues(const SDFEvaluable& sdf, const RectilinearGridAxes& axes);

// Samples within a thousandth of the smallest spacing of zero, where faces of
// two operands may coincide (a flush cutter), take the side the field shows a
// little way off along the axes; values sampled elsewhere (on a device) need
// it as much as sampleGridValues' own.
void resolveCoincidentFaceTies(std::span<float> values, const RectilinearGridAxes& axes, const SDFEvaluable& sdf);

// Dual contouring of sampled grid values (inside is ≤ 0): one vertex per
// group of edge-connected inside corners of every cell that holds surface,
// placed by its QEF from the crossings and field gradients of the cell's
// sign-changing edges, and two triangles around every sign-changing edge,
// counter-clockwise seen from outside. Vertices come in flat cell order and
// triangles by x-, y-, then z-edges in flat order, the same for any number of
// threads. No normals. A value list of the wrong size gives an empty mesh.
ExtrudedMesh extractMeshFromGridSamples(const SDFEvaluable& sdf, const RectilinearGridAxes& axes,
                                        std::span<const float> values);

// The axis with extra coordinates inside the chosen intervals (interval i
// runs from axis[i] to axis[i+1]), each split into max(2, k + 1) equal parts;
// the result stays strictly increasing.
std::vector<float> refinedAxis(const std::vector<float>& axis, const std::set<int>& splits,
                               int subdivisionsPerInterval);

// Whether the root node combines fields: one of the nine boolean nodes or an
// offset. Only the root is looked at, so a boolean under a transform is not.
bool isBooleanCombinator(const SDFEvaluable& sdf);

// Whether a blend or an offset is reached from the root through sharp
// booleans alone (a transform hides what lies beneath it).
bool containsAdvancedBooleanFeature(const SDFEvaluable& sdf);

// Whether somewhere in the tree, through nodes of every kind, a sharp
// difference or intersection has an operand holding a blend or offset: its
// seam needs the field's exact gradients rather than a grid's.
bool shouldPreferExactGradientBooleanMeshing(const SDFEvaluable& sdf);

// The root as a sharp difference or intersection over an operand holding a
// blend or offset; nothing for any other root (a transform is not unwrapped).
std::optional<AdaptiveBooleanRoot> adaptiveBooleanRoot(const SDFEvaluable& sdf);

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
// Returns the input unchanged when nothing is removed (moved through when
// passed as a temporary).
ExtrudedMesh cleanStrayGeometry(ExtrudedMesh mesh);

// The mesh without the pieces a repair split off that enclose less than
// `largest` either way (a shell wound outwards, or a void's wound inwards).
// Where the solid or a hole narrows below a cell (a star's tips, a drafted
// hole closing at its apex), the grid pinches it at a vertex or joins a
// lone sample to it by a triangle of no area; the repair gives each side of
// the pinch a copy of the vertex and drops that triangle, leaving the part
// beyond as a piece that no field has: the field joins it to the rest.
// `pieceBefore[v]` names a vertex of v's piece before the repair, for the
// vertices it kept (the copies it added come after them); of the pieces
// that were one then, the one enclosing the most stays. Unchanged (moved
// through) when nothing is dropped.
ExtrudedMesh withoutSplitOffPiecesUnder(ExtrudedMesh mesh, double largest, std::span<const std::uint32_t> pieceBefore);

// Every vertex's piece as the package writes the mesh (each position once),
// named by the smallest vertex at one of its positions: `firstAtPosition`
// gives each vertex the first vertex at its position.
std::vector<std::uint32_t> piecesByPosition(const ExtrudedMesh& mesh, std::span<const std::uint32_t> firstAtPosition);

// The pieces of a mesh joined by shared vertex indices (no welding), largest
// first; equal sizes keep their order of discovery.
std::vector<MeshComponent> connectedComponents(const ExtrudedMesh& mesh);

// Every vertex's normalised sum of the (area-weighted) face normals around
// it; (0, 1, 0) where the sum vanishes or is not finite.
std::vector<Eigen::Vector3f> computeSmoothNormals(const std::vector<Eigen::Vector3f>& vertices,
                                                  const std::vector<std::uint32_t>& indices);

// Every vertex's field gradient direction, or its smooth normal where the
// gradient vanishes. For a field whose root combines fields (a boolean or
// offset node), a gradient more than 60 degrees off the smooth normal is
// distrusted too: on a sharp crease it points into one operand only.
std::vector<Eigen::Vector3f> computeGradientNormals(const std::vector<Eigen::Vector3f>& vertices,
                                                    const std::vector<std::uint32_t>& indices, const SDFEvaluable& sdf);

// The normals of `computeGradientNormals` from the field gradients already
// known at the vertices (one per vertex); `guarded` when the field's root
// combines fields.
std::vector<Eigen::Vector3f> gradientNormals(const std::vector<Eigen::Vector3f>& vertices,
                                             const std::vector<std::uint32_t>& indices,
                                             const std::vector<Eigen::Vector3f>& gradients, bool guarded);

// The triangles none of whose two corners share a position (0 and -0 are the
// same, NaN is never), in their order.
std::vector<std::uint32_t> droppingPositionDegenerateTriangles(std::vector<std::uint32_t> indices,
                                                               const std::vector<Eigen::Vector3f>& vertices);

// Below this many items the loops below run in order on the calling thread,
// where spreading costs more than it saves.
inline constexpr std::size_t concurrentThreshold = 2048;

// The same for loops whose items cost a few nanoseconds (tallies, offsets,
// fills, welds, unions): on a small mesh, waking the workers for each of
// them costs more than all of them on one thread.
inline constexpr std::size_t cheapConcurrentThreshold = 16384;

// Whether a loop over `count` items goes to the worker pool: from
// `threshold` items on, unless the calling thread is the only worker of its
// pool (a mesh job on one thread), where handing out runs and locked
// instructions would buy nothing.
bool spreadsOverThreads(std::size_t count, std::size_t threshold = concurrentThreshold);

// Runs body(0) ... body(count - 1): on the worker pool where
// `spreadsOverThreads`, else in order on the calling thread.
void concurrentForEachIndex(std::size_t count, const std::function<void(std::size_t)>& body);

// The length of the runs `concurrentForEachRun` hands out by default.
inline constexpr std::size_t concurrentRunLength = 256;

// The same loop handed out as runs: body(begin, end) for [0, 256), [256,
// 512), ... up to count, whichever thread runs them, so work batched within
// a run is batched alike on one thread and on many. Loops whose items cost a
// few nanoseconds take longer runs, so that handing them out costs less
// than the work, and `cheapConcurrentThreshold`.
void concurrentForEachRun(std::size_t count, const std::function<void(std::size_t, std::size_t)>& body,
                          std::size_t runLength = concurrentRunLength, std::size_t threshold = concurrentThreshold);

// Sets data[i] = value(i) for every i below count, in long runs on the
// worker pool: a fresh buffer's pages are then first touched (and cleared
// by the kernel) on every thread instead of the calling one. A buffer on
// huge pages is filled a huge page to a run: threads that touch one fresh
// huge page at once each clear a page of their own, all but one in vain,
// which made filling two megabytes on eight threads ten times slower than
// on one.
template <class T, class Value>
void concurrentFill(T* data, std::size_t count, Value value) {
    const std::size_t itemsPerRun = LargeBuffers::onWholeHugePages(count * sizeof(T))
                                        ? LargeBuffers::hugePageBytes / sizeof(T)
                                        : std::size_t{1} << 16;
    concurrentForEachRun(
        count,
        [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) data[i] = value(i);
        },
        itemsPerRun, cheapConcurrentThreshold);
}

// Has the worker pool fault in the pages of [data, data + bytes) for
// writing, each by an atomic write that keeps its byte: a list that must be
// value-initialised on the calling thread (a mesh's `std::vector`) then
// finds its pages present instead of taking every first-touch fault there.
// Only a write does that on every machine: on a virtual machine with shadow
// page tables a page the kernel populated in advance still faults on its
// first write.
void concurrentPrefault(void* data, std::size_t bytes);

// The same for a block on huge pages, one huge page to a run (as
// `concurrentFill` does): for a loop whose runs are shorter than a huge page.
void concurrentPrefaultHugePages(void* data, std::size_t bytes);

// Replaces data[0 … count−1] by the sums of the entries before each (the
// first becomes 0) and returns the sum of all: each run's total on the
// pool, the runs' starts in order, then each run again on the pool. Same
// result on any number of threads.
template <class T>
T concurrentExclusiveScan(T* data, std::size_t count) {
    constexpr std::size_t itemsPerRun = std::size_t{1} << 16;
    const std::size_t runs = (count + itemsPerRun - 1) / itemsPerRun;
    std::vector<T> starts(runs + 1, T{});
    concurrentForEachRun(
        count,
        [&](std::size_t begin, std::size_t end) {
            T sum{};
            for (std::size_t i = begin; i < end; ++i) sum += data[i];
            starts[begin / itemsPerRun + 1] = sum;
        },
        itemsPerRun, cheapConcurrentThreshold);
    for (std::size_t r = 0; r < runs; ++r) starts[r + 1] += starts[r];
    concurrentForEachRun(
        count,
        [&](std::size_t begin, std::size_t end) {
            T sum = starts[begin / itemsPerRun];
            for (std::size_t i = begin; i < end; ++i) sum += std::exchange(data[i], sum);
        },
        itemsPerRun, cheapConcurrentThreshold);
    return starts[runs];
}

// The items i < count for which keep(i) holds, gathered in order on the
// pool: resize(total) is called once with the number kept, then place(i, n)
// for the n-th kept item (from 0). Returns the number kept.
template <class Keep, class Resize, class Place>
std::size_t concurrentGather(std::size_t count, Keep keep, Resize resize, Place place) {
    constexpr std::size_t itemsPerRun = std::size_t{1} << 14;
    const std::size_t runs = (count + itemsPerRun - 1) / itemsPerRun;
    std::vector<std::size_t> starts(runs + 1, 0);
    concurrentForEachRun(
        count,
        [&](std::size_t begin, std::size_t end) {
            std::size_t kept = 0;
            for (std::size_t i = begin; i < end; ++i) kept += keep(i) ? 1 : 0;
            starts[begin / itemsPerRun + 1] = kept;
        },
        itemsPerRun, cheapConcurrentThreshold);
    for (std::size_t r = 0; r < runs; ++r) starts[r + 1] += starts[r];
    resize(starts[runs]);
    concurrentForEachRun(
        count,
        [&](std::size_t begin, std::size_t end) {
            std::size_t slot = starts[begin / itemsPerRun];
            for (std::size_t i = begin; i < end; ++i) {
                if (keep(i)) place(i, slot++);
            }
        },
        itemsPerRun, cheapConcurrentThreshold);
    return starts[runs];
}

// Whether test(i) holds for some i < count, asked on the pool.
template <class Test>
bool concurrentAny(std::size_t count, Test test) {
    std::atomic<bool> found{false};
    concurrentForEachRun(
        count,
        [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end && !found.load(std::memory_order_relaxed); ++i) {
                if (test(i)) found.store(true, std::memory_order_relaxed);
            }
        },
        std::size_t{1} << 14, cheapConcurrentThreshold);
    return found.load();
}

}  // namespace DualContouring

}  // namespace brenmoor
