#include "Design/Meshing/MeshValidation.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <span>
#include <utility>

#include "Design/Meshing/ConcurrentDisjointSets.hpp"
#include "Design/Meshing/DualContouring.hpp"
#include "Design/Meshing/SmallestVertexOfClass.hpp"
#include "Platform/LargeBuffers.hpp"
#include "Utilities/Check.hpp"

namespace brenmoor {

namespace {

// Loops over triangles or vertices go to the worker pool in runs of this
// many items: enough work per run to outweigh handing it out.
constexpr std::size_t itemsPerRun = 4096;

template <class T>
std::atomic_ref<T> shared(T& value) {
    return std::atomic_ref<T>(value);
}

// One more in `count`, the old value returned; a locked instruction only
// where threads share the count.
template <bool Concurrent>
std::uint32_t incremented(std::uint32_t& count) {
    if constexpr (Concurrent) return shared(count).fetch_add(1, std::memory_order_relaxed);
    return count++;
}

// The bits of a coordinate with -0 folded into +0, so that equal values
// hash alike.
std::uint32_t positionBits(float f) { return std::bit_cast<std::uint32_t>(f + 0.0f); }

std::uint64_t positionHash(const Eigen::Vector3f& p) {
    std::uint64_t h = 1469598103934665603ull;
    for (std::uint32_t v : {positionBits(p.x()), positionBits(p.y()), positionBits(p.z())}) {
        h ^= v;
        h *= 1099511628211ull;
        h ^= h >> 29;
    }
    return h;
}

bool hasNaN(const Eigen::Vector3f& p) { return std::isnan(p.x()) || std::isnan(p.y()) || std::isnan(p.z()); }

// The largest of a non-empty index list, found on the pool.
std::uint32_t largestIndex(std::span<const std::uint32_t> indices) {
    std::atomic<std::uint32_t> largest{0};
    DualContouring::concurrentForEachRun(
        indices.size(),
        [&](std::size_t begin, std::size_t end) {
            const std::uint32_t local = *std::max_element(indices.begin() + begin, indices.begin() + end);
            std::uint32_t seen = largest.load(std::memory_order_relaxed);
            while (seen < local && !largest.compare_exchange_weak(seen, local, std::memory_order_relaxed)) {
            }
        },
        itemsPerRun, DualContouring::cheapConcurrentThreshold);
    return largest.load();
}

// The indices renumbered 0 … k−1 in the order of their values; the topology
// does not depend on the numbers themselves.
std::vector<std::uint32_t> denselyNumbered(std::span<const std::uint32_t> indices) {
    std::vector<std::uint32_t> values(indices.begin(), indices.end());
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    std::vector<std::uint32_t> dense(indices.size());
    for (std::size_t i = 0; i < indices.size(); ++i) {
        dense[i] =
            static_cast<std::uint32_t>(std::lower_bound(values.begin(), values.end(), indices[i]) - values.begin());
    }
    return dense;
}

struct EdgeCounts {
    std::size_t boundary = 0;
    std::size_t nonManifold = 0;
    std::size_t orientedFaults = 0;
};

// Counts the runs of one lower vertex's sorted entries (each the higher
// vertex shifted up by one, the lowest bit set when the side runs from the
// lower vertex to the higher).
template <class Entry>
void countRuns(const Entry* first, const Entry* last, EdgeCounts& counts) {
    for (const Entry* i = first; i != last;) {
        const Entry* j = i + 1;
        while (j != last && (*j >> 1) == (*i >> 1)) ++j;
        const auto run = static_cast<std::size_t>(j - i);
        if (run == 1) ++counts.boundary;
        if (run >= 3) ++counts.nonManifold;
        const bool onceEachWay = run == 2 && (i[0] & 1) == 0 && (i[1] & 1) == 1;
        if (!onceEachWay) counts.orientedFaults += run;
        i = j;
    }
}

// The triangle sides as one key array sorted by a counting sort on the lower
// vertex, then each vertex's few keys by the higher one, and counted by runs
// of equal keys. Threads count, scatter and sort at once; the counts are the
// same however the work was split. With `sets`, also unites the corners of
// every triangle and marks the vertices used. Without `Concurrent` the
// triangle loops must run on one thread (they do where the triangles do not
// spread over threads).
template <bool Concurrent, class Entry>
EdgeCounts countEdges(std::span<const std::uint32_t> indices, std::size_t vertexCount, ConcurrentDisjointSets* sets,
                      LargeBuffers::Buffer<std::uint8_t>& used) {
    const std::size_t triangleCount = indices.size() / 3;
    BRENMOOR_CHECK(3 * triangleCount <= std::numeric_limits<std::uint32_t>::max(),
                   "mesh validation: more triangle sides than 32-bit offsets can count");
    // ends[v]: first the number of sides whose lower vertex is v, then the
    // start of v's keys, and after the scatter the end of them.
    auto ends = LargeBuffers::makeUncleared<std::uint32_t>(vertexCount);
    DualContouring::concurrentFill(ends.data(), vertexCount, [](std::size_t) { return std::uint32_t{0}; });
    const auto eachSide = [&](std::size_t begin, std::size_t end, auto&& visit) {
        for (std::size_t t = begin; t < end; ++t) {
            const std::uint32_t* c = &indices[3 * t];
            visit(c[0], c[1]);
            visit(c[1], c[2]);
            visit(c[2], c[0]);
        }
    };
    DualContouring::concurrentForEachRun(
        triangleCount,
        [&](std::size_t begin, std::size_t end) {
            eachSide(
                begin, end, [&](std::uint32_t a, std::uint32_t b) { incremented<Concurrent>(ends[std::min(a, b)]); });
            if (sets == nullptr) return;
            for (std::size_t t = begin; t < end; ++t) {
                const std::uint32_t* c = &indices[3 * t];
                for (int k = 0; k < 3; ++k) shared(used[c[k]]).store(1, std::memory_order_relaxed);
                sets->template unite<Concurrent>(c[0], c[1]);
                sets->template unite<Concurrent>(c[1], c[2]);
            }
        },
        itemsPerRun, DualContouring::cheapConcurrentThreshold);
    DualContouring::concurrentExclusiveScan(ends.data(), vertexCount);

    // Every entry is written by the scatter: no value to start from.
    auto entries = LargeBuffers::makeUncleared<Entry>(3 * triangleCount);
    DualContouring::concurrentForEachRun(
        triangleCount,
        [&](std::size_t begin, std::size_t end) {
            eachSide(begin, end, [&](std::uint32_t a, std::uint32_t b) {
                const std::uint32_t slot = incremented<Concurrent>(ends[std::min(a, b)]);
                entries[slot] = (static_cast<Entry>(std::max(a, b)) << 1) | (a < b ? 1 : 0);
            });
        },
        itemsPerRun, DualContouring::cheapConcurrentThreshold);

    EdgeCounts total;
    std::atomic<std::size_t> boundary{0}, nonManifold{0}, faults{0};
    DualContouring::concurrentForEachRun(
        vertexCount,
        [&](std::size_t begin, std::size_t end) {
            EdgeCounts counts;
            for (std::size_t v = begin; v < end; ++v) {
                Entry* first = entries.data() + (v == 0 ? 0 : ends[v - 1]);
                Entry* last = entries.data() + ends[v];
                std::sort(first, last);
                countRuns(first, last, counts);
            }
            boundary += counts.boundary;
            nonManifold += counts.nonManifold;
            faults += counts.orientedFaults;
        },
        itemsPerRun, DualContouring::cheapConcurrentThreshold);
    total.boundary = boundary;
    total.nonManifold = nonManifold;
    total.orientedFaults = faults;
    return total;
}

int countComponents(const ConcurrentDisjointSets& sets, const LargeBuffers::Buffer<std::uint8_t>& used) {
    std::atomic<std::size_t> components{0};
    DualContouring::concurrentForEachRun(
        used.size(),
        [&](std::size_t begin, std::size_t end) {
            std::size_t roots = 0;
            for (std::size_t v = begin; v < end; ++v) {
                if (used[v] && sets.isRoot(static_cast<std::uint32_t>(v))) ++roots;
            }
            components += roots;
        },
        itemsPerRun, DualContouring::cheapConcurrentThreshold);
    return static_cast<int>(components.load());
}

// For every vertex, the smallest vertex at exactly its position. Positions
// compare with float equality; a NaN coordinate equals nothing.
template <class Result>
Result firstAtPosition(const std::vector<Eigen::Vector3f>& vertices) {
    return smallestVertexOfClass<Result>(
        vertices.size(), [&](std::size_t i) { return positionHash(vertices[i]); },
        [&](std::uint32_t i, std::uint32_t j) { return vertices[i] == vertices[j]; },
        [&](std::size_t i) { return !hasNaN(vertices[i]); });
}

// The topology of a triangle index list; components only with `components`.
MeshValidation::Topology tallied(std::span<const std::uint32_t> input, bool components) {
    if (input.empty()) return {};
    const std::uint32_t maxIndex = largestIndex(input);
    // Sparse indices are renumbered densely first, so the tables below never
    // grow past the index count whatever values the indices hold.
    const bool sparse = maxIndex >= input.size();
    const std::vector<std::uint32_t> dense = sparse ? denselyNumbered(input) : std::vector<std::uint32_t>{};
    const std::span<const std::uint32_t> indices = sparse ? std::span<const std::uint32_t>(dense) : input;
    const std::size_t vertexCount =
        static_cast<std::size_t>(sparse ? *std::max_element(indices.begin(), indices.end()) : maxIndex) + 1;

    std::optional<ConcurrentDisjointSets> sets;
    LargeBuffers::Buffer<std::uint8_t> used;
    if (components) {
        sets.emplace(vertexCount);
        used = LargeBuffers::makeUncleared<std::uint8_t>(vertexCount);
        DualContouring::concurrentFill(used.data(), vertexCount, [](std::size_t) { return std::uint8_t{0}; });
    }
    ConcurrentDisjointSets* const forest = sets ? &*sets : nullptr;
    // A key of 32 bits holds the higher vertex and the direction while the
    // vertex numbers leave the top bit free.
    const bool wide = vertexCount > (std::size_t{1} << 31);
    const bool concurrent =
        DualContouring::spreadsOverThreads(indices.size() / 3, DualContouring::cheapConcurrentThreshold);
    const EdgeCounts edges = wide         ? countEdges<true, std::uint64_t>(indices, vertexCount, forest, used)
                             : concurrent ? countEdges<true, std::uint32_t>(indices, vertexCount, forest, used)
                                          : countEdges<false, std::uint32_t>(indices, vertexCount, forest, used);
    MeshValidation::Topology topology;
    if (sets) topology.report.componentCount = countComponents(*sets, used);
    topology.report.boundaryEdgeCount = static_cast<int>(edges.boundary);
    topology.report.nonManifoldEdgeCount = static_cast<int>(edges.nonManifold);
    topology.orientedFaults = edges.orientedFaults;
    return topology;
}

}  // namespace

namespace MeshValidation {

Topology topologyOf(std::span<const std::uint32_t> indices) { return tallied(indices, true); }

Topology edgeTopologyOf(std::span<const std::uint32_t> indices) { return tallied(indices, false); }

MeshValidationReport validate(const std::vector<std::uint32_t>& indices) { return topologyOf(indices).report; }

std::vector<std::uint32_t> firstVertexAtPosition(const std::vector<Eigen::Vector3f>& vertices) {
    return firstAtPosition<std::vector<std::uint32_t>>(vertices);
}

std::vector<std::uint32_t> weldedIndices(const ExtrudedMesh& mesh) {
    const auto& indices = mesh.indices;
    if (indices.empty() || largestIndex(indices) >= mesh.vertices.size()) return indices;
    const std::vector<std::uint32_t> first = firstVertexAtPosition(mesh.vertices);
    std::vector<std::uint32_t> welded(indices.size());
    DualContouring::concurrentFill(welded.data(), indices.size(), [&](std::size_t i) { return first[indices[i]]; });
    return welded;
}

WeldedTopology weldedTopology(const ExtrudedMesh& mesh) {
    const auto& indices = mesh.indices;
    if (indices.empty()) return {};
    // Indices past the vertex list are not welded.
    if (largestIndex(indices) >= mesh.vertices.size()) return {topologyOf(indices), {}, false};
    WeldedTopology welded{{}, firstAtPosition<LargeBuffers::Buffer<std::uint32_t>>(mesh.vertices), false};
    const auto& first = welded.firstAtPosition;
    // The welded list is made only where welding joins something: a mesh
    // without copies of positions needs none.
    welded.joinsVertices =
        DualContouring::concurrentAny(indices.size(), [&](std::size_t i) { return first[indices[i]] != indices[i]; });
    if (!welded.joinsVertices) {
        welded.topology = topologyOf(indices);
        return welded;
    }
    auto joined = LargeBuffers::makeUncleared<std::uint32_t>(indices.size());
    DualContouring::concurrentFill(joined.data(), indices.size(), [&](std::size_t i) { return first[indices[i]]; });
    welded.topology = topologyOf(joined);
    return welded;
}

Topology completed(const ExtrudedMesh& mesh, const WeldedTopology& welded) {
    // Welding only joins: the welded list has no more components than the
    // raw one, and with no winding fault it has no open or overused edge, so
    // the raw counts cannot be smaller.
    if (!welded.joinsVertices || welded.topology.orientedFaults == 0) return welded.topology;
    const MeshValidationReport r = topologyOf(mesh.indices).report;
    const MeshValidationReport& j = welded.topology.report;
    return {{std::min(r.componentCount, j.componentCount), std::min(r.boundaryEdgeCount, j.boundaryEdgeCount),
             std::min(r.nonManifoldEdgeCount, j.nonManifoldEdgeCount)},
            welded.topology.orientedFaults};
}

Topology inspect(const ExtrudedMesh& mesh) { return completed(mesh, weldedTopology(mesh)); }

MeshValidationReport validate(const ExtrudedMesh& mesh) { return inspect(mesh).report; }

}  // namespace MeshValidation

}  // namespace brenmoor
