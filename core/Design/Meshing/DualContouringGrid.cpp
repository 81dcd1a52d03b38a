// Grid sampling and dual-contouring extraction on the processor.
//
// The extraction keeps no dense per-edge or per-cell buffers: the inside
// flags of the grid points are packed into bit rows (one row per (y, z),
// x along the bits), from which the sign-changing edges and the cells that
// hold surface follow word by word. Only those edges and cells get records,
// stored in flat order, and a record is found again by counting the set
// bits before it. Memory therefore follows the surface, not the grid, while
// the vertices and triangles come out in the grid's flat order. Large
// buffers ask for huge pages: on fine grids first touching fresh memory
// otherwise costs as much as the sampling.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "Design/Fields/SDFEvaluable.hpp"
#include "Design/Meshing/CellPatchDecomposition.hpp"
#include "Design/Meshing/DualContouring.hpp"
#include "Design/Meshing/GridCellSolver.hpp"
#include "Platform/LargeBuffers.hpp"
#include "Utilities/Check.hpp"
#include "Utilities/WorkerPool.hpp"

namespace brenmoor::DualContouring {

namespace {

using Index = std::int64_t;

// One bit per grid position along x, one row per (y, z) pair. Once filled,
// the set bits are numbered in flat order (`startNumbering`, then
// `numberRows` for blocks of rows), so the records kept for them in that
// order are found in constant time. A table's words and numbers live in
// blocks the extraction holds for all its tables: each table of a fine grid
// is just under a huge page, and on small pages the first touch of each of
// them costs more than the pass that fills it. The words start unwritten:
// the pass that marks a table writes every word of it, so its pages are
// first touched by the workers of that pass, not cleared before.
class BitRows {
public:
    // `words` has room for `wordCount(length, rowCount)` words.
    BitRows(Index length, Index rowCount, std::uint64_t* words)
        : wordsPerRow_(wordsPerRowOf(length)), words_(words, static_cast<std::size_t>(wordsPerRow_ * rowCount)) {}

    static Index wordCount(Index length, Index rowCount) { return wordsPerRowOf(length) * rowCount; }

    Index wordsPerRow() const { return wordsPerRow_; }
    std::uint64_t* row(Index r) { return &words_[static_cast<std::size_t>(r * wordsPerRow_)]; }
    const std::uint64_t* row(Index r) const { return &words_[static_cast<std::size_t>(r * wordsPerRow_)]; }

    bool test(Index r, Index x) const { return ((row(r)[x >> 6] >> (x & 63)) & 1) != 0; }

    // Set bits in the rows [first, last).
    Index countInRows(Index first, Index last) const {
        Index count = 0;
        for (Index w = first * wordsPerRow_; w < last * wordsPerRow_; ++w) {
            count += std::popcount(words_[static_cast<std::size_t>(w)]);
        }
        return count;
    }

    // Numbers the `total` set bits in `before`, which has room for one
    // more number than the table has words; `numberRows` then fills it
    // block by block.
    void startNumbering(Index total, std::uint32_t* before) {
        const std::size_t count = words_.size();
        // Even with every bit set the numbers fit 32 bits on any grid the
        // cell budget allows, so they cannot wrap.
        BRENMOOR_CHECK(
            count <= std::numeric_limits<std::uint32_t>::max() / 64, "dual contouring: too many grid features");
        before_ = std::span<std::uint32_t>(before, count + 1);
        before_[count] = static_cast<std::uint32_t>(total);
    }

    // Numbers the set bits of the rows [first, last), `start` being the
    // number of set bits before them.
    void numberRows(Index first, Index last, Index start) {
        auto next = static_cast<std::uint32_t>(start);
        for (Index w = first * wordsPerRow_; w < last * wordsPerRow_; ++w) {
            before_[static_cast<std::size_t>(w)] = next;
            next += static_cast<std::uint32_t>(std::popcount(words_[static_cast<std::size_t>(w)]));
        }
    }
    Index setBitCount() const { return before_.back(); }

    // The number of set bits before position x of row r in flat order
    // (x may be one past the row's last word).
    Index setBitsBefore(Index r, Index x) const {
        const Index word = r * wordsPerRow_ + (x >> 6);
        const Index partial = (x & 63) == 0 ? 0
                                            : std::popcount(words_[static_cast<std::size_t>(word)] &
                                                            ((std::uint64_t{1} << (x & 63)) - 1));
        return before_[static_cast<std::size_t>(word)] + partial;
    }

    // Set bits of row r at positions lo ≤ x < hi (needs no numbering).
    Index countInRow(Index r, Index lo, Index hi) const {
        const std::uint64_t* words = row(r);
        Index count = 0;
        for (Index x = lo; x < hi;) {
            const Index span = std::min<Index>(hi - x, 64 - (x & 63));
            const std::uint64_t bits = words[x >> 6] >> (x & 63);
            count += std::popcount(span == 64 ? bits : bits & ((std::uint64_t{1} << span) - 1));
            x += span;
        }
        return count;
    }

    template <class Visit>
    void forEachSetBit(Index r, Visit visit) const {
        const std::uint64_t* words = row(r);
        for (Index w = 0; w < wordsPerRow_; ++w) {
            for (std::uint64_t bits = words[w]; bits != 0; bits &= bits - 1) {
                visit(w * 64 + std::countr_zero(bits));
            }
        }
    }

private:
    static Index wordsPerRowOf(Index length) { return (length + 63) / 64; }

    Index wordsPerRow_;
    std::span<std::uint64_t> words_;
    // Set bits in the words before each word.
    std::span<std::uint32_t> before_;
};

// Word w of a row shifted down by one position, taking the next word's first bit.
std::uint64_t nextPositionBits(const std::uint64_t* row, Index w, Index wordsPerRow) {
    return (row[w] >> 1) | (w + 1 < wordsPerRow ? row[w + 1] << 63 : 0);
}

// Keeps the bits of positions below `length` in word w.
std::uint64_t maskBelow(std::uint64_t word, Index w, Index length) {
    const Index first = w * 64;
    if (length >= first + 64) return word;
    if (length <= first) return 0;
    return word & ((std::uint64_t{1} << (length - first)) - 1);
}

// A whole grid's values, x fastest.
struct DenseGridValues {
    std::span<const float> values;
    Index nx, ny;
    float operator()(Index x, Index y, Index z) const {
        return values[static_cast<std::size_t>(x + nx * (y + ny * z))];
    }
};

class GridExtraction {
public:
    GridExtraction(const SDFEvaluable& sdf, const RectilinearGridAxes& axes, std::span<const float> values)
        : values_(values), nx_(axes.nx()), ny_(axes.ny()), nz_(axes.nz()), solver_(sdf, axes, {values, nx_, ny_}),
          bitWords_(LargeBuffers::makeUncleared<std::uint64_t>(static_cast<std::size_t>(
              4 * BitRows::wordCount(nx_, pointRows()) + BitRows::wordCount(nx_, cellRows())))),
          inside_(nx_, pointRows(), tableWords(0)), edges_{BitRows(nx_, pointRows(), tableWords(1)),
                                                           BitRows(nx_, pointRows(), tableWords(2)),
                                                           BitRows(nx_, pointRows(), tableWords(3))},
          surfaceCells_(nx_, cellRows(), tableWords(4)) {}

    // Parallel passes, each waiting for the one before: inside flags and
    // then sign-changing edges and surface cells over the z-slices; what each
    // row will emit, crossings, vertices and triangles over runs of rows.
    // A slice through a flat face holds most of the surface, so the passes
    // whose work follows the surface are handed out by rows, not by slices.
    ExtrudedMesh run() {
        markInsidePoints();
        classifySlices();
        countRowOutputs();
        allocateRecords();
        computeCrossings();
        ExtrudedMesh mesh;
        mesh.vertices = placeVertices();
        mesh.indices = emitQuads();
        return mesh;
    }

private:
    // The words of the inside flags (0), of each axis's edges (1 to 3) and
    // of the surface cells (4).
    std::uint64_t* tableWords(Index table) {
        return bitWords_.data() + static_cast<std::size_t>(table * BitRows::wordCount(nx_, pointRows()));
    }

    Index pointRow(Index y, Index z) const { return y + ny_ * z; }
    Index cellRow(Index y, Index z) const { return y + (ny_ - 1) * z; }
    Index pointIndex(Index x, Index y, Index z) const { return x + nx_ * pointRow(y, z); }
    Index pointRows() const { return ny_ * nz_; }
    Index cellRows() const { return (ny_ - 1) * (nz_ - 1); }
    Index edgeRows() const { return 3 * pointRows(); }

    // Rows are handed out in runs of this many; a run's rows go in order, so
    // what they emit needs only the run's start.
    static constexpr Index rowsPerRun = 16;
    static Index runCount(Index rows) { return (rows + rowsPerRun - 1) / rowsPerRun; }

    // The rows [first, last) of a run of the `rows`.
    static std::pair<Index, Index> rowsOfRun(Index rows, std::size_t run) {
        const Index first = static_cast<Index>(run) * rowsPerRun;
        return {first, std::min(rows, first + rowsPerRun)};
    }

    // The runs [first, last) of a job of `runsPerJob` runs out of `runs`.
    static std::pair<std::size_t, std::size_t> runsOfJob(std::size_t runs, std::size_t runsPerJob, std::size_t job) {
        return {job * runsPerJob, std::min(runs, (job + 1) * runsPerJob)};
    }
    static std::size_t jobCount(std::size_t runs, std::size_t runsPerJob) {
        return (runs + runsPerJob - 1) / runsPerJob;
    }

    // body(run, first, last) for the rows [first, last) of every run of the
    // `rows`, on the pool, in jobs of `runsPerJob` runs. Where a run's work
    // is a few microseconds, handing out each run by itself (two shared
    // counters per item) costs more than the run does.
    template <class Body>
    static void forEachRunOfRows(Index rows, std::size_t runsPerJob, Body body) {
        const auto runs = static_cast<std::size_t>(runCount(rows));
        parallelFor(jobCount(runs, runsPerJob), [&](std::size_t job) {
            const auto [begin, end] = runsOfJob(runs, runsPerJob, job);
            for (std::size_t run = begin; run < end; ++run) {
                const auto [first, last] = rowsOfRun(rows, run);
                body(run, first, last);
            }
        });
    }

    // Runs per job of the passes whose runs cost a few microseconds: few
    // enough that a slice through a flat face still spreads over the threads.
    static constexpr std::size_t cheapRunsPerJob = 8;

    void markInsidePoints() {
        parallelFor(static_cast<std::size_t>(nz_), [&](std::size_t zi) {
            const auto z = static_cast<Index>(zi);
            for (Index y = 0; y < ny_; ++y) {
                const float* samples = &values_[static_cast<std::size_t>(pointIndex(0, y, z))];
                std::uint64_t* words = inside_.row(pointRow(y, z));
                for (Index w = 0; w < inside_.wordsPerRow(); ++w) words[w] = insideBits(samples, w * 64);
            }
        });
    }

    // The inside flags of the (up to) 64 samples from x on, in one word.
    std::uint64_t insideBits(const float* samples, Index x) const {
        const Index end = std::min(nx_, x + 64);
        std::uint64_t word = 0;
        for (; x + 8 <= end; x += 8) {
            const auto bits = static_cast<std::uint64_t>((Float8::load(samples + x) <= Float8(0)).bits());
            word |= bits << (x & 63);
        }
        for (; x < end; ++x) word |= static_cast<std::uint64_t>(samples[x] <= 0) << (x & 63);
        return word;
    }

    // Per plane z: the sign-changing edges starting in it (an edge crosses
    // where exactly one end is inside) and the surface cells between it and
    // the next plane, and how many of each the slice holds.
    void classifySlices() {
        sliceBits_.assign(static_cast<std::size_t>(nz_ + 1), {});
        parallelFor(static_cast<std::size_t>(nz_), [&](std::size_t zi) {
            const auto z = static_cast<Index>(zi);
            markCrossingEdges(z);
            if (z + 1 < nz_) markSurfaceCells(z);
            for (std::size_t table = 0; table < 4; ++table) {
                const auto [first, last] = sliceRows(table, z);
                sliceBits_[zi][table] = bitTable(table).countInRows(first, last);
            }
        });
    }

    // The sign-changing edges of each axis, then the surface cells.
    BitRows& bitTable(std::size_t table) { return table < 3 ? edges_[table] : surfaceCells_; }

    Index rowsOf(std::size_t table) const { return table < 3 ? pointRows() : cellRows(); }

    // The rows of a table that slice z holds (no cells on the last plane).
    std::pair<Index, Index> sliceRows(std::size_t table, Index z) const {
        if (table < 3) return {z * ny_, (z + 1) * ny_};
        return z + 1 < nz_ ? std::pair{cellRow(0, z), cellRow(0, z + 1)} : std::pair{cellRows(), cellRows()};
    }

    // Numbers the set bits of every table: the slices' counts become their
    // starts here, then each slice numbers its words on the pool, all
    // tables in one pass. The numbers and the surface cells' records share
    // one block.
    void numberSetBits() {
        std::array<Index, 4> total{};
        for (std::array<Index, 4>& slice : sliceBits_) {
            for (std::size_t table = 0; table < 4; ++table) total[table] += std::exchange(slice[table], total[table]);
        }
        std::array<std::size_t, 5> start{};
        for (std::size_t table = 0; table < 4; ++table) {
            start[table + 1] = start[table] + static_cast<std::size_t>(BitRows::wordCount(nx_, rowsOf(table))) + 1;
        }
        numbers_ =
            LargeBuffers::makeUncleared<std::uint32_t>(start[4] + cellWords * static_cast<std::size_t>(total[3]));
        for (std::size_t table = 0; table < 4; ++table) {
            bitTable(table).startNumbering(total[table], numbers_.data() + start[table]);
        }
        cells_ = numbers_.data() + start[4];
        parallelFor(static_cast<std::size_t>(nz_), [&](std::size_t zi) {
            for (std::size_t table = 0; table < 4; ++table) {
                const auto [first, last] = sliceRows(table, static_cast<Index>(zi));
                bitTable(table).numberRows(first, last, sliceBits_[zi][table]);
            }
        });
    }

    // How many vertices each run of cell rows and how many triangle indices
    // each run of edge rows will give, in one pass on the pool (the runs of
    // cell rows, then those of edge rows). Edge rows are the point rows of
    // the x-edges, then of the y-edges, then of the z-edges: the order the
    // triangles come in.
    void countRowOutputs() {
        const auto cellRuns = static_cast<std::size_t>(runCount(cellRows()));
        const auto edgeRuns = static_cast<std::size_t>(runCount(edgeRows()));
        runVertices_ = LargeBuffers::makeUncleared<std::uint32_t>(cellRuns + 1);
        runIndices_ = LargeBuffers::makeUncleared<std::uint32_t>(edgeRuns + 1);
        const std::size_t cellJobs = jobCount(cellRuns, cheapRunsPerJob);
        parallelFor(cellJobs + jobCount(edgeRuns, cheapRunsPerJob), [&](std::size_t job) {
            if (job < cellJobs) {
                const auto [begin, end] = runsOfJob(cellRuns, cheapRunsPerJob, job);
                for (std::size_t run = begin; run < end; ++run) runVertices_[run] = runVertexCount(run);
            } else {
                const auto [begin, end] = runsOfJob(edgeRuns, cheapRunsPerJob, job - cellJobs);
                for (std::size_t run = begin; run < end; ++run) runIndices_[run] = runIndexCount(run);
            }
        });
    }

    std::uint32_t runVertexCount(std::size_t run) const {
        const auto& patches = CellPatchDecomposition::table();
        const auto [first, last] = rowsOfRun(cellRows(), run);
        std::uint32_t vertices = 0;
        for (Index r = first; r < last; ++r) {
            const Index y = r % (ny_ - 1), z = r / (ny_ - 1);
            surfaceCells_.forEachSetBit(r, [&](Index x) { vertices += patches[insideMask(x, y, z)].patchCount; });
        }
        return vertices;
    }

    std::uint32_t runIndexCount(std::size_t run) const {
        const auto [first, last] = rowsOfRun(edgeRows(), run);
        Index quads = 0;
        for (Index item = first; item < last; ++item) {
            const auto axis = static_cast<int>(item / pointRows());
            const Index r = item % pointRows();
            const auto [lo, hi] = quadColumns(axis);
            if (quadRow(axis, r % ny_, r / ny_)) quads += edges_[axis].countInRow(r, lo, hi);
        }
        return static_cast<std::uint32_t>(6 * quads);
    }

    void markCrossingEdges(Index z) {
        const Index words = inside_.wordsPerRow();
        for (Index y = 0; y < ny_; ++y) {
            const Index r = pointRow(y, z);
            const std::uint64_t* here = inside_.row(r);
            for (Index w = 0; w < words; ++w) {
                edges_[0].row(r)[w] = maskBelow(here[w] ^ nextPositionBits(here, w, words), w, nx_ - 1);
                // Rows on the grid's last plane start no edge of that axis.
                edges_[1].row(r)[w] = y + 1 < ny_ ? here[w] ^ inside_.row(pointRow(y + 1, z))[w] : 0;
                edges_[2].row(r)[w] = z + 1 < nz_ ? here[w] ^ inside_.row(pointRow(y, z + 1))[w] : 0;
            }
        }
    }

    // Cells whose corners are neither all inside nor all outside.
    void markSurfaceCells(Index z) {
        const Index words = inside_.wordsPerRow();
        for (Index y = 0; y + 1 < ny_; ++y) {
            const std::uint64_t* corners[4] = {inside_.row(pointRow(y, z)), inside_.row(pointRow(y + 1, z)),
                                               inside_.row(pointRow(y, z + 1)), inside_.row(pointRow(y + 1, z + 1))};
            std::uint64_t* out = surfaceCells_.row(cellRow(y, z));
            for (Index w = 0; w < words; ++w) {
                std::uint64_t allInside = ~std::uint64_t{0}, anyInside = 0;
                for (const std::uint64_t* corner : corners) {
                    allInside &= corner[w] & nextPositionBits(corner, w, words);
                    anyInside |= corner[w] | nextPositionBits(corner, w, words);
                }
                out[w] = maskBelow(anyInside & ~allInside, w, nx_ - 1);
            }
        }
    }

    // Numbers the set bits, turns the rows' counts into their starts and
    // sizes the record arrays.
    void allocateRecords() {
        numberSetBits();
        Index crossingEdges = 0;
        for (int axis = 0; axis < 3; ++axis) {
            crossingStart_[axis] = static_cast<std::size_t>(crossingEdges);
            crossingEdges += edges_[axis].setBitCount();
        }
        crossings_ = LargeBuffers::makeUncleared<EdgeCrossing>(static_cast<std::size_t>(crossingEdges));
        // Every crossing edge gives at most six indices and every surface cell
        // at most four vertices; the cell budget keeps both far below 2³², so
        // the running sums cannot wrap. Refined grids could in principle not.
        constexpr auto limit = static_cast<Index>(std::numeric_limits<std::uint32_t>::max());
        BRENMOOR_CHECK(6 * crossingEdges <= limit, "dual contouring: more triangles than 32-bit offsets can count");
        BRENMOOR_CHECK(
            4 * surfaceCells_.setBitCount() <= limit, "dual contouring: more vertices than 32-bit indices can address");
        // Index triangles run x-edges, then y-edges, then z-edges.
        runIndices_.back() = concurrentExclusiveScan(runIndices_.data(), runIndices_.size() - 1);
        runVertices_.back() = concurrentExclusiveScan(runVertices_.data(), runVertices_.size() - 1);
    }

    // Crossing records of every axis in flat edge order.
    void computeCrossings() {
        forEachRunOfRows(pointRows(), 1, [&](std::size_t, Index first, Index last) {
            for (Index r = first; r < last; ++r) {
                const Index y = r % ny_, z = r / ny_;
                for (int axis = 0; axis < 3; ++axis) {
                    auto slot = crossingStart_[axis] + static_cast<std::size_t>(edges_[axis].setBitsBefore(r, 0));
                    edges_[axis].forEachSetBit(
                        r, [&](Index x) { crossings_[slot++] = solver_.crossing(axis, x, y, z); });
                }
            }
        });
    }

    const EdgeCrossing& crossingAt(int axis, Index x, Index y, Index z) const {
        const Index slot = edges_[axis].setBitsBefore(pointRow(y, z), x);
        return crossings_[crossingStart_[axis] + static_cast<std::size_t>(slot)];
    }

    std::uint8_t insideMask(Index x, Index y, Index z) const {
        std::uint8_t mask = 0;
        for (int corner = 0; corner < 8; ++corner) {
            const Index r = pointRow(y + ((corner >> 1) & 1), z + ((corner >> 2) & 1));
            mask = static_cast<std::uint8_t>(mask | (inside_.test(r, x + (corner & 1)) << corner));
        }
        return mask;
    }

    // One vertex per patch of each surface cell, numbered in flat cell order.
    std::vector<Eigen::Vector3f> placeVertices() {
        const auto count = static_cast<std::size_t>(runVertices_.back());
        // Room for the copies the crease resolution appends, so they do not
        // move the whole list into fresh memory; room never written is never
        // touched.
        std::vector<Eigen::Vector3f> vertices;
        LargeBuffers::reserve(vertices, count + count / 8);
        vertices.resize(count);
        forEachRunOfRows(cellRows(), 1, [&](std::size_t run, Index first, Index last) {
            std::uint32_t next = runVertices_[run];
            for (Index r = first; r < last; ++r) placeRowVertices(r, next, vertices);
        });
        return vertices;
    }

    // The vertices of the surface cells of cell row r, numbered from `next` on.
    void placeRowVertices(Index r, std::uint32_t& next, std::vector<Eigen::Vector3f>& vertices) {
        const auto& patches = CellPatchDecomposition::table();
        const Index y = r % (ny_ - 1), z = r / (ny_ - 1);
        auto slot = static_cast<std::size_t>(surfaceCells_.setBitsBefore(r, 0));
        const auto crossingOf = [&](int axis, Index ex, Index ey, Index ez) -> const EdgeCrossing& {
            return crossingAt(axis, ex, ey, ez);
        };
        surfaceCells_.forEachSetBit(r, [&](Index x) {
            std::uint32_t* cell = &cells_[cellWords * slot++];
            const std::uint8_t mask = insideMask(x, y, z);
            cell[0] = next;
            cell[1] = mask;
            solver_.placeCellVertices(x, y, z, mask, crossingOf, &vertices[next]);
            next += patches[mask].patchCount;
        });
    }

    // The range of start positions along x whose edges of this axis have all
    // four cells inside the grid.
    std::pair<Index, Index> quadColumns(int axis) const {
        return axis == 0 ? std::pair{0, nx_ - 1} : std::pair{1, nx_ - 1};
    }

    bool quadRow(int axis, Index y, Index z) const {
        const bool yInside = axis == 1 ? y + 1 < ny_ : (y >= 1 && y + 1 < ny_);
        const bool zInside = axis == 2 ? z + 1 < nz_ : (z >= 1 && z + 1 < nz_);
        return yInside && zInside;
    }

    // The vertex of the patch of cell (x, y, z) that holds its corner `corner`.
    std::uint32_t patchVertex(Index x, Index y, Index z, int corner) const {
        const Index slot = surfaceCells_.setBitsBefore(cellRow(y, z), x);
        const std::uint32_t* cell = &cells_[cellWords * static_cast<std::size_t>(slot)];
        return patchVertexOf(cell[0], static_cast<std::uint8_t>(cell[1]), corner);
    }

    // Two triangles per crossing edge, x-edges then y-edges then z-edges,
    // each in flat order; rows fill their own stretch of the index array.
    std::vector<std::uint32_t> emitQuads() const {
        // The list is zeroed when sized; its pages are faulted in on the pool first.
        std::vector<std::uint32_t> indices;
        LargeBuffers::reserve(indices, runIndices_.back());
        concurrentPrefault(indices.data(), indices.capacity() * sizeof(std::uint32_t));
        indices.resize(runIndices_.back());
        forEachRunOfRows(edgeRows(), cheapRunsPerJob, [&](std::size_t run, Index first, Index last) {
            std::uint32_t* out = indices.data() + runIndices_[run];
            for (Index item = first; item < last; ++item) out = emitRowQuads(item, out);
        });
        return indices;
    }

    // The triangles of the crossing edges of edge row `item` (axis, then
    // point row), written from `out` on; returns where they end.
    std::uint32_t* emitRowQuads(Index item, std::uint32_t* out) const {
        const auto axis = static_cast<int>(item / pointRows());
        const Index r = item % pointRows(), y = r % ny_, z = r / ny_;
        const auto [lo, hi] = quadColumns(axis);
        const auto cellVertex = [&](Index cx, Index cy, Index cz, int corner) {
            return patchVertex(cx, cy, cz, corner);
        };
        if (quadRow(axis, y, z)) {
            edges_[axis].forEachSetBit(r, [&](Index x) {
                if (x < lo || x >= hi) return;
                const bool startInside = inside_.test(pointRow(y, z), x);
                out = writeEdgeQuad(axis, x, y, z, startInside, cellVertex, out);
            });
        }
        return out;
    }

    std::span<const float> values_;
    const Index nx_, ny_, nz_;
    GridCellSolver<DenseGridValues> solver_;
    // The words of every bit table, in one block.
    LargeBuffers::Buffer<std::uint64_t> bitWords_;
    BitRows inside_;
    // Sign-changing edges of each axis, by their start point.
    std::array<BitRows, 3> edges_;
    BitRows surfaceCells_;
    // Records are written whole by the passes that fill them: the crossings
    // of every axis in one block, x-edges first.
    LargeBuffers::Buffer<EdgeCrossing> crossings_;
    std::array<std::size_t, 3> crossingStart_{};
    // Set bits of each table in each z-slice; once numbered, the set bits
    // before the slice.
    std::vector<std::array<Index, 4>> sliceBits_;
    // The numbers of the set bits of the edge and surface-cell tables, then
    // a record of `cellWords` words per surface cell (`cells_`): the cell's
    // first vertex and its inside mask, written when its vertices are placed.
    LargeBuffers::Buffer<std::uint32_t> numbers_;
    static constexpr std::size_t cellWords = 2;
    std::uint32_t* cells_ = nullptr;
    // First vertex of each run of cell rows and first triangle index of
    // each run of edge rows (one more entry each: the total).
    LargeBuffers::Buffer<std::uint32_t> runVertices_;
    LargeBuffers::Buffer<std::uint32_t> runIndices_;
};

}  // namespace

// Samples about zero where faces of two operands may coincide are decided
// by `CoincidentFaceTie`.
void resolveCoincidentFaceTies(std::span<float> values, const RectilinearGridAxes& axes, const SDFEvaluable& sdf) {
    const CoincidentFaceTie tie(axes, sdf);
    const DenseGridValues at{values, axes.nx(), axes.ny()};
    const Index nx = axes.nx(), ny = axes.ny(), nz = axes.nz();
    std::vector<std::vector<std::pair<std::size_t, float>>> decided(static_cast<std::size_t>(nz));
    parallelFor(static_cast<std::size_t>(nz), [&](std::size_t zi) {
        const auto z = static_cast<Index>(zi);
        const auto decide = [&](Index x, Index y) {
            if (const auto value = tie.decided(at, x, y, z)) {
                decided[zi].push_back({static_cast<std::size_t>(x + nx * (y + ny * z)), *value});
            }
        };
        for (Index y = 0; y < ny; ++y) {
            const float* row = &values[static_cast<std::size_t>(nx * (y + ny * z))];
            Index x = 0;
            // Nearly everywhere no sample of eight is near zero: they are
            // passed over with one comparison.
            for (; x + 8 <= nx; x += 8) {
                if (!(abs(Float8::load(row + x)) <= Float8(tie.tolerance())).any()) continue;
                for (Index k = x; k < x + 8; ++k) decide(k, y);
            }
            for (; x < nx; ++x) decide(x, y);
        }
    });
    for (const auto& slice : decided) {
        for (const auto& [i, value] : slice) values[i] = value;
    }
}

GridValues sampleGridValues(const SDFEvaluable& sdf, const RectilinearGridAxes& axes) {
    const Index nx = axes.nx(), ny = axes.ny();
    // Every value is written below, each slice by the worker that samples it.
    auto values = LargeBuffers::makeUncleared<float>(static_cast<std::size_t>(axes.vertexCount()));
    if (values.empty()) return values;
    // Slices are shorter than a huge page.
    concurrentPrefaultHugePages(values.data(), values.size() * sizeof(float));
    parallelFor(static_cast<std::size_t>(axes.nz()), [&](std::size_t z) {
        const float pz = axes.zs[z];
        for (Index y = 0; y < ny; ++y) {
            const float py = axes.ys[static_cast<std::size_t>(y)];
            float* row = &values[static_cast<std::size_t>(nx * (y + ny * static_cast<Index>(z)))];
            Index x = 0;
            for (; x + 8 <= nx; x += 8) {
                sdf.evaluate8(Float8::load(&axes.xs[static_cast<std::size_t>(x)]), Float8(py), Float8(pz))
                    .store(row + x);
            }
            for (; x < nx; ++x) row[x] = sdf.evaluate({axes.xs[static_cast<std::size_t>(x)], py, pz});
        }
    });
    resolveCoincidentFaceTies(values, axes, sdf);
    return values;
}

ExtrudedMesh extractMeshFromGridSamples(const SDFEvaluable& sdf, const RectilinearGridAxes& axes,
                                        std::span<const float> values) {
    if (axes.nx() < 2 || axes.ny() < 2 || axes.nz() < 2 || static_cast<Index>(values.size()) != axes.vertexCount()) {
        return {};
    }
    return GridExtraction(sdf, axes, values).run();
}

}  // namespace brenmoor::DualContouring
