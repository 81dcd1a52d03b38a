#include "Design/Meshing/DualContouring.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <span>
#include <string>
#include <unordered_map>

#include <Eigen/Geometry>

#include "Design/Fields/SDFEvaluable.hpp"
#include "Design/Meshing/ConcurrentDisjointSets.hpp"
#include "Design/Meshing/MeshValidation.hpp"
#include "Design/Meshing/SmallestVertexOfClass.hpp"
#include "Platform/LargeBuffers.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/Check.hpp"
#include "Utilities/ClampedInteger.hpp"
#include "Utilities/IndexSets.hpp"
#include "Utilities/WorkerPool.hpp"

namespace brenmoor::DualContouring {

namespace {

using WeldKey = std::array<std::int64_t, 3>;

std::uint64_t hashWeldKey(const WeldKey& key) {
    std::uint64_t h = 1469598103934665603ull;
    for (const std::int64_t part : key) {
        h = (h ^ static_cast<std::uint64_t>(part)) * 1099511628211ull;
        h ^= h >> 29;
    }
    return h;
}

// A coordinate quantised to 1/10000, rounded half away from zero, in 64 bits
// so that large models do not overflow; beyond the range it saturates.
std::int64_t weldCoordinate(float coordinate) {
    return ClampedInteger::from<std::int64_t>(std::round(static_cast<double>(coordinate) * 10000.0));
}

WeldKey weldKey(const Eigen::Vector3f& p) {
    return {weldCoordinate(p.x()), weldCoordinate(p.y()), weldCoordinate(p.z())};
}

bool isNaN(const Eigen::Vector3f& position) {
    return std::isnan(position.x()) || std::isnan(position.y()) || std::isnan(position.z());
}

// Runs for loops over triangles or vertices whose items cost a few
// nanoseconds.
constexpr std::size_t cheapItemsPerRun = 4096;

// For every vertex, the smallest vertex at its welded position. A vertex
// with a NaN coordinate equals nothing, so it is a position of its own.
LargeBuffers::Buffer<std::uint32_t> weldPositions(const std::vector<Eigen::Vector3f>& vertices) {
    return smallestVertexOfClass<LargeBuffers::Buffer<std::uint32_t>>(
        vertices.size(), [&](std::size_t i) { return hashWeldKey(weldKey(vertices[i])); },
        [&](std::uint32_t i, std::uint32_t j) { return weldKey(vertices[i]) == weldKey(vertices[j]); },
        [&](std::size_t i) { return !isNaN(vertices[i]); });
}

bool namesExistingVertices(const std::uint32_t* triangle, std::size_t vertexCount) {
    return triangle[0] < vertexCount && triangle[1] < vertexCount && triangle[2] < vertexCount;
}

std::string sizeList(const std::vector<int>& sizes) {
    std::string text = "[";
    for (std::size_t i = 0; i < sizes.size() && i < 8; ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(sizes[i]);
    }
    return text + "]";
}

// The triangles t of `indices` for which keep(t) holds, in order, gathered
// on the pool into a list of their indices.
template <class Keep>
LargeBuffers::Buffer<std::uint32_t> keptTriangles(std::span<const std::uint32_t> indices, Keep keep) {
    LargeBuffers::Buffer<std::uint32_t> kept;
    concurrentGather(
        indices.size() / 3, keep, [&](std::size_t count) { kept.resize(3 * count); },
        [&](std::size_t t, std::size_t slot) {
            for (std::size_t k = 0; k < 3; ++k) kept[3 * slot + k] = indices[3 * t + k];
        });
    return kept;
}

// The mesh of the given triangles with the vertices they use, renumbered in
// the order of first use (a vertex without a normal gets (0, 1, 0)). On
// the pool: each vertex's first use is the smallest position naming it,
// found by lowering it, and the first uses are then numbered in order.
ExtrudedMesh compact(ExtrudedMesh mesh, std::span<const std::uint32_t> indices) {
    constexpr std::uint32_t unused = std::numeric_limits<std::uint32_t>::max();
    BRENMOOR_CHECK(indices.size() < unused, "mesh cleanup: more indices than 32-bit positions can count");
    auto firstUse = LargeBuffers::makeUncleared<std::uint32_t>(mesh.vertices.size());
    concurrentFill(firstUse.data(), firstUse.size(), [](std::size_t) { return unused; });
    concurrentForEachRun(
        indices.size(),
        [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) {
                std::atomic_ref<std::uint32_t> first(firstUse[indices[i]]);
                auto seen = first.load(std::memory_order_relaxed);
                while (i < seen &&
                       !first.compare_exchange_weak(seen, static_cast<std::uint32_t>(i), std::memory_order_relaxed)) {
                }
            }
        },
        cheapItemsPerRun, cheapConcurrentThreshold);
    ExtrudedMesh result;
    auto newIndex = LargeBuffers::makeUncleared<std::uint32_t>(mesh.vertices.size());
    concurrentGather(
        indices.size(), [&](std::size_t i) { return firstUse[indices[i]] == i; },
        [&](std::size_t count) {
            LargeBuffers::reserve(result.vertices, count);
            result.vertices.resize(count);
            LargeBuffers::reserve(result.normals, count);
            result.normals.resize(count);
        },
        [&](std::size_t i, std::size_t slot) {
            const std::uint32_t v = indices[i];
            newIndex[v] = static_cast<std::uint32_t>(slot);
            result.vertices[slot] = mesh.vertices[v];
            result.normals[slot] = v < mesh.normals.size() ? mesh.normals[v] : Eigen::Vector3f(0, 1, 0);
        });
    // The mesh's own index list takes the new one: it is long enough and
    // its pages are touched already.
    result.indices = std::move(mesh.indices);
    result.indices.resize(indices.size());
    concurrentFill(result.indices.data(), indices.size(), [&](std::size_t i) { return newIndex[indices[i]]; });
    return result;
}

// The box a field's uniform grid covers: its own grown by two cells on every
// side, so the surface never touches the grid's border. An invalid cell size
// pads nothing, as it lets the budget alone size the grid.
SDFBoundingBox paddedGridBox(const SDFBoundingBox& box, float cellSize) {
    const Eigen::Vector3f padding = Eigen::Vector3f::Constant(2 * std::fmax(cellSize, 0.0f));
    return {box.min - padding, box.max + padding};
}

// The uniform axes over exactly [min, max] with these cell counts: each
// axis's spacing is stretched so that its cells fill the box.
RectilinearGridAxes axesOver(const Eigen::Vector3f& min, const Eigen::Vector3f& max, const std::array<int, 3>& dims) {
    const Eigen::Vector3f extent = max - min;
    RectilinearGridAxes axes;
    std::vector<float>* const lists[3] = {&axes.xs, &axes.ys, &axes.zs};
    for (int axis = 0; axis < 3; ++axis) {
        const float spacing = extent[axis] / static_cast<float>(dims[axis]);
        std::vector<float>& coordinates = *lists[axis];
        coordinates.reserve(static_cast<std::size_t>(dims[axis]) + 1);
        for (int k = 0; k <= dims[axis]; ++k) {
            coordinates.push_back(min[axis] + spacing * static_cast<float>(k));
        }
    }
    return axes;
}

}  // namespace

std::array<int, 3> computeGridDims(const Eigen::Vector3f& extent, float cellSize, int maxCells) {
    const float cell = cellSize > 0 ? cellSize : std::numeric_limits<float>::denorm_min();
    // Counts stay in double until they are known to fit an int: a tiny cell
    // overflows any integer count long before the budget scales it down.
    constexpr double largestCount = 1e100;
    std::array<double, 3> counts{};
    for (int i = 0; i < 3; ++i) {
        // The quotient is single precision (a double one turns 304 cells of
        // 0.1 mm into 305) unless that overflows.
        double quotient = extent[i] / cell;
        if (!std::isfinite(quotient)) {
            quotient = static_cast<double>(extent[i]) / static_cast<double>(cell);
        }
        const double count = std::isnan(quotient) ? 1.0 : std::ceil(quotient);
        counts[i] = std::clamp(count, 1.0, largestCount);
    }
    const double budget = std::pow(static_cast<double>(maxCells), 3.0);
    if (counts[0] * counts[1] * counts[2] > budget) {
        const double scale = std::pow(budget / (counts[0] * counts[1] * counts[2]), 0.3333333333333333);
        for (double& count : counts) {
            count = std::max(1.0, std::trunc(scale * count));
        }
        // Axes held at one cell can leave the scaled product above the
        // budget; trim each axis to what the others leave.
        for (int i = 0; i < 3; ++i) {
            const double others = counts[(i + 1) % 3] * counts[(i + 2) % 3];
            counts[i] = std::min(counts[i], std::max(1.0, std::floor(budget / others)));
        }
    }
    std::array<int, 3> dims{};
    for (int i = 0; i < 3; ++i) {
        dims[i] = static_cast<int>(std::min(counts[i], static_cast<double>(std::numeric_limits<int>::max())));
    }
    return dims;
}

std::array<int, 3> solidGridDims(const Eigen::Vector3f& solidExtent, const Eigen::Vector3f& gridExtent, float cellSize,
                                 int maxCells) {
    const std::array<int, 3> dims = computeGridDims(gridExtent, cellSize, maxCells);
    std::array<double, 3> counts{};
    std::array<bool, 3> raised{};
    for (int i = 0; i < 3; ++i) {
        counts[i] = dims[i];
        // A spacing of half the solid's extent puts at least two samples on it.
        const double need = std::ceil(2.0 * static_cast<double>(gridExtent[i]) / static_cast<double>(solidExtent[i]));
        raised[i] = std::isfinite(need) && need > counts[i];
        if (raised[i]) counts[i] = need;
    }
    if (!raised[0] && !raised[1] && !raised[2]) return dims;

    const double budget = std::pow(static_cast<double>(maxCells), 3.0);
    double raisedProduct = 1, freeProduct = 1;
    for (int i = 0; i < 3; ++i) (raised[i] ? raisedProduct : freeProduct) *= counts[i];
    // Thin axes beyond the budget on their own: no grid of it resolves them.
    if (raisedProduct > budget) return dims;
    // The other axes are coarsened together to what the thin ones leave.
    const double room = std::max(1.0, std::floor(budget / raisedProduct));
    if (freeProduct > room) {
        const int freeAxes = static_cast<int>(std::count(raised.begin(), raised.end(), false));
        const double scale = std::pow(room / freeProduct, 1.0 / freeAxes);
        for (int i = 0; i < 3; ++i) {
            if (!raised[i]) counts[i] = std::max(1.0, std::trunc(scale * counts[i]));
        }
    }
    std::array<int, 3> resolved{};
    for (int i = 0; i < 3; ++i) {
        resolved[i] = static_cast<int>(std::min(counts[i], static_cast<double>(std::numeric_limits<int>::max())));
    }
    return resolved;
}

RectilinearGridAxes makeUniformAxes(const Eigen::Vector3f& min, const Eigen::Vector3f& max, float cellSize,
                                    int maxCells) {
    return axesOver(min, max, computeGridDims(max - min, cellSize, maxCells));
}

float effectiveCellSize(const SDFEvaluable& sdf, float cellSize, int maxCells) {
    const SDFBoundingBox solid = sdf.boundingBox();
    const SDFBoundingBox box = paddedGridBox(solid, cellSize);
    const Eigen::Vector3f extent = box.max - box.min;
    const std::array<int, 3> dims = solidGridDims(solid.max - solid.min, extent, cellSize, maxCells);
    const float spacingX = extent.x() / static_cast<float>(dims[0]);
    const float spacingY = extent.y() / static_cast<float>(dims[1]);
    const float spacingZ = extent.z() / static_cast<float>(dims[2]);
    return std::max({spacingY, spacingZ, spacingX});
}

std::optional<RectilinearGridAxes> uniformGridAxes(const SDFEvaluable& sdf, float cellSize, int maxCells, float shift) {
    const SDFBoundingBox solid = sdf.boundingBox();
    const SDFBoundingBox box = paddedGridBox(solid, cellSize);
    if (!box.min.allFinite() || !box.max.allFinite() || !(box.max - box.min).allFinite()) {
        AppLogger::log(
            AppLogLevel::warning, AppLogCategory::mesh,
            "[DC] " + std::string(sdf.typeName()) + " has a bounding box that is not finite; nothing to mesh.");
        return std::nullopt;
    }
    // Disjoint operands of an intersection leave no solid at all.
    if ((solid.max.array() < solid.min.array()).any()) {
        return std::nullopt;
    }
    RectilinearGridAxes axes =
        axesOver(box.min, box.max, solidGridDims(solid.max - solid.min, box.max - box.min, cellSize, maxCells));
    if (shift != 0) {
        for (std::vector<float>* coordinates : {&axes.xs, &axes.ys, &axes.zs}) {
            const float spacing =
                (coordinates->back() - coordinates->front()) / static_cast<float>(coordinates->size() - 1);
            for (float& coordinate : *coordinates) coordinate += shift * spacing;
        }
    }
    return axes;
}

std::vector<float> refinedAxis(const std::vector<float>& axis, const std::set<int>& splits,
                               int subdivisionsPerInterval) {
    if (splits.empty() || axis.empty()) {
        return axis;
    }
    const int parts = std::max(subdivisionsPerInterval + 1, 2);
    constexpr float margin = 1e-5f;
    std::vector<float> refined;
    refined.reserve(axis.size() + splits.size() * static_cast<std::size_t>(parts - 1));
    for (std::size_t i = 0; i + 1 < axis.size(); ++i) {
        const float lo = axis[i];
        const float hi = axis[i + 1];
        refined.push_back(lo);
        if (splits.count(static_cast<int>(i)) == 0) continue;
        const float step = (hi - lo) / static_cast<float>(parts);
        if (!(step > margin)) continue;
        for (int j = 1; j < parts; ++j) {
            const float t = lo + step * static_cast<float>(j);
            if (lo + margin < t && t < hi - margin) refined.push_back(t);
        }
    }
    refined.push_back(axis.back());
    return refined;
}

ExtrudedMesh cleanStrayGeometry(ExtrudedMesh mesh) {
    if (mesh.indices.empty()) {
        return mesh;
    }
    const std::size_t vertexCount = mesh.vertices.size();
    // A partial trailing triangle or one naming a missing vertex is dropped
    // as well: handing it on would corrupt every later stage.
    const std::size_t wholeTriangles = mesh.indices.size() / 3 * 3;
    const auto isDegenerate = [](const std::uint32_t* tri) {
        return tri[0] == tri[1] || tri[1] == tri[2] || tri[0] == tri[2];
    };
    std::atomic<bool> malformed{wholeTriangles != mesh.indices.size()};
    std::atomic<int> degenerate{0};
    concurrentForEachRun(
        wholeTriangles / 3,
        [&](std::size_t begin, std::size_t end) {
            int runDegenerate = 0;
            for (std::size_t t = 3 * begin; t < 3 * end; t += 3) {
                const std::uint32_t* tri = &mesh.indices[t];
                if (!namesExistingVertices(tri, vertexCount)) {
                    malformed.store(true, std::memory_order_relaxed);
                } else if (isDegenerate(tri)) {
                    ++runDegenerate;
                }
            }
            degenerate.fetch_add(runDegenerate, std::memory_order_relaxed);
        },
        cheapItemsPerRun, cheapConcurrentThreshold);
    const bool droppedMalformed = malformed.load();
    const int degenerateCount = degenerate.load();
    // The triangles that stay: the mesh's own list unless some are dropped.
    LargeBuffers::Buffer<std::uint32_t> filtered;
    if (droppedMalformed || degenerateCount > 0) {
        filtered = keptTriangles(std::span(mesh.indices).first(wholeTriangles), [&](std::size_t t) {
            const std::uint32_t* tri = &mesh.indices[3 * t];
            return namesExistingVertices(tri, vertexCount) && !isDegenerate(tri);
        });
    }
    const std::span<const std::uint32_t> kept =
        droppedMalformed || degenerateCount > 0 ? std::span<const std::uint32_t>(filtered) : mesh.indices;

    // Positions are the vertices that are the smallest at theirs; pieces of
    // positions joined by triangles are counted and sized on the workers.
    const auto welded = weldPositions(mesh.vertices);
    ConcurrentDisjointSets sets(vertexCount);
    concurrentForEachRun(
        kept.size() / 3,
        [&](std::size_t begin, std::size_t end) {
            for (std::size_t t = 3 * begin; t < 3 * end; t += 3) {
                sets.unite(welded[kept[t]], welded[kept[t + 1]]);
                sets.unite(welded[kept[t + 1]], welded[kept[t + 2]]);
            }
        },
        concurrentRunLength, cheapConcurrentThreshold);
    const auto isPosition = [&](std::size_t v) { return welded[v] == v; };
    auto size = LargeBuffers::makeUncleared<std::uint32_t>(vertexCount);
    concurrentFill(size.data(), vertexCount, [](std::size_t) { return std::uint32_t{0}; });
    concurrentForEachRun(
        vertexCount,
        [&](std::size_t begin, std::size_t end) {
            // Neighbouring positions mostly lie in one piece (a body is
            // one): a run counts them itself and adds the count at once,
            // instead of every thread adding one at a time to that size.
            std::uint32_t root = 0, pending = 0;
            const auto add = [&] {
                if (pending > 0)
                    std::atomic_ref<std::uint32_t>(size[root]).fetch_add(pending, std::memory_order_relaxed);
            };
            for (std::size_t v = begin; v < end; ++v) {
                if (!isPosition(v)) continue;
                const std::uint32_t r = sets.find(static_cast<std::uint32_t>(v));
                if (r != root) {
                    add();
                    root = r;
                    pending = 0;
                }
                ++pending;
            }
            add();
        },
        concurrentRunLength, cheapConcurrentThreshold);
    const auto isPiece = [&](std::size_t v) { return isPosition(v) && sets.isRoot(static_cast<std::uint32_t>(v)); };
    std::atomic<std::size_t> pieces{0};
    std::atomic<std::uint32_t> largestPiece{0};
    concurrentForEachRun(
        vertexCount,
        [&](std::size_t begin, std::size_t end) {
            std::size_t runPieces = 0;
            std::uint32_t runLargest = 0;
            for (std::size_t v = begin; v < end; ++v) {
                if (!isPiece(v)) continue;
                ++runPieces;
                runLargest = std::max(runLargest, size[v]);
            }
            pieces.fetch_add(runPieces, std::memory_order_relaxed);
            std::uint32_t seen = largestPiece.load(std::memory_order_relaxed);
            while (seen < runLargest &&
                   !largestPiece.compare_exchange_weak(seen, runLargest, std::memory_order_relaxed)) {
            }
        },
        cheapItemsPerRun, cheapConcurrentThreshold);
    const std::size_t componentCount = pieces.load();
    const std::uint32_t largest = largestPiece.load();

    // The stray pieces by their roots, in vertex order.
    const auto isStray = [&](std::size_t v) {
        return isPiece(v) && size[v] < 25 && static_cast<std::int64_t>(size[v]) * 1000 < largest;
    };
    LargeBuffers::Buffer<std::uint32_t> strayRoots;
    if (componentCount >= 2) {
        concurrentGather(
            vertexCount, isStray, [&](std::size_t count) { strayRoots.resize(count); },
            [&](std::size_t v, std::size_t slot) { strayRoots[slot] = static_cast<std::uint32_t>(v); });
    }
    const auto droppedCount = static_cast<int>(strayRoots.size());
    if (droppedCount == 0 && degenerateCount == 0 && !droppedMalformed) {
        return mesh;
    }
    std::vector<int> droppedSizes;
    for (std::size_t i = 0; i < strayRoots.size() && i < 8; ++i) {
        droppedSizes.push_back(static_cast<int>(size[strayRoots[i]]));
    }
    auto stray = LargeBuffers::makeUncleared<std::uint8_t>(droppedCount > 0 ? vertexCount : 0);
    concurrentFill(stray.data(), stray.size(), [](std::size_t) { return std::uint8_t{0}; });
    concurrentForEachRun(
        strayRoots.size(),
        [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) stray[strayRoots[i]] = 1;
        },
        cheapItemsPerRun, cheapConcurrentThreshold);
    const LargeBuffers::Buffer<std::uint32_t> surviving =
        keptTriangles(kept, [&](std::size_t t) { return droppedCount == 0 || !stray[sets.find(welded[kept[3 * t]])]; });
    ExtrudedMesh result = compact(std::move(mesh), surviving);
    AppLogger::log(AppLogLevel::debug, AppLogCategory::mesh,
                   "[DC] cleanup: dropped " + std::to_string(droppedCount) + " stray component(s) " +
                       sizeList(droppedSizes) + " + " + std::to_string(degenerateCount) + " degenerate tri(s)");
    return result;
}

ExtrudedMesh withoutSplitOffPiecesUnder(ExtrudedMesh mesh, double largest, std::span<const std::uint32_t> pieceBefore) {
    const std::size_t vertexCount = mesh.vertices.size();
    const std::size_t triangleCount = mesh.indices.size() / 3;
    // The pieces as the package writes them (each position once: crease
    // copies join the sheets they part), and the pieces before the repair:
    // the same with every vertex the repair kept joined to its piece then.
    // A copy the repair made joins its piece through the triangles it shares
    // with the vertices of its sheet.
    const std::vector<std::uint32_t> firstAtPosition = MeshValidation::firstVertexAtPosition(mesh.vertices);
    IndexSets pieces(vertexCount), joined(vertexCount);
    for (std::uint32_t v = 0; v < vertexCount; ++v) {
        pieces.unite(v, firstAtPosition[v]);
        joined.unite(v, firstAtPosition[v]);
    }
    for (std::size_t t = 0; t < triangleCount; ++t) {
        const std::uint32_t* tri = &mesh.indices[3 * t];
        if (!namesExistingVertices(tri, vertexCount)) return mesh;
        for (int corner = 1; corner < 3; ++corner) {
            pieces.unite(tri[0], tri[corner]);
            joined.unite(tri[0], tri[corner]);
        }
    }
    const std::size_t known = std::min(vertexCount, pieceBefore.size());
    for (std::uint32_t v = 0; v < known; ++v) {
        if (pieceBefore[v] < vertexCount) joined.unite(v, pieceBefore[v]);
    }
    // Six times each piece's signed volume, in double: a void's shell is
    // wound inwards, so its volume is negative.
    std::unordered_map<std::uint32_t, double> volumes;
    for (std::size_t t = 0; t < triangleCount; ++t) {
        const std::uint32_t* tri = &mesh.indices[3 * t];
        const Eigen::Vector3d a = mesh.vertices[tri[0]].cast<double>(), b = mesh.vertices[tri[1]].cast<double>(),
                              c = mesh.vertices[tri[2]].cast<double>();
        volumes[pieces.find(tri[0])] += a.dot(b.cross(c));
    }
    if (volumes.size() < 2) return mesh;
    // Of the pieces that were one before the repair, the one enclosing the
    // most (the lowest representative among equals, whatever the map's
    // order) stays.
    std::unordered_map<std::uint32_t, std::uint32_t> keptOfPiece;
    for (const auto& [root, volume] : volumes) {
        const auto [kept, added] = keptOfPiece.try_emplace(joined.find(root), root);
        const double keptVolume = std::abs(volumes.at(kept->second));
        if (!added && (std::abs(volume) > keptVolume || (std::abs(volume) == keptVolume && root < kept->second))) {
            kept->second = root;
        }
    }
    const auto dropped = [&](std::uint32_t root) {
        return keptOfPiece.at(joined.find(root)) != root && std::abs(volumes.at(root)) / 6 < largest;
    };
    bool any = false;
    for (const auto& [root, volume] : volumes) any = any || dropped(root);
    if (!any) return mesh;
    const LargeBuffers::Buffer<std::uint32_t> remaining =
        keptTriangles(mesh.indices, [&](std::size_t t) { return !dropped(pieces.find(mesh.indices[3 * t])); });
    AppLogger::debug(AppLogCategory::mesh, "[DC] dropped " + std::to_string(triangleCount - remaining.size() / 3) +
                                               " triangle(s) of pieces under a cell the repair split off");
    return compact(std::move(mesh), remaining);
}

std::vector<std::uint32_t> piecesByPosition(const ExtrudedMesh& mesh, std::span<const std::uint32_t> firstAtPosition) {
    const std::size_t vertexCount = mesh.vertices.size();
    if (firstAtPosition.size() != vertexCount) return {};
    IndexSets pieces(vertexCount);
    for (std::size_t t = 0; t + 3 <= mesh.indices.size(); t += 3) {
        const std::uint32_t* tri = &mesh.indices[t];
        if (!namesExistingVertices(tri, vertexCount)) return {};
        pieces.unite(firstAtPosition[tri[0]], firstAtPosition[tri[1]]);
        pieces.unite(firstAtPosition[tri[0]], firstAtPosition[tri[2]]);
    }
    std::vector<std::uint32_t> piece(vertexCount);
    for (std::uint32_t v = 0; v < vertexCount; ++v) piece[v] = pieces.find(firstAtPosition[v]);
    return piece;
}

std::vector<MeshComponent> connectedComponents(const ExtrudedMesh& mesh) {
    if (mesh.indices.empty()) {
        return {};
    }
    const std::size_t vertexCount = mesh.vertices.size();
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> adjacency;
    for (std::size_t t = 0; t + 3 <= mesh.indices.size(); t += 3) {
        const std::uint32_t* tri = &mesh.indices[t];
        if (!namesExistingVertices(tri, vertexCount)) continue;
        for (int corner = 0; corner < 3; ++corner) {
            auto& neighbours = adjacency[tri[corner]];
            neighbours.push_back(tri[corner == 0 ? 1 : 0]);
            neighbours.push_back(tri[corner == 2 ? 1 : 2]);
        }
    }

    std::vector<MeshComponent> components;
    std::vector<char> visited(vertexCount, 0);
    std::vector<std::uint32_t> stack;
    const float largestFloat = std::numeric_limits<float>::max();
    for (std::uint32_t v = 0; v < vertexCount; ++v) {
        const auto start = adjacency.find(v);
        if (start == adjacency.end() || visited[v]) continue;
        MeshComponent component;
        component.min = Eigen::Vector3f::Constant(largestFloat);
        component.max = Eigen::Vector3f::Constant(-largestFloat);
        visited[v] = 1;
        stack.push_back(v);
        while (!stack.empty()) {
            const std::uint32_t x = stack.back();
            stack.pop_back();
            ++component.count;
            component.vertexIndices.push_back(static_cast<int>(x));
            for (int i = 0; i < 3; ++i) {
                component.min[i] = std::fmin(component.min[i], mesh.vertices[x][i]);
                component.max[i] = std::fmax(component.max[i], mesh.vertices[x][i]);
            }
            for (const std::uint32_t neighbour : adjacency[x]) {
                if (!visited[neighbour]) {
                    visited[neighbour] = 1;
                    stack.push_back(neighbour);
                }
            }
        }
        components.push_back(std::move(component));
    }
    std::stable_sort(components.begin(), components.end(),
                     [](const MeshComponent& a, const MeshComponent& b) { return a.count > b.count; });
    return components;
}

namespace {

// A summed normal made unit, or (0, 1, 0) where it vanishes or is not finite.
Eigen::Vector3f unitOrUp(const Eigen::Vector3f& sum) {
    const float length = std::sqrt((sum.x() * sum.x() + sum.y() * sum.y()) + sum.z() * sum.z());
    return length > 1e-10f ? Eigen::Vector3f(sum / length) : Eigen::Vector3f(0, 1, 0);
}

// One vertex's normal from its field gradient g and the sum of the face
// normals around it: the unit gradient, unless it is unusable or, guarded,
// more than 60 degrees off the smooth normal (the sum made unit).
Eigen::Vector3f gradientOrSmoothNormal(const Eigen::Vector3f& g, const Eigen::Vector3f& sum, bool guarded) {
    const float g2 = (g.x() * g.x() + g.y() * g.y()) + g.z() * g.z();
    // A NaN gradient is as unusable as a vanishing one.
    if (!(g2 > 1e-10f)) return unitOrUp(sum);
    const Eigen::Vector3f n = g / std::sqrt(g2);
    if (!guarded) return n;
    // Clearly within 60 degrees (a cosine above 0.51, a sum clearly long
    // enough and finite): the gradient, without making the sum unit. Only
    // near the limit does the exact comparison decide.
    const float along = n.x() * sum.x() + n.y() * sum.y() + n.z() * sum.z();
    const float sum2 = (sum.x() * sum.x() + sum.y() * sum.y()) + sum.z() * sum.z();
    if (along > 0 && sum2 >= 1e-18f && sum2 <= std::numeric_limits<float>::max() && along * along >= 0.2601f * sum2) {
        return n;
    }
    const Eigen::Vector3f smooth = unitOrUp(sum);
    if (smooth.squaredNorm() > 1e-12f && n.dot(smooth) < 0.5f) return smooth;
    return n;
}

// Adds the (area-weighted) face normals of the triangles [begin, end) into
// the sums of the vertices in [first, last), each vertex's faces in index
// order.
void sumFaceNormals(const std::vector<Eigen::Vector3f>& vertices, const std::vector<std::uint32_t>& indices,
                    std::size_t begin, std::size_t end, std::size_t first, std::size_t last,
                    std::vector<Eigen::Vector3f>& sums) {
    const std::size_t count = vertices.size();
    const std::size_t span = last - first;
    for (std::size_t t = 3 * begin; t < 3 * end; t += 3) {
        const std::uint32_t i0 = indices[t], i1 = indices[t + 1], i2 = indices[t + 2];
        // Unsigned wrap-around makes each a single comparison.
        const bool own0 = i0 - first < span, own1 = i1 - first < span, own2 = i2 - first < span;
        if (!(own0 || own1 || own2)) continue;
        if (i0 >= count || i1 >= count || i2 >= count) continue;
        const Eigen::Vector3f n = (vertices[i1] - vertices[i0]).cross(vertices[i2] - vertices[i0]);
        if (own0) sums[i0] += n;
        if (own1) sums[i1] += n;
        if (own2) sums[i2] += n;
    }
}

// The lowest and highest vertex index each block of triangles names.
struct TriangleBlocks {
    static constexpr std::size_t size = 512;
    std::vector<std::uint32_t> lowest, highest;
};

TriangleBlocks triangleBlocks(const std::vector<std::uint32_t>& indices) {
    const std::size_t triangleCount = indices.size() / 3;
    const std::size_t blockCount = (triangleCount + TriangleBlocks::size - 1) / TriangleBlocks::size;
    TriangleBlocks blocks{std::vector<std::uint32_t>(blockCount), std::vector<std::uint32_t>(blockCount)};
    parallelFor(blockCount, [&](std::size_t block) {
        const std::size_t begin = 3 * block * TriangleBlocks::size;
        const std::size_t end = 3 * std::min(triangleCount, (block + 1) * TriangleBlocks::size);
        std::uint32_t lowest = std::numeric_limits<std::uint32_t>::max(), highest = 0;
        for (std::size_t i = begin; i < end; ++i) {
            lowest = std::min(lowest, indices[i]);
            highest = std::max(highest, indices[i]);
        }
        blocks.lowest[block] = lowest;
        blocks.highest[block] = highest;
    });
    return blocks;
}

// Fills `normals` (one per vertex) with normal(v, sum of v's face normals). On
// several threads the vertices are split into one range per thread; each
// range sums only its own vertices, from the blocks of triangles that name
// them, so every sum is folded in index order as on one thread.
template <class Normal>
void forEachFaceNormalSum(const std::vector<Eigen::Vector3f>& vertices, const std::vector<std::uint32_t>& indices,
                          std::vector<Eigen::Vector3f>& normals, Normal&& normal) {
    const std::size_t count = vertices.size();
    const std::size_t triangleCount = indices.size() / 3;
    // Each range's sums start from zero on the thread that makes them, which
    // touches their pages first.
    normals.clear();
    normals.resize(count);
    const auto clear = [&](std::size_t first, std::size_t last) {
        std::fill(normals.begin() + static_cast<std::ptrdiff_t>(first),
                  normals.begin() + static_cast<std::ptrdiff_t>(last), Eigen::Vector3f::Zero());
    };
    const auto finish = [&](std::size_t first, std::size_t last) {
        for (std::size_t v = first; v < last; ++v) normals[v] = normal(v, normals[v]);
    };
    const WorkerPool* pool = WorkerPool::current();
    const std::size_t threads = pool != nullptr ? pool->threadCount() : WorkerPool::sharedThreadCount();
    // Small meshes stay on the calling thread, where spreading costs more than it saves.
    const std::size_t ranges = count < 2048 ? 1 : std::clamp<std::size_t>(threads, 1, count / 1024);
    if (ranges == 1) {
        clear(0, count);
        sumFaceNormals(vertices, indices, 0, triangleCount, 0, count, normals);
        finish(0, count);
        return;
    }
    const TriangleBlocks blocks = triangleBlocks(indices);
    parallelFor(ranges, [&](std::size_t r) {
        const std::size_t first = count * r / ranges, last = count * (r + 1) / ranges;
        clear(first, last);
        for (std::size_t block = 0; block < blocks.lowest.size(); ++block) {
            if (blocks.highest[block] < first || blocks.lowest[block] >= last) continue;
            const std::size_t begin = block * TriangleBlocks::size;
            sumFaceNormals(
                vertices, indices, begin, std::min(triangleCount, begin + TriangleBlocks::size), first, last, normals);
        }
        finish(first, last);
    });
}

}  // namespace

std::vector<Eigen::Vector3f> computeSmoothNormals(const std::vector<Eigen::Vector3f>& vertices,
                                                  const std::vector<std::uint32_t>& indices) {
    // As much room as the vertex list has, for the same appended copies.
    std::vector<Eigen::Vector3f> normals;
    LargeBuffers::reserve(normals, vertices.capacity());
    forEachFaceNormalSum(
        vertices, indices, normals, [](std::size_t, const Eigen::Vector3f& sum) { return unitOrUp(sum); });
    return normals;
}

std::vector<Eigen::Vector3f> computeGradientNormals(const std::vector<Eigen::Vector3f>& vertices,
                                                    const std::vector<std::uint32_t>& indices,
                                                    const SDFEvaluable& sdf) {
    std::vector<Eigen::Vector3f> gradients(vertices.size());
    concurrentForEachIndex(
        vertices.size(), [&](std::size_t i) { gradients[i] = sdf.evaluateWithGradient(vertices[i]).gradient; });
    return gradientNormals(vertices, indices, gradients, isBooleanCombinator(sdf));
}

std::vector<Eigen::Vector3f> gradientNormals(const std::vector<Eigen::Vector3f>& vertices,
                                             const std::vector<std::uint32_t>& indices,
                                             const std::vector<Eigen::Vector3f>& gradients, bool guarded) {
    std::vector<Eigen::Vector3f> normals;
    LargeBuffers::reserve(normals, vertices.capacity());
    forEachFaceNormalSum(vertices, indices, normals, [&](std::size_t v, const Eigen::Vector3f& sum) {
        return v < gradients.size() ? gradientOrSmoothNormal(gradients[v], sum, guarded) : unitOrUp(sum);
    });
    return normals;
}

std::vector<std::uint32_t> droppingPositionDegenerateTriangles(std::vector<std::uint32_t> indices,
                                                               const std::vector<Eigen::Vector3f>& vertices) {
    // Component-wise float comparison: 0 == -0 and NaN never equals.
    const auto samePosition = [](const Eigen::Vector3f& a, const Eigen::Vector3f& b) {
        return a.x() == b.x() && a.y() == b.y() && a.z() == b.z();
    };
    // Kept triangles move forward in place: a fresh list costs more to touch
    // than the pass itself.
    std::size_t kept = 0;
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
        // A triangle naming a vertex past the list is not judged; later passes skip it too.
        const bool named = indices[t] < vertices.size() && indices[t + 1] < vertices.size() &&
                           indices[t + 2] < vertices.size();
        if (named) {
            const Eigen::Vector3f& p0 = vertices[indices[t]];
            const Eigen::Vector3f& p1 = vertices[indices[t + 1]];
            const Eigen::Vector3f& p2 = vertices[indices[t + 2]];
            if (samePosition(p0, p1) || samePosition(p1, p2) || samePosition(p0, p2)) continue;
        }
        for (std::size_t k = 0; k < 3; ++k) indices[kept + k] = indices[t + k];
        kept += 3;
    }
    indices.resize(kept);
    return indices;
}

bool spreadsOverThreads(std::size_t count, std::size_t threshold) {
    if (count < threshold) return false;
    // Outside a pool the calling thread works beside the shared pool's workers.
    const WorkerPool* pool = WorkerPool::current();
    return pool == nullptr || pool->threadCount() > 1;
}

namespace {

// Faults in every page of [data, data + bytes) that is `pageBytes` long by
// an atomic write that keeps its first byte, `pagesPerRun` pages to a run.
void prefaultPages(void* data, std::size_t bytes, std::uintptr_t pageBytes, std::size_t pagesPerRun) {
    if (data == nullptr || bytes == 0) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t firstPage = begin / pageBytes;
    const std::size_t pages = (begin + bytes - 1) / pageBytes - firstPage + 1;
    concurrentForEachRun(
        pages,
        [&](std::size_t first, std::size_t last) {
            for (std::size_t page = first; page < last; ++page) {
                auto* byte = reinterpret_cast<unsigned char*>(std::max(begin, (firstPage + page) * pageBytes));
                std::atomic_ref<unsigned char>(*byte).fetch_or(0, std::memory_order_relaxed);
            }
        },
        pagesPerRun, 2);
}

}  // namespace

// Runs of a few dozen small pages: a fault costs microseconds, far more than
// handing out a run.
void concurrentPrefault(void* data, std::size_t bytes) { prefaultPages(data, bytes, 4096, 32); }

void concurrentPrefaultHugePages(void* data, std::size_t bytes) {
    if (!LargeBuffers::onWholeHugePages(bytes)) return;
    prefaultPages(data, bytes, LargeBuffers::hugePageBytes, 1);
}

void concurrentForEachIndex(std::size_t count, const std::function<void(std::size_t)>& body) {
    concurrentForEachRun(count, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) body(i);
    });
}

void concurrentForEachRun(std::size_t count, const std::function<void(std::size_t, std::size_t)>& body,
                          std::size_t runLength, std::size_t threshold) {
    // Items handed out in runs: the pool's two shared counters per item would
    // cost more than a projection step when every worker takes them by turns.
    const std::size_t run = std::max<std::size_t>(runLength, 1);
    const std::size_t runs = (count + run - 1) / run;
    const auto runAt = [&](std::size_t r) { body(r * run, std::min(count, (r + 1) * run)); };
    if (!spreadsOverThreads(count, threshold)) {
        for (std::size_t r = 0; r < runs; ++r) runAt(r);
        return;
    }
    parallelFor(runs, runAt);
}

}  // namespace brenmoor::DualContouring
