#include "Design/Meshing/NearGapRefinement.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "Design/Fields/Float8.hpp"
#include "Design/Fields/SDFEvaluable.hpp"
#include "Design/Meshing/CellPatchDecomposition.hpp"
#include "Design/Meshing/DualContouring.hpp"
#include "Platform/LargeBuffers.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/WorkerPool.hpp"

namespace brenmoor {

namespace DualContouring {

namespace {

// The intervals of each axis an edge hiding a gap marked for splitting.
// Probe tasks mark into the same flags (a set union, so the result does not
// depend on their order); a flag is read before it is written so that
// intervals many tasks mark stay shared in the caches.
class IntervalMarks {
public:
    IntervalMarks(std::int64_t nx, std::int64_t ny, std::int64_t nz)
        : flags_{Flags(static_cast<std::size_t>(nx - 1)), Flags(static_cast<std::size_t>(ny - 1)),
                 Flags(static_cast<std::size_t>(nz - 1))} {}

    // Intervals first up to last of the axis, those that exist.
    void mark(int axis, std::int64_t first, std::int64_t last) {
        Flags& flags = flags_[static_cast<std::size_t>(axis)];
        const auto count = static_cast<std::int64_t>(flags.size());
        for (std::int64_t i = std::max<std::int64_t>(first, 0); i <= std::min(last, count - 1); ++i) {
            std::atomic<std::uint8_t>& flag = flags[static_cast<std::size_t>(i)];
            if (flag.load(std::memory_order_relaxed) == 0) flag.store(1, std::memory_order_relaxed);
        }
    }

    std::set<int> marked(int axis) const {
        const Flags& flags = flags_[static_cast<std::size_t>(axis)];
        std::set<int> result;
        for (std::size_t i = 0; i < flags.size(); ++i) {
            if (flags[i].load(std::memory_order_relaxed) != 0) result.insert(result.end(), static_cast<int>(i));
        }
        return result;
    }

private:
    using Flags = std::vector<std::atomic<std::uint8_t>>;
    std::array<Flags, 3> flags_;
};

// An edge whose samples agree but whose nearer sample lies close to the
// surface: a wall or slot thinner than the edge may hide between them, which
// the field at the midpoint tells. Edges run along one axis, so an edge's
// length is its interval's (the square root of its square, as the distance
// between its ends) and its midpoint differs from its first sample only on
// that axis.
struct ProbedEdge {
    std::int32_t i, j;
    int axis;
};

bool worthProbing(float va, float vb, float length) {
    if ((va <= 0) == (vb > 0)) return false;
    return std::min(std::abs(va), std::abs(vb)) < 0.6f * length;
}

// The lanes (as bits) whose midpoint lies clearly on the other side from
// the edge's first sample, or clearly off the surface both samples lie on: a
// wall exactly as thick as the interval, its faces on grid planes, leaves
// the samples on its faces with nothing to tell where its other faces
// cross the grid. A NaN midpoint counts as outside.
int hidesGap(Float8 firstValue, Float8 secondValue, Float8 length, Float8 vm) {
    const Float8 zero(0.0f);
    const Float8 onFace = Float8(0.0001f) * length;
    const int onSurface = (abs(vm) <= onFace).bits();
    const int bothOnSurface = (abs(firstValue) <= onFace).bits() & (abs(secondValue) <= onFace).bits();
    return ~onSurface & (((firstValue <= zero).bits() ^ (vm <= zero).bits()) | bothOnSurface);
}

// Per interval of one axis: its length as an edge, its midpoint.
struct AxisIntervals {
    std::vector<float> length, middle;

    explicit AxisIntervals(const std::vector<float>& coordinates) {
        const std::size_t n = coordinates.size() > 0 ? coordinates.size() - 1 : 0;
        length.assign(n + 1, 0);
        middle.assign(n + 1, 0);
        for (std::size_t i = 0; i < n; ++i) {
            const float spacing = coordinates[i + 1] - coordinates[i];
            length[i] = std::sqrt(spacing * spacing);
            middle[i] = (coordinates[i] + coordinates[i + 1]) * 0.5f;
        }
    }

    // The longest interval as an edge (NaN is passed over).
    float longest() const {
        float result = 0;
        for (const float l : length) result = std::max(result, l);
        return result;
    }
};

// Two bits per sample, packed by grid row (x fastest): whether it lies
// outside (its value above 0) and whether it lies near the surface (its
// magnitude below 0.6 of the longest interval of the grid, with room for the
// rounding of an edge's length). An edge `worthProbing` takes joins samples
// on the same side of which at least one is near, so the bits find every
// such edge of a row a word at a time; most rows have few.
//
// Every row is packed in one pass over the threads before the probe: rows
// packed by the first probe task that needed them kept tasks waiting on
// rows another task was packing, and a pass of long runs of rows reads the
// grid in order. A row's outside words are followed by its near words, in
// one block, so that it starts on huge pages.
class RowBits {
public:
    RowBits(std::span<const float> values, const RectilinearGridAxes& axes, float longestInterval)
        : nx_(axes.nx()), ny_(axes.ny()), words_((static_cast<std::size_t>(nx_) + 63) / 64),
          threshold_(0.6001f * longestInterval),
          // Left unset here: a row's words are cleared by the thread packing it.
          bits_(LargeBuffers::makeUncleared<std::uint64_t>(static_cast<std::size_t>(ny_ * axes.nz()) * 2 * words_)) {
        constexpr std::size_t rowsPerRun = 64;
        concurrentForEachRun(
            static_cast<std::size_t>(ny_ * axes.nz()),
            [&](std::size_t begin, std::size_t end) {
                for (std::size_t row = begin; row < end; ++row)
                    pack(&values[row * static_cast<std::size_t>(nx_)], &bits_[row * 2 * words_]);
            },
            rowsPerRun);
    }

    std::size_t words() const { return words_; }
    const std::uint64_t* outside(std::int64_t j, std::int64_t k) const { return &bits_[offset(j, k)]; }
    const std::uint64_t* near(std::int64_t j, std::int64_t k) const { return &bits_[offset(j, k) + words_]; }

private:
    std::size_t offset(std::int64_t j, std::int64_t k) const {
        return static_cast<std::size_t>(j + k * ny_) * 2 * words_;
    }

    // Eight samples to a comparison; the row's tail one by one. A NaN sets
    // neither bit (`worthProbing` never takes it).
    void pack(const float* row, std::uint64_t* bits) const {
        std::uint64_t* const outside = bits;
        std::uint64_t* const near = bits + words_;
        std::fill_n(bits, 2 * words_, std::uint64_t{0});
        const float threshold = threshold_;
        const Float8 zero(0.0f), limit(threshold);
        std::int64_t i = 0;
        for (; i + 8 <= nx_; i += 8) {
            const Float8 v = Float8::load(row + i);
            const auto shift = static_cast<unsigned>(i % 64);
            outside[i / 64] |= static_cast<std::uint64_t>((v > zero).bits()) << shift;
            near[i / 64] |= static_cast<std::uint64_t>((abs(v) < limit).bits()) << shift;
        }
        for (; i < nx_; ++i) {
            const std::uint64_t bit = std::uint64_t{1} << (i % 64);
            if (row[i] > 0) outside[i / 64] |= bit;
            if (std::abs(row[i]) < threshold) near[i / 64] |= bit;
        }
    }

    std::int64_t nx_, ny_;
    std::size_t words_;
    float threshold_;
    LargeBuffers::Buffer<std::uint64_t> bits_;
};

// For one word of a row, the samples whose edge may be worth probing: along
// x (to the next sample of the row; `lastX` clears the row's last sample),
// along y (to the row above) and along z (to the same row of the next
// slice). The rows above and next are null where the grid ends.
struct EdgeCandidates {
    std::uint64_t x = 0, y = 0, z = 0;
};

EdgeCandidates edgeCandidates(const RowBits& bits, const std::uint64_t* outside, const std::uint64_t* near,
                              const std::uint64_t* outsideAbove, const std::uint64_t* nearAbove,
                              const std::uint64_t* outsideNext, const std::uint64_t* nearNext, std::size_t w,
                              std::uint64_t lastX) {
    EdgeCandidates c;
    const bool more = w + 1 < bits.words();
    const std::uint64_t outsideRight = (outside[w] >> 1) | (more ? outside[w + 1] << 63 : 0);
    const std::uint64_t nearRight = (near[w] >> 1) | (more ? near[w + 1] << 63 : 0);
    c.x = (near[w] | nearRight) & ~(outside[w] ^ outsideRight) & lastX;
    if (nearAbove != nullptr) c.y = (near[w] | nearAbove[w]) & ~(outside[w] ^ outsideAbove[w]);
    if (nearNext != nullptr) c.z = (near[w] | nearNext[w]) & ~(outside[w] ^ outsideNext[w]);
    return c;
}

std::set<int> expanded(const std::set<int>& set, int count, int radius) {
    if (radius < 1) return set;
    std::set<int> grown;
    for (const int m : set) {
        for (int d = -radius; d <= radius; ++d) {
            if (m + d >= 0 && m + d < count) grown.insert(m + d);
        }
    }
    return grown;
}

// Edges worth probing, gathered with their midpoints before the field is
// asked: the midpoints then go into the lanes eight at a time straight from
// their lists (a last partial eight repeats the first), and only an
// evaluation that finds a gap is looked at edge by edge.
class MidpointBatch {
public:
    bool full() const { return count_ == capacity; }

    void add(float mx, float my, float mz, float firstValue, float secondValue, float length, ProbedEdge edge) {
        put(count_++, mx, my, mz, firstValue, secondValue, length, edge);
    }

    // Hands every gathered edge whose midpoint hides a gap to `mark`, in the
    // order gathered, and empties the batch.
    template <class Mark>
    void flush(const SDFEvaluable& sdf, Mark&& mark) {
        const int padded = (count_ + 7) / 8 * 8;
        for (int n = count_; n < padded; ++n) {
            put(n, xs_[0], ys_[0], zs_[0], firstValues_[0], secondValues_[0], lengths_[0], edges_[0]);
        }
        for (int first = 0; first < padded; first += 8) {
            const Float8 vm =
                sdf.evaluate8(Float8::load(xs_ + first), Float8::load(ys_ + first), Float8::load(zs_ + first));
            const int lanes = std::min(8, count_ - first);
            int gaps = hidesGap(Float8::load(firstValues_ + first), Float8::load(secondValues_ + first),
                                Float8::load(lengths_ + first), vm) &
                       ((1 << lanes) - 1);
            for (; gaps != 0; gaps &= gaps - 1) {
                mark(edges_[static_cast<std::size_t>(first + std::countr_zero(static_cast<unsigned>(gaps)))]);
            }
        }
        count_ = 0;
    }

private:
    static constexpr int capacity = 256;

    void put(int n, float mx, float my, float mz, float firstValue, float secondValue, float length, ProbedEdge edge) {
        xs_[n] = mx;
        ys_[n] = my;
        zs_[n] = mz;
        firstValues_[n] = firstValue;
        secondValues_[n] = secondValue;
        lengths_[n] = length;
        edges_[static_cast<std::size_t>(n)] = edge;
    }

    alignas(32) float xs_[capacity], ys_[capacity], zs_[capacity], firstValues_[capacity],
        secondValues_[capacity], lengths_[capacity];
    std::array<ProbedEdge, capacity> edges_;
    int count_ = 0;
};

// The rows of a slice one task of the probe takes. The edges worth probing
// gather near the surface, often in a few slices (a face lying along a grid
// plane): a slice in a few tasks spreads them over the threads, while
// smaller tasks cost more in handing out and partial evaluations than they
// gain.
constexpr std::int64_t rowsPerTask = 32;

// Marks the edges starting on rows firstRow up to lastRow (excluded) of z
// slice k that hide a gap: an edge's own interval on its axis and, on the
// other two, the intervals either side of its line. The midpoints are
// evaluated eight at a time.
void probeRows(const SDFEvaluable& sdf, const RectilinearGridAxes& axes, const AxisIntervals& xIntervals,
               const AxisIntervals& yIntervals, const AxisIntervals& zIntervals, std::span<const float> values,
               const RowBits& bits, IntervalMarks& marks, std::int64_t k, std::int64_t firstRow, std::int64_t lastRow) {
    const std::int64_t nx = axes.nx(), ny = axes.ny(), nz = axes.nz();
    const auto kk = static_cast<std::size_t>(k);
    const auto mark = [&](const ProbedEdge& edge) {
        const std::int64_t i = edge.i, j = edge.j;
        marks.mark(0, edge.axis == 0 ? i : i - 1, i);
        marks.mark(1, edge.axis == 1 ? j : j - 1, j);
        marks.mark(2, edge.axis == 2 ? k : k - 1, k);
    };
    MidpointBatch batch;
    const auto consider = [&](float va, float vb, float length, float mx, float my, float mz, std::int64_t i,
                              std::int64_t j, int axis) {
        if (!worthProbing(va, vb, length)) return;
        batch.add(
            mx, my, mz, va, vb, length, ProbedEdge{static_cast<std::int32_t>(i), static_cast<std::int32_t>(j), axis});
        if (batch.full()) batch.flush(sdf, mark);
    };
    // Only the candidates the row bits give are looked at, sample by sample
    // and edge by edge in the grid's order.
    const float z = axes.zs[kk];
    const std::size_t words = bits.words();
    for (std::int64_t j = firstRow; j < lastRow; ++j) {
        const auto jj = static_cast<std::size_t>(j);
        const float y = axes.ys[jj];
        const float* const row = &values[static_cast<std::size_t>(j * nx + k * nx * ny)];
        const float* const above = j < ny - 1 ? row + nx : nullptr;
        const float* const next = k < nz - 1 ? row + nx * ny : nullptr;
        const std::uint64_t* const outsideAbove = above ? bits.outside(j + 1, k) : nullptr;
        const std::uint64_t* const nearAbove = above ? bits.near(j + 1, k) : nullptr;
        const std::uint64_t* const outsideNext = next ? bits.outside(j, k + 1) : nullptr;
        const std::uint64_t* const nearNext = next ? bits.near(j, k + 1) : nullptr;
        for (std::size_t w = 0; w < words; ++w) {
            const std::int64_t first = static_cast<std::int64_t>(w) * 64;
            const std::int64_t lastXBits = std::clamp<std::int64_t>(nx - 1 - first, 0, 64);
            const std::uint64_t lastX = lastXBits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << lastXBits) - 1;
            const EdgeCandidates c = edgeCandidates(
                bits, bits.outside(j, k), bits.near(j, k), outsideAbove, nearAbove, outsideNext, nearNext, w, lastX);
            for (std::uint64_t any = c.x | c.y | c.z; any != 0; any &= any - 1) {
                const int bit = std::countr_zero(any);
                const std::uint64_t mask = std::uint64_t{1} << bit;
                const std::int64_t i = first + bit;
                const auto ii = static_cast<std::size_t>(i);
                const float v = row[i], x = axes.xs[ii];
                if (c.x & mask) consider(v, row[i + 1], xIntervals.length[ii], xIntervals.middle[ii], y, z, i, j, 0);
                if (c.y & mask) consider(v, above[i], yIntervals.length[jj], x, yIntervals.middle[jj], z, i, j, 1);
                if (c.z & mask) consider(v, next[i], zIntervals.length[kk], x, y, zIntervals.middle[kk], i, j, 2);
            }
        }
    }
    batch.flush(sdf, mark);
}

// The cells of one row whose samples are neither all inside nor all outside,
// as bits of the word `w` (cell i from sample i to sample i + 1 along x).
std::uint64_t mixedCells(const RowBits& bits, std::array<const std::uint64_t*, 4> rows, std::size_t w,
                         std::uint64_t lastX) {
    const bool more = w + 1 < bits.words();
    std::uint64_t any = 0, all = ~std::uint64_t{0};
    for (const std::uint64_t* row : rows) {
        const std::uint64_t right = (row[w] >> 1) | (more ? row[w + 1] << 63 : 0);
        any |= row[w] | right;
        all &= row[w] & right;
    }
    return any & ~all & lastX;
}

// Corner c of a cell (x + 2y + 4z) as offsets along the three axes.
Eigen::Vector3i cornerOffset(int c) { return {c & 1, (c >> 1) & 1, (c >> 2) & 1}; }

// Whether the solid passes between inside corners of a cell that share no
// cube edge: dual contouring gives each group of corners joined along edges
// a surface of its own, so a wall or rod thinner than the cell's diagonal
// that leaves such corners inside comes out in pieces, though the field
// joins it at the middle of the two corners.
bool joinsSplitCorners(const SDFEvaluable& sdf, const RectilinearGridAxes& axes, std::int64_t i, std::int64_t j,
                       std::int64_t k, std::uint8_t insideMask) {
    const CellPatchDecomposition::CellPatches patches = CellPatchDecomposition::table()[insideMask];
    if (patches.patchCount < 2) return false;
    const auto patchOf = [&](int c) { return (patches.packedCorner >> (2 * c)) & 3; };
    const auto corner = [&](int c) {
        const Eigen::Vector3i o = cornerOffset(c);
        return Eigen::Vector3f(axes.xs[static_cast<std::size_t>(i + o.x())],
                               axes.ys[static_cast<std::size_t>(j + o.y())],
                               axes.zs[static_cast<std::size_t>(k + o.z())]);
    };
    for (int c = 0; c < 8; ++c) {
        if ((insideMask >> c & 1) == 0) continue;
        for (int d = c + 1; d < 8; ++d) {
            if ((insideMask >> d & 1) == 0 || patchOf(c) == patchOf(d)) continue;
            if (sdf.evaluate((corner(c) + corner(d)) * 0.5f) <= 0) return true;
        }
    }
    return false;
}

// Marks the cells starting on rows firstRow up to lastRow (excluded) of z
// slice k whose inside corners the grid splits but the field joins: such a
// cell cannot hold the wall it cuts, so its intervals are split on every
// axis.
void probeSplitCells(const SDFEvaluable& sdf, const RectilinearGridAxes& axes, std::span<const float> values,
                     const RowBits& bits, IntervalMarks& marks, std::int64_t k, std::int64_t firstRow,
                     std::int64_t lastRow) {
    const std::int64_t nx = axes.nx(), ny = axes.ny(), nz = axes.nz();
    if (k >= nz - 1) return;
    const auto at = [&](std::int64_t i, std::int64_t j, std::int64_t kk) {
        return values[static_cast<std::size_t>(i + nx * (j + ny * kk))];
    };
    for (std::int64_t j = firstRow; j < std::min(lastRow, ny - 1); ++j) {
        const std::array<const std::uint64_t*, 4> rows{
            bits.outside(j, k), bits.outside(j + 1, k), bits.outside(j, k + 1), bits.outside(j + 1, k + 1)};
        for (std::size_t w = 0; w < bits.words(); ++w) {
            const std::int64_t first = static_cast<std::int64_t>(w) * 64;
            const std::int64_t lastXBits = std::clamp<std::int64_t>(nx - 1 - first, 0, 64);
            const std::uint64_t lastX = lastXBits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << lastXBits) - 1;
            for (std::uint64_t mixed = mixedCells(bits, rows, w, lastX); mixed != 0; mixed &= mixed - 1) {
                const std::int64_t i = first + std::countr_zero(mixed);
                std::uint8_t insideMask = 0;
                for (int c = 0; c < 8; ++c) {
                    const Eigen::Vector3i o = cornerOffset(c);
                    if (at(i + o.x(), j + o.y(), k + o.z()) <= 0) insideMask |= static_cast<std::uint8_t>(1 << c);
                }
                if (!joinsSplitCorners(sdf, axes, i, j, k, insideMask)) continue;
                marks.mark(0, i, i);
                marks.mark(1, j, j);
                marks.mark(2, k, k);
            }
        }
    }
}

}  // namespace

std::optional<RectilinearGridAxes> nearGapRefinedAxes(const SDFEvaluable& sdf, const RectilinearGridAxes& axes,
                                                      std::span<const float> values, int subdivisionsPerInterval,
                                                      int expansionRadius, std::int64_t cellBudget,
                                                      bool* beyondBudget) {
    const std::int64_t nx = axes.nx(), ny = axes.ny(), nz = axes.nz();
    if (nx < 3 || ny < 3 || nz < 3) return std::nullopt;
    if (static_cast<std::int64_t>(values.size()) != axes.vertexCount()) return std::nullopt;

    const AxisIntervals xIntervals(axes.xs), yIntervals(axes.ys), zIntervals(axes.zs);
    RowBits bits(values, axes, std::max({xIntervals.longest(), yIntervals.longest(), zIntervals.longest()}));
    const std::int64_t tasksPerSlice = (ny + rowsPerTask - 1) / rowsPerTask;
    IntervalMarks marks(nx, ny, nz);
    parallelFor(static_cast<std::size_t>(nz * tasksPerSlice), [&](std::size_t task) {
        const auto k = static_cast<std::int64_t>(task) / tasksPerSlice;
        const std::int64_t firstRow = static_cast<std::int64_t>(task) % tasksPerSlice * rowsPerTask;
        const std::int64_t lastRow = std::min(firstRow + rowsPerTask, ny);
        probeRows(sdf, axes, xIntervals, yIntervals, zIntervals, values, bits, marks, k, firstRow, lastRow);
        probeSplitCells(sdf, axes, values, bits, marks, k, firstRow, lastRow);
    });
    const std::array<std::set<int>, 3> splits{marks.marked(0), marks.marked(1), marks.marked(2)};
    if (splits[0].empty() && splits[1].empty() && splits[2].empty()) return std::nullopt;

    const std::set<int> xSplit = expanded(splits[0], static_cast<int>(nx - 1), expansionRadius);
    const std::set<int> ySplit = expanded(splits[1], static_cast<int>(ny - 1), expansionRadius);
    const std::set<int> zSplit = expanded(splits[2], static_cast<int>(nz - 1), expansionRadius);
    // The finest subdivision that fits the budget.
    for (int s = subdivisionsPerInterval; s >= 1; --s) {
        RectilinearGridAxes refined{
            refinedAxis(axes.xs, xSplit, s), refinedAxis(axes.ys, ySplit, s), refinedAxis(axes.zs, zSplit, s)};
        if (refined.vertexCount() <= axes.vertexCount()) return std::nullopt;
        if (refined.cellCount() <= cellBudget) return refined;
    }
    AppLogger::debug(AppLogCategory::mesh, "[DC] Near-gap refinement skipped: refined grid exceeds the quality cell "
                                           "budget (" +
                                               std::to_string(cellBudget) +
                                               " cells) \u2014 raise mesh quality to capture sub-cell features");
    if (beyondBudget) *beyondBudget = true;
    return std::nullopt;
}

}  // namespace DualContouring

}  // namespace brenmoor
