#include "Design/Meshing/NearGapRefinement.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <set>
#include <string>

#include "Design/Fields/Float8.hpp"
#include "Design/Fields/SDFEvaluable.hpp"
#include "Design/Meshing/DualContouring.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/WorkerPool.hpp"

namespace brenmoor {

namespace DualContouring {

namespace {

using Marks = std::array<std::set<int>, 3>;

// An edge whose samples agree but whose nearer sample lies close to the
// surface: a wall or slot thinner than the edge may hide between them, which
// the field at the midpoint tells. Edges run along one axis, so an edge's
// length is its interval's (the square root of its square, as the distance
// between its ends) and its midpoint differs from its first sample only on
// that axis.
struct ProbedEdge {
    float nearValue;  // the first sample, whose sign the midpoint must differ from
    float length;
    std::int32_t i, j;
    int axis;
};

bool worthProbing(float va, float vb, float length) {
    if ((va <= 0) == (vb > 0)) return false;
    return std::min(std::abs(va), std::abs(vb)) < 0.6f * length;
}

// A cheap first look at an edge of the given spacing, wide enough never to
// pass over an edge that `worthProbing` takes.
// Without branches, so a row's edges are looked at as a vector.
inline unsigned char mayHideGap(float va, float vb, float spacing) {
    return static_cast<unsigned char>(((va <= 0) != (vb > 0)) &
                                      (std::min(std::abs(va), std::abs(vb)) < 0.6001f * spacing));
}

// The midpoint clearly on the other side.
bool hidesGap(const ProbedEdge& edge, float vm) {
    if (std::abs(vm) <= 0.0001f * edge.length) return false;
    return (edge.nearValue <= 0) != (vm <= 0);
}

// Per interval of one axis: its spacing, its length as an edge, its midpoint.
struct AxisIntervals {
    std::vector<float> spacing, length, middle;

    explicit AxisIntervals(const std::vector<float>& coordinates) {
        const std::size_t n = coordinates.size() > 0 ? coordinates.size() - 1 : 0;
        spacing.assign(n + 1, 0);
        length.assign(n + 1, 0);
        middle.assign(n + 1, 0);
        for (std::size_t i = 0; i < n; ++i) {
            spacing[i] = coordinates[i + 1] - coordinates[i];
            length[i] = std::sqrt(spacing[i] * spacing[i]);
            middle[i] = (coordinates[i] + coordinates[i + 1]) * 0.5f;
        }
    }
};

void markRange(std::set<int>& set, std::int64_t first, std::int64_t last, std::int64_t intervalCount) {
    for (std::int64_t i = std::max<std::int64_t>(first, 0); i <= std::min(last, intervalCount - 1); ++i) {
        set.insert(static_cast<int>(i));
    }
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

// The marks of the edges starting on z slice k: an edge's own interval on
// its axis and, on the other two, the intervals either side of its line. The
// midpoints are evaluated eight at a time.
Marks probeSlice(const SDFEvaluable& sdf, const RectilinearGridAxes& axes, const AxisIntervals& xIntervals,
                 const AxisIntervals& yIntervals, const AxisIntervals& zIntervals, const std::vector<float>& values,
                 std::int64_t k) {
    const std::int64_t nx = axes.nx(), ny = axes.ny(), nz = axes.nz();
    const auto kk = static_cast<std::size_t>(k);
    Marks marks;
    auto& [xMarks, yMarks, zMarks] = marks;
    const auto mark = [&](const ProbedEdge& edge) {
        const std::int64_t i = edge.i, j = edge.j;
        markRange(xMarks, edge.axis == 0 ? i : i - 1, i, nx - 1);
        markRange(yMarks, edge.axis == 1 ? j : j - 1, j, ny - 1);
        markRange(zMarks, edge.axis == 2 ? k : k - 1, k, nz - 1);
    };
    // The midpoints gather in plain arrays (unused lanes repeat the first)
    // and go into the lanes with one load each.
    std::array<ProbedEdge, 8> batch{};
    alignas(32) float mxs[8], mys[8], mzs[8], vms[8];
    int pending = 0;
    const auto flush = [&] {
        for (int lane = pending; lane < 8; ++lane) {
            mxs[lane] = mxs[0];
            mys[lane] = mys[0];
            mzs[lane] = mzs[0];
        }
        sdf.evaluate8(Float8::load(mxs), Float8::load(mys), Float8::load(mzs)).store(vms);
        for (int lane = 0; lane < pending; ++lane) {
            if (hidesGap(batch[static_cast<std::size_t>(lane)], vms[lane])) mark(batch[static_cast<std::size_t>(lane)]);
        }
        pending = 0;
    };
    const auto consider = [&](float va, float vb, float length, float mx, float my, float mz, std::int64_t i,
                              std::int64_t j, int axis) {
        if (!worthProbing(va, vb, length)) return;
        mxs[pending] = mx;
        mys[pending] = my;
        mzs[pending] = mz;
        batch[static_cast<std::size_t>(pending++)] =
            ProbedEdge{va, length, static_cast<std::int32_t>(i), static_cast<std::int32_t>(j), axis};
        if (pending == 8) flush();
    };
    // Most samples lie far from the surface: rows are scanned with the cheap
    // look first, and only its hits are probed.
    const float z = axes.zs[kk];
    const float zSpacing = k < nz - 1 ? zIntervals.spacing[kk] : 0;
    // Bit 0: the x edge from the sample is worth probing; bit 1: the y edge;
    // bit 2: the z edge.
    std::vector<unsigned char> lookStore(static_cast<std::size_t>(nx), 0);
    // Plain pointers: a store through the byte array may alias anything, so
    // the loops must not read the vectors' own pointers after it.
    unsigned char* const looks = lookStore.data();
    const float* const xSpacing = xIntervals.spacing.data();
    for (std::int64_t j = 0; j < ny; ++j) {
        const auto jj = static_cast<std::size_t>(j);
        const float y = axes.ys[jj];
        const float* const row = &values[static_cast<std::size_t>(j * nx + k * nx * ny)];
        const float* const above = j < ny - 1 ? row + nx : nullptr;
        const float* const next = k < nz - 1 ? row + nx * ny : nullptr;
        const float ySpacing = above ? yIntervals.spacing[jj] : 0;
        for (std::int64_t i = 0; i + 1 < nx; ++i) looks[i] = mayHideGap(row[i], row[i + 1], xSpacing[i]);
        looks[nx - 1] = 0;
        if (above != nullptr) {
            for (std::int64_t i = 0; i < nx; ++i) looks[i] |= mayHideGap(row[i], above[i], ySpacing) << 1;
        }
        if (next != nullptr) {
            for (std::int64_t i = 0; i < nx; ++i) looks[i] |= mayHideGap(row[i], next[i], zSpacing) << 2;
        }
        for (std::int64_t i = 0; i < nx; ++i) {
            const unsigned char look = looks[i];
            if (look == 0) continue;
            const auto ii = static_cast<std::size_t>(i);
            const float v = row[i], x = axes.xs[ii];
            if (look & 1) consider(v, row[i + 1], xIntervals.length[ii], xIntervals.middle[ii], y, z, i, j, 0);
            if (look & 2) consider(v, above[i], yIntervals.length[jj], x, yIntervals.middle[jj], z, i, j, 1);
            if (look & 4) consider(v, next[i], zIntervals.length[kk], x, y, zIntervals.middle[kk], i, j, 2);
        }
    }
    if (pending > 0) flush();
    return marks;
}

}  // namespace

std::optional<RectilinearGridAxes> nearGapRefinedAxes(const SDFEvaluable& sdf, const RectilinearGridAxes& axes,
                                                      const std::vector<float>& values, int subdivisionsPerInterval,
                                                      int expansionRadius, std::int64_t cellBudget) {
    const std::int64_t nx = axes.nx(), ny = axes.ny(), nz = axes.nz();
    if (nx < 3 || ny < 3 || nz < 3) return std::nullopt;
    if (static_cast<std::int64_t>(values.size()) != axes.vertexCount()) return std::nullopt;

    const AxisIntervals xIntervals(axes.xs), yIntervals(axes.ys), zIntervals(axes.zs);
    std::vector<Marks> sliceMarks(static_cast<std::size_t>(nz));
    parallelFor(sliceMarks.size(), [&](std::size_t k) {
        sliceMarks[k] = probeSlice(sdf, axes, xIntervals, yIntervals, zIntervals, values, static_cast<std::int64_t>(k));
    });
    // Merged in slice order on this thread.
    Marks splits;
    for (const Marks& marks : sliceMarks) {
        for (std::size_t axis = 0; axis < 3; ++axis) splits[axis].insert(marks[axis].begin(), marks[axis].end());
    }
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
    return std::nullopt;
}

}  // namespace DualContouring

}  // namespace brenmoor
