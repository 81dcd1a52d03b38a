#include "Design/Meshing/AdaptiveSharpBooleanMeshing.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "Design/Meshing/MeshValidation.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/Check.hpp"
#include "Utilities/NumericFormatting.hpp"
#include "Utilities/WorkerPool.hpp"

namespace brenmoor {

namespace DualContouring {

namespace {

// Refinement around the seam, tried in this order, each wider and finer.
struct BooleanPass {
    float surfaceFactor;
    float switchFactor;
    int subdivisionsPerInterval;
    int expansionRadius;
};
constexpr std::array<BooleanPass, 3> booleanPasses{{{1.25f, 1.5f, 1, 0}, {1.75f, 1.75f, 1, 1}, {2.25f, 2.0f, 2, 1}}};

// Refinement between two pieces that fell apart, tried in this order.
struct BridgePass {
    int subdivisionsPerInterval;
    int expansionRadius;
};
constexpr std::array<BridgePass, 2> bridgePasses{{{2, 1}, {3, 2}}};

constexpr int baseGridMaxCells = 192;
constexpr int bridgeMaxSamples = 512;

// A grid with its samples, the mesh extracted from them and its report.
struct MeshedGrid {
    RectilinearGridAxes axes;
    GridValues values;
    ExtrudedMesh mesh;
    MeshValidationReport validation;
};

std::string cellCounts(const RectilinearGridAxes& axes) {
    return std::to_string(axes.nx() - 1) + "x" + std::to_string(axes.ny() - 1) + "x" + std::to_string(axes.nz() - 1);
}

float meanSpacing(const std::vector<float>& axis) {
    const auto intervals = static_cast<float>(std::max<std::size_t>(axis.size(), 2) - 1);
    return (axis.back() - axis.front()) / intervals;
}

void logSkipped(const char* road, std::size_t pass, std::int64_t samples, std::int64_t cap) {
    AppLogger::debug(AppLogCategory::mesh, std::string("[DC] Adaptive ") + road + " refinement pass " +
                                               std::to_string(pass) + " skipped: " + std::to_string(samples) +
                                               " samples exceeds cap " + std::to_string(cap));
}

bool closedManifold(const MeshValidationReport& report) {
    return report.boundaryEdgeCount == 0 && report.nonManifoldEdgeCount == 0;
}

// The state of one call: the grids only grow finer, and every grid meshed
// replaces the current one.
class AdaptiveMesher {
public:
    AdaptiveMesher(const SDFEvaluable& sdf, float cellSize, std::int64_t sampleCap)
        : sdf_(sdf), cellSize_(cellSize), sampleCap_(sampleCap) {}

    MeshedGrid meshAndValidate(RectilinearGridAxes axes) const {
        GridValues values = sampleGridValues(sdf_, axes);
        ExtrudedMesh mesh = extractMeshFromGridSamples(sdf_, axes, values);
        const MeshValidationReport validation = MeshValidation::validate(mesh);
        return {std::move(axes), std::move(values), std::move(mesh), validation};
    }

    // Whether a mesh is as the body should be: closed and manifold, and in
    // one piece unless finer cells between its pieces did not join them (a
    // body of separate solids is several pieces however fine the grid; the
    // seam passes, which find nothing where the operands coincide, may still
    // join pieces a web thinner than the cells left apart).
    bool sound(const MeshedGrid& grid) const {
        return !grid.validation.isSuspicious() || (closedManifold(grid.validation) && piecesStayApart_);
    }

    // Finer grids between the two largest pieces of a mesh that fell apart;
    // the last grid meshed, clean or not, or nothing when none was.
    std::optional<MeshedGrid> refineAroundBridge(const MeshedGrid& candidate) const {
        if (candidate.validation.componentCount < 2 || piecesStayApart_) return std::nullopt;
        std::optional<MeshedGrid> current;
        for (std::size_t pass = 0; pass < bridgePasses.size(); ++pass) {
            const MeshedGrid& latest = current ? *current : candidate;
            const std::vector<MeshComponent> components = connectedComponents(latest.mesh);
            if (components.size() < 2) break;
            const Eigen::Vector3f pad(std::max(cellSize_, meanSpacing(latest.axes.xs)),
                                      std::max(cellSize_, meanSpacing(latest.axes.ys)),
                                      std::max(cellSize_, meanSpacing(latest.axes.zs)));
            const SDFBoundingBox box = bridgeBounds(latest.mesh, components[0], components[1], pad);
            auto refined = refineAxes(latest.axes, box.min, box.max, bridgePasses[pass].subdivisionsPerInterval,
                                      bridgePasses[pass].expansionRadius);
            if (!refined) break;
            if (refined->vertexCount() > sampleCap_) {
                logSkipped("bridge", pass + 1, refined->vertexCount(), sampleCap_);
                break;
            }
            AppLogger::debug(AppLogCategory::mesh, "[DC] Adaptive bridge refinement pass " + std::to_string(pass + 1) +
                                                       ": " + cellCounts(latest.axes) + " -> " + cellCounts(*refined));
            MeshedGrid next = meshAndValidate(std::move(*refined));
            if (next.validation.componentCount >= latest.validation.componentCount) {
                // Finer cells between the pieces did not join them: they are
                // apart in the field, and a closed mesh of them is kept.
                piecesStayApart_ = true;
                if (closedManifold(latest.validation)) break;
            }
            current = std::move(next);
            if (sound(*current)) break;
        }
        return current;
    }

    // Refines around the seam pass by pass; falls back on bridging where a
    // pass finds nothing to refine.
    ExtrudedMesh refineAroundSeam(const AdaptiveBooleanRoot& root, MeshedGrid current) const {
        for (std::size_t pass = 0; pass < booleanPasses.size(); ++pass) {
            const BooleanPass& row = booleanPasses[pass];
            auto refined = refineAxesForAdaptiveBoolean(root, current.axes, current.values, row.surfaceFactor,
                                                        row.switchFactor, row.subdivisionsPerInterval,
                                                        row.expansionRadius);
            if (!refined) {
                // The current mesh was extracted from these very samples and
                // is not clean (a clean one has been returned), so extracting
                // again would only repeat it.
                if (auto bridged = refineAroundBridge(current)) {
                    current = std::move(*bridged);
                    if (sound(current)) return std::move(current.mesh);
                }
                continue;
            }
            if (refined->vertexCount() > sampleCap_) {
                logSkipped("boolean", pass + 1, refined->vertexCount(), sampleCap_);
                continue;
            }
            const double ratio = static_cast<double>(refined->cellCount()) /
                                 static_cast<double>(std::max<std::int64_t>(current.axes.cellCount(), 1));
            AppLogger::debug(AppLogCategory::mesh, "[DC] Adaptive boolean refinement pass " + std::to_string(pass + 1) +
                                                       ": " + cellCounts(current.axes) + " -> " + cellCounts(*refined) +
                                                       " (" + NumericFormatting::fixed(ratio, 2) + "x cells)");
            current = meshAndValidate(std::move(*refined));
            if (sound(current)) return std::move(current.mesh);
        }
        return std::move(current.mesh);
    }

private:
    const SDFEvaluable& sdf_;
    float cellSize_;
    std::int64_t sampleCap_;
    mutable bool piecesStayApart_ = false;
};

// Intervals of one axis marked by the cells of one z slice.
struct SliceMarks {
    std::vector<char> x;
    std::vector<char> y;
    bool z = false;
};

void markAround(std::vector<char>& marks, std::int64_t index, int radius) {
    const auto count = static_cast<std::int64_t>(marks.size());
    for (std::int64_t i = std::max<std::int64_t>(index - radius, 0); i <= std::min(index + radius, count - 1); ++i) {
        marks[static_cast<std::size_t>(i)] = 1;
    }
}

std::set<int> markedIntervals(const std::vector<char>& marks) {
    std::set<int> set;
    for (std::size_t i = 0; i < marks.size(); ++i) {
        if (marks[i] != 0) set.insert(static_cast<int>(i));
    }
    return set;
}

// The first and last interval of an axis that meet [lo, hi], touching
// counts; first > last when none does.
std::pair<std::int64_t, std::int64_t> intervalsMeeting(const std::vector<float>& axis, float lo, float hi) {
    std::int64_t first = 0;
    const auto intervals = static_cast<std::int64_t>(axis.size()) - 1;
    while (first < intervals && axis[static_cast<std::size_t>(first + 1)] < lo) ++first;
    std::int64_t last = intervals - 1;
    while (last >= first && axis[static_cast<std::size_t>(last)] > hi) --last;
    return {first, last};
}

// The axes with the chosen intervals split; nothing when no interval is
// chosen or none could be split.
std::optional<RectilinearGridAxes> refinedIfLarger(const RectilinearGridAxes& axes,
                                                   const std::array<std::set<int>, 3>& splits,
                                                   int subdivisionsPerInterval) {
    if (splits[0].empty() && splits[1].empty() && splits[2].empty()) return std::nullopt;
    RectilinearGridAxes refined{refinedAxis(axes.xs, splits[0], subdivisionsPerInterval),
                                refinedAxis(axes.ys, splits[1], subdivisionsPerInterval),
                                refinedAxis(axes.zs, splits[2], subdivisionsPerInterval)};
    if (refined.vertexCount() <= axes.vertexCount()) return std::nullopt;
    return refined;
}

// The smallest of the finite metrics, the largest finite float when none is.
void takeSmaller(float& smallest, float metric) {
    if (metric < smallest) smallest = metric;
}

// The spread of the operands' difference over a cell's probes.
struct SwitchRange {
    float lowest = std::numeric_limits<float>::max();
    float highest = std::numeric_limits<float>::lowest();

    void add(float value) {
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
    }
    float spread() const { return highest - lowest; }
};

struct CellColumn {
    float x0, y0, x1, y1, zMiddle;
};

// Whether the operands part within the cell, so that its surface may turn
// from one to the other there. Where they coincide (a body combined with
// itself, faces shared by both) their difference is the same at every probe:
// the surface is either operand's, with no seam to follow however finely
// the grid is split. The column's probes leave its difference's change
// across the column unseen, so three corners at mid-height are asked too
// before a cell is passed over.
bool operandsPart(const AdaptiveBooleanRoot& root, SwitchRange range, const CellColumn& cell, float diagonal) {
    const float least = 0.01f * diagonal;
    if (range.spread() > least) return true;
    for (const auto& [x, y] : {std::pair{cell.x0, cell.y0}, std::pair{cell.x1, cell.y0}, std::pair{cell.x0, cell.y1}}) {
        range.add(root.sampledValues(Eigen::Vector3f(x, y, cell.zMiddle)).switchValue);
        if (range.spread() > least) return true;
    }
    return false;
}

}  // namespace

ExtrudedMesh meshAdaptiveSharpBoolean(const SDFEvaluable& sdf, const AdaptiveBooleanRoot& root, float cellSize,
                                      int maxCells, std::int64_t sampleCap, float gridShift) {
    auto base = uniformGridAxes(sdf, cellSize, std::min(maxCells, baseGridMaxCells), gridShift);
    if (!base) return {};
    const AdaptiveMesher mesher(sdf, cellSize, sampleCap);
    MeshedGrid current = mesher.meshAndValidate(std::move(*base));
    if (mesher.sound(current)) return std::move(current.mesh);
    if (auto bridged = mesher.refineAroundBridge(current)) {
        if (mesher.sound(*bridged)) return std::move(bridged->mesh);
        current = std::move(*bridged);
    }
    return mesher.refineAroundSeam(root, std::move(current));
}

std::optional<RectilinearGridAxes> refineAxesForAdaptiveBoolean(const AdaptiveBooleanRoot& root,
                                                                const RectilinearGridAxes& axes,
                                                                std::span<const float> values, float surfaceFactor,
                                                                float switchFactor, int subdivisionsPerInterval,
                                                                int expansionRadius) {
    const auto overlap = root.overlapBounds();
    if (!overlap) return std::nullopt;
    if (axes.xs.empty() || axes.ys.empty() || axes.zs.empty()) return std::nullopt;
    if (static_cast<std::int64_t>(values.size()) != axes.vertexCount()) return std::nullopt;

    const std::array<const std::vector<float>*, 3> lists{&axes.xs, &axes.ys, &axes.zs};
    std::array<std::pair<std::int64_t, std::int64_t>, 3> ranges;
    for (int c = 0; c < 3; ++c) {
        const std::vector<float>& axis = *lists[static_cast<std::size_t>(c)];
        const float h = std::max(meanSpacing(axis), 0.0001f);
        const float lo = std::max(axis.front(), overlap->min[c] - h);
        const float hi = std::min(axis.back(), overlap->max[c] + h);
        ranges[static_cast<std::size_t>(c)] = intervalsMeeting(axis, lo, hi);
    }
    const auto [i0, i1] = ranges[0];
    const auto [j0, j1] = ranges[1];
    const auto [k0, k1] = ranges[2];
    if (i0 > i1 || j0 > j1 || k0 > k1) return std::nullopt;

    const std::int64_t nx = axes.nx(), ny = axes.ny();
    const auto at = [&](std::int64_t i, std::int64_t j, std::int64_t k) {
        return values[static_cast<std::size_t>(i + nx * (j + ny * k))];
    };
    const float branchFactor = 2 * surfaceFactor <= 0.25f ? 0.25f : 2 * surfaceFactor;

    // Each z slice marks on its own; the marks are merged afterwards, so the
    // result does not depend on the order the slices finish in.
    std::vector<SliceMarks> slices(static_cast<std::size_t>(k1 - k0 + 1));
    parallelFor(slices.size(), [&](std::size_t slice) {
        const std::int64_t k = k0 + static_cast<std::int64_t>(slice);
        SliceMarks& marks = slices[slice];
        marks.x.assign(static_cast<std::size_t>(nx - 1), 0);
        marks.y.assign(static_cast<std::size_t>(ny - 1), 0);
        const float z0 = axes.zs[static_cast<std::size_t>(k)], z1 = axes.zs[static_cast<std::size_t>(k + 1)];
        for (std::int64_t j = j0; j <= j1; ++j) {
            const float y0 = axes.ys[static_cast<std::size_t>(j)], y1 = axes.ys[static_cast<std::size_t>(j + 1)];
            for (std::int64_t i = i0; i <= i1; ++i) {
                const float x0 = axes.xs[static_cast<std::size_t>(i)], x1 = axes.xs[static_cast<std::size_t>(i + 1)];
                const std::array<float, 8> corners{at(i, j, k),         at(i + 1, j, k),        at(i, j + 1, k),
                                                   at(i + 1, j + 1, k), at(i, j, k + 1),        at(i + 1, j, k + 1),
                                                   at(i, j + 1, k + 1), at(i + 1, j + 1, k + 1)};
                float lowest = corners[0], highest = corners[0], nearest = std::fabs(corners[0]);
                for (const float v : corners) {
                    lowest = std::min(lowest, v);
                    highest = std::max(highest, v);
                    nearest = std::min(nearest, std::fabs(v));
                }
                const float diagonal = Eigen::Vector3f(x1 - x0, y1 - y0, z1 - z0).norm();
                if (!((lowest <= 0 && highest >= 0) || nearest <= surfaceFactor * diagonal)) continue;

                const float cx = (x0 + x1) * 0.5f, cy = (y0 + y1) * 0.5f;
                float minSwitch = std::numeric_limits<float>::max();
                float minBranch = std::numeric_limits<float>::max();
                SwitchRange range;
                for (const float pz : {(z0 + z1) * 0.5f, z0, z1}) {
                    const auto probe = root.sampledValues(Eigen::Vector3f(cx, cy, pz));
                    takeSmaller(minSwitch, probe.switchMetric);
                    takeSmaller(minBranch, probe.branchMetric);
                    range.add(probe.switchValue);
                }
                if (!(minSwitch <= switchFactor * diagonal && minBranch <= branchFactor * diagonal)) continue;
                if (!operandsPart(root, range, {x0, y0, x1, y1, (z0 + z1) * 0.5f}, diagonal)) continue;
                markAround(marks.x, i, expansionRadius);
                markAround(marks.y, j, expansionRadius);
                marks.z = true;
            }
        }
    });

    std::vector<char> xMarks(static_cast<std::size_t>(nx - 1), 0), yMarks(static_cast<std::size_t>(ny - 1), 0);
    std::vector<char> zMarks(static_cast<std::size_t>(axes.nz() - 1), 0);
    for (std::size_t slice = 0; slice < slices.size(); ++slice) {
        const SliceMarks& marks = slices[slice];
        if (!marks.z) continue;
        for (std::size_t i = 0; i < xMarks.size(); ++i) xMarks[i] |= marks.x[i];
        for (std::size_t j = 0; j < yMarks.size(); ++j) yMarks[j] |= marks.y[j];
        markAround(zMarks, k0 + static_cast<std::int64_t>(slice), expansionRadius);
    }
    const std::set<int> xSplit = markedIntervals(xMarks), ySplit = markedIntervals(yMarks),
                        zSplit = markedIntervals(zMarks);
    return refinedIfLarger(axes, {xSplit, ySplit, zSplit}, subdivisionsPerInterval);
}

std::optional<RectilinearGridAxes> refineAxes(const RectilinearGridAxes& axes, const Eigen::Vector3f& targetMin,
                                              const Eigen::Vector3f& targetMax, int subdivisionsPerInterval,
                                              int expansionRadius) {
    const std::set<int> xSplit = intervalSet(axes.xs, targetMin.x(), targetMax.x(), expansionRadius);
    const std::set<int> ySplit = intervalSet(axes.ys, targetMin.y(), targetMax.y(), expansionRadius);
    const std::set<int> zSplit = intervalSet(axes.zs, targetMin.z(), targetMax.z(), expansionRadius);
    return refinedIfLarger(axes, {xSplit, ySplit, zSplit}, subdivisionsPerInterval);
}

std::set<int> intervalSet(const std::vector<float>& axis, float minValue, float maxValue, int expansionRadius) {
    std::set<int> set;
    if (axis.size() < 2) return set;
    std::vector<char> marks(axis.size() - 1, 0);
    const auto [first, last] = intervalsMeeting(axis, minValue, maxValue);
    for (std::int64_t i = first; i <= last; ++i) markAround(marks, i, expansionRadius);
    return markedIntervals(marks);
}

SDFBoundingBox bridgeBounds(const ExtrudedMesh& mesh, const MeshComponent& first, const MeshComponent& second,
                            const Eigen::Vector3f& pad) {
    const bool secondShorter = second.vertexIndices.size() < first.vertexIndices.size();
    const std::vector<int> p =
        sampledIndices(secondShorter ? second.vertexIndices : first.vertexIndices, bridgeMaxSamples);
    const std::vector<int> q =
        sampledIndices(secondShorter ? first.vertexIndices : second.vertexIndices, bridgeMaxSamples);
    BRENMOOR_CHECK(!p.empty() && !q.empty(), "bridged mesh pieces have vertices");
    const auto position = [&](int index) -> const Eigen::Vector3f& {
        return mesh.vertices[static_cast<std::size_t>(index)];
    };
    int bestP = p.front(), bestQ = q.front();
    float best = (position(bestP) - position(bestQ)).squaredNorm();
    for (const int a : p) {
        for (const int b : q) {
            const float d = (position(a) - position(b)).squaredNorm();
            if (d < best) {
                best = d;
                bestP = a;
                bestQ = b;
            }
        }
    }
    return {position(bestP).cwiseMin(position(bestQ)) - pad, position(bestP).cwiseMax(position(bestQ)) + pad};
}

std::vector<int> sampledIndices(const std::vector<int>& indices, int maxSamples) {
    BRENMOOR_CHECK(maxSamples > 0, "at least one sample is kept");
    const std::size_t count = indices.size();
    const auto limit = static_cast<std::size_t>(maxSamples);
    if (limit >= count) return indices;
    const std::size_t step = std::max<std::size_t>(count / limit, 1);
    std::vector<int> sampled;
    sampled.reserve(count / step + 1);
    for (std::size_t i = 0; i < count; i += step) sampled.push_back(indices[i]);
    if (sampled.back() != indices.back()) sampled.push_back(indices.back());
    return sampled;
}

}  // namespace DualContouring

}  // namespace brenmoor
