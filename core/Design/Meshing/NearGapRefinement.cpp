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
// the field at the midpoint tells.
struct ProbedEdge {
    float nearValue;  // the first sample, whose sign the midpoint must differ from
    float length;
    float mx, my, mz;  // the midpoint
    std::int64_t i, j;
    int axis;
};

std::optional<ProbedEdge> edgeToProbe(float va, float vb, const Eigen::Vector3f& pa, const Eigen::Vector3f& pb,
                                      std::int64_t i, std::int64_t j, int axis) {
    if ((va <= 0) == (vb > 0)) return std::nullopt;
    const Eigen::Vector3f d = pb - pa;
    const float len = std::sqrt((d.x() * d.x() + d.y() * d.y()) + d.z() * d.z());
    if (std::min(std::abs(va), std::abs(vb)) >= 0.6f * len) return std::nullopt;
    return ProbedEdge{
        va, len, (pa.x() + pb.x()) * 0.5f, (pa.y() + pb.y()) * 0.5f, (pa.z() + pb.z()) * 0.5f, i, j, axis};
}

// A cheap first look at an edge of the given spacing, wide enough never to
// pass over an edge that `edgeToProbe` takes.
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
Marks probeSlice(const SDFEvaluable& sdf, const RectilinearGridAxes& axes, const std::vector<float>& values,
                 std::int64_t k) {
    const std::int64_t nx = axes.nx(), ny = axes.ny(), nz = axes.nz();
    Marks marks;
    auto& [xMarks, yMarks, zMarks] = marks;
    const auto mark = [&](const ProbedEdge& edge) {
        const std::int64_t i = edge.i, j = edge.j;
        markRange(xMarks, edge.axis == 0 ? i : i - 1, i, nx - 1);
        markRange(yMarks, edge.axis == 1 ? j : j - 1, j, ny - 1);
        markRange(zMarks, edge.axis == 2 ? k : k - 1, k, nz - 1);
    };
    std::array<ProbedEdge, 8> batch{};
    int pending = 0;
    const auto flush = [&] {
        Float8 xs, ys, zs;
        for (int lane = 0; lane < 8; ++lane) {
            const ProbedEdge& edge = batch[static_cast<std::size_t>(lane < pending ? lane : 0)];
            xs.set(lane, edge.mx);
            ys.set(lane, edge.my);
            zs.set(lane, edge.mz);
        }
        const Float8 vm = sdf.evaluate8(xs, ys, zs);
        for (int lane = 0; lane < pending; ++lane) {
            if (hidesGap(batch[static_cast<std::size_t>(lane)], vm[lane])) mark(batch[static_cast<std::size_t>(lane)]);
        }
        pending = 0;
    };
    const auto consider = [&](std::optional<ProbedEdge> edge) {
        if (!edge) return;
        batch[static_cast<std::size_t>(pending++)] = *edge;
        if (pending == 8) flush();
    };
    // Most samples lie far from the surface: rows are scanned with the cheap
    // look first, and only its hits are probed.
    const float zSpacing = k < nz - 1 ? axes.zs[static_cast<std::size_t>(k + 1)] - axes.zs[static_cast<std::size_t>(k)]
                                      : 0;
    std::vector<float> xSpacing(static_cast<std::size_t>(nx), 0);
    for (std::size_t i = 0; i + 1 < axes.xs.size(); ++i) xSpacing[i] = axes.xs[i + 1] - axes.xs[i];
    // Bit 0: the x edge from the sample is worth probing; bit 1: the y edge;
    // bit 2: the z edge.
    std::vector<unsigned char> looks(static_cast<std::size_t>(nx), 0);
    for (std::int64_t j = 0; j < ny; ++j) {
        const float* row = &values[static_cast<std::size_t>(j * nx + k * nx * ny)];
        const float* above = j < ny - 1 ? row + nx : nullptr;
        const float* next = k < nz - 1 ? row + nx * ny : nullptr;
        const float ySpacing = above ? axes.ys[static_cast<std::size_t>(j + 1)] - axes.ys[static_cast<std::size_t>(j)]
                                     : 0;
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
            const float v = row[i];
            const Eigen::Vector3f p = axes.vertexPosition(i, j, k);
            if (look & 1) consider(edgeToProbe(v, row[i + 1], p, axes.vertexPosition(i + 1, j, k), i, j, 0));
            if (look & 2) consider(edgeToProbe(v, above[i], p, axes.vertexPosition(i, j + 1, k), i, j, 1));
            if (look & 4) consider(edgeToProbe(v, next[i], p, axes.vertexPosition(i, j, k + 1), i, j, 2));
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

    std::vector<Marks> sliceMarks(static_cast<std::size_t>(nz));
    parallelFor(sliceMarks.size(),
                [&](std::size_t k) { sliceMarks[k] = probeSlice(sdf, axes, values, static_cast<std::int64_t>(k)); });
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
