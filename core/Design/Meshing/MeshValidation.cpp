#include "Design/Meshing/MeshValidation.hpp"

#include <algorithm>
#include <array>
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
#include "Utilities/WorkerPool.hpp"

namespace brenmoor {

namespace {

// Loops over triangles or vertices go to the worker pool in runs of this
// many items: enough work per run to outweigh handing it out.
constexpr std::size_t itemsPerRun = 4096;

template <class T>
std::atomic_ref<T> shared(T& value) {
    return std::atomic_ref<T>(value);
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
    // Sides of edges used twice the same way.
    std::size_t sameWay = 0;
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
        if (run == 2 && !onceEachWay) counts.sameWay += 2;
        i = j;
    }
}

// Sides are grouped by their lower vertex into blocks of this many vertices
// (a power of two): a block's sides are sorted within the cache.
constexpr unsigned blockShift = 10;
constexpr std::uint32_t verticesPerBlock = std::uint32_t{1} << blockShift;
// Triangles are tallied and scattered in chunks of this many, each chunk
// into slots of its own: no two threads write one counter or one slot.
constexpr std::size_t trianglesPerChunk = 8192;

// A side's entry: in the top bits the lower vertex's place in its block,
// below them the higher vertex, and in the lowest bit whether the side runs
// from the lower to the higher. 32 bits hold the vertices of a mesh whose
// numbers fit `placeShift<std::uint32_t> - 1` bits, which halves what the
// passes below move.
template <class Entry>
constexpr unsigned placeShift = 8 * sizeof(Entry) - blockShift;

template <class Entry>
Entry sideEntry(std::uint32_t a, std::uint32_t b) {
    const std::uint32_t lower = std::min(a, b), higher = std::max(a, b);
    return static_cast<Entry>((Entry{lower & (verticesPerBlock - 1)} << placeShift<Entry>) | (Entry{higher} << 1) |
                              (a < b ? 1 : 0));
}

// Counts the edges of one block's entries: a counting sort on the lower
// vertex's place into `sorted` (without that place), then each vertex's
// keys sorted by the higher vertex and counted by runs.
template <class Entry>
void countBlock(std::span<const Entry> entries, std::vector<Entry>& sorted, EdgeCounts& counts) {
    constexpr unsigned shift = placeShift<Entry>;
    std::array<std::uint32_t, verticesPerBlock + 1> start{};
    for (const Entry e : entries) ++start[(e >> shift) + 1];
    for (std::uint32_t v = 0; v < verticesPerBlock; ++v) start[v + 1] += start[v];
    std::array<std::uint32_t, verticesPerBlock> next;
    std::copy(start.begin(), start.end() - 1, next.begin());
    sorted.resize(entries.size());
    for (const Entry e : entries) sorted[next[e >> shift]++] = e & ((Entry{1} << shift) - 1);
    for (std::uint32_t v = 0; v < verticesPerBlock; ++v) {
        Entry* first = sorted.data() + start[v];
        Entry* last = sorted.data() + start[v + 1];
        // A vertex has a handful of sides: an insertion sort beats a call.
        for (Entry* i = first + 1; i < last; ++i) {
            const Entry key = *i;
            Entry* j = i;
            for (; j != first && *(j - 1) > key; --j) *j = *(j - 1);
            *j = key;
        }
        countRuns(first, last, counts);
    }
}

// The triangle sides sorted by their lower vertex and counted by runs of
// equal keys. Each chunk of triangles tallies its sides per block of lower
// vertices; the tallies give every chunk its own slots in every block, into
// which it scatters its sides without a locked instruction; each block is
// then sorted by a counting sort on the lower vertex and each vertex's few
// keys by the higher one. The counts are the same however the work was
// split. With `sets`, also unites the corners of every triangle and marks
// the vertices used. Without `Concurrent` the unions must run on one thread
// (they do where the triangles do not spread over threads).
template <bool Concurrent, class Entry>
EdgeCounts countEdges(std::span<const std::uint32_t> indices, std::size_t vertexCount, ConcurrentDisjointSets* sets,
                      LargeBuffers::Buffer<std::uint8_t>& used) {
    const std::size_t triangleCount = indices.size() / 3;
    BRENMOOR_CHECK(3 * triangleCount <= std::numeric_limits<std::uint32_t>::max(),
                   "mesh validation: more triangle sides than 32-bit offsets can count");
    const std::size_t blocks = (vertexCount + verticesPerBlock - 1) / verticesPerBlock;
    const std::size_t chunks = (triangleCount + trianglesPerChunk - 1) / trianglesPerChunk;
    // The loops over blocks spread over the threads where the triangles do.
    const std::size_t threshold =
        DualContouring::spreadsOverThreads(triangleCount, DualContouring::cheapConcurrentThreshold)
            ? 0
            : std::numeric_limits<std::size_t>::max();
    const auto eachSide = [&](std::size_t begin, std::size_t end, auto&& visit) {
        for (std::size_t t = begin; t < end; ++t) {
            const std::uint32_t* c = &indices[3 * t];
            visit(c[0], c[1]);
            visit(c[1], c[2]);
            visit(c[2], c[0]);
        }
    };
    // slots[chunk · blocks + block]: first the number of the chunk's sides
    // in the block, then where the first of them goes within the block.
    auto slots = LargeBuffers::makeUncleared<std::uint32_t>(chunks * blocks);
    DualContouring::concurrentForEachRun(
        triangleCount,
        [&](std::size_t begin, std::size_t end) {
            std::uint32_t* tally = &slots[begin / trianglesPerChunk * blocks];
            std::fill(tally, tally + blocks, 0);
            eachSide(begin, end, [&](std::uint32_t a, std::uint32_t b) { ++tally[std::min(a, b) >> blockShift]; });
            if (sets == nullptr) return;
            for (std::size_t t = begin; t < end; ++t) {
                const std::uint32_t* c = &indices[3 * t];
                for (int k = 0; k < 3; ++k) shared(used[c[k]]).store(1, std::memory_order_relaxed);
                sets->template unite<Concurrent>(c[0], c[1]);
                sets->template unite<Concurrent>(c[1], c[2]);
            }
        },
        trianglesPerChunk, threshold);
    // blockStart[b]: block b's first entry (one more: the total).
    std::vector<std::size_t> blockStart(blocks + 1, 0);
    DualContouring::concurrentForEachRun(
        blocks,
        [&](std::size_t begin, std::size_t end) {
            for (std::size_t b = begin; b < end; ++b) {
                std::uint32_t sum = 0;
                for (std::size_t c = 0; c < chunks; ++c) sum += std::exchange(slots[c * blocks + b], sum);
                blockStart[b + 1] = sum;
            }
        },
        64, threshold);
    for (std::size_t b = 0; b < blocks; ++b) blockStart[b + 1] += blockStart[b];

    // Every entry is written by the scatter: no value to start from.
    auto entries = LargeBuffers::makeUncleared<Entry>(3 * triangleCount);
    DualContouring::concurrentForEachRun(
        triangleCount,
        [&](std::size_t begin, std::size_t end) {
            std::uint32_t* next = &slots[begin / trianglesPerChunk * blocks];
            eachSide(begin, end, [&](std::uint32_t a, std::uint32_t b) {
                const std::size_t block = std::min(a, b) >> blockShift;
                entries[blockStart[block] + next[block]++] = sideEntry<Entry>(a, b);
            });
        },
        trianglesPerChunk, threshold);

    std::atomic<std::size_t> boundary{0}, nonManifold{0}, faults{0}, sameWay{0};
    DualContouring::concurrentForEachRun(
        blocks,
        [&](std::size_t begin, std::size_t end) {
            EdgeCounts counts;
            std::vector<Entry> sorted;
            for (std::size_t b = begin; b < end; ++b) {
                countBlock(std::span<const Entry>(entries.data() + blockStart[b], entries.data() + blockStart[b + 1]),
                           sorted, counts);
            }
            boundary += counts.boundary;
            nonManifold += counts.nonManifold;
            faults += counts.orientedFaults;
            sameWay += counts.sameWay;
        },
        4, threshold);
    return {boundary.load(), nonManifold.load(), faults.load(), sameWay.load()};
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
    const bool concurrent =
        DualContouring::spreadsOverThreads(indices.size() / 3, DualContouring::cheapConcurrentThreshold);
    const bool narrow = vertexCount <= (std::size_t{1} << (placeShift<std::uint32_t> - 1));
    const auto count = [&]<class Entry>() {
        return concurrent ? countEdges<true, Entry>(indices, vertexCount, forest, used)
                          : countEdges<false, Entry>(indices, vertexCount, forest, used);
    };
    const EdgeCounts edges = narrow ? count.template operator()<std::uint32_t>()
                                    : count.template operator()<std::uint64_t>();
    MeshValidation::Topology topology;
    if (sets) topology.report.componentCount = countComponents(*sets, used);
    topology.report.boundaryEdgeCount = static_cast<int>(edges.boundary);
    topology.report.nonManifoldEdgeCount = static_cast<int>(edges.nonManifold);
    topology.report.windingFaultCount = static_cast<int>(edges.sameWay);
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
    const Topology raw = topologyOf(mesh.indices);
    const MeshValidationReport& r = raw.report;
    const MeshValidationReport& j = welded.topology.report;
    MeshValidationReport report{std::min(r.componentCount, j.componentCount),
                                std::min(r.boundaryEdgeCount, j.boundaryEdgeCount),
                                std::min(r.nonManifoldEdgeCount, j.nonManifoldEdgeCount)};
    // The written mesh's faulty sides that the counts taken do not show
    // (two sheets a weld glues along an edge the raw list keeps apart).
    const auto overusedSides = [](const Topology& t) {
        return t.orientedFaults - static_cast<std::size_t>(t.report.boundaryEdgeCount + t.report.windingFaultCount);
    };
    const std::size_t shown =
        static_cast<std::size_t>(report.boundaryEdgeCount) +
        (report.nonManifoldEdgeCount == j.nonManifoldEdgeCount ? overusedSides(welded.topology) : overusedSides(raw));
    const std::size_t faults = welded.topology.orientedFaults;
    report.windingFaultCount = static_cast<int>(faults > shown ? faults - shown : 0);
    return {report, faults};
}

Topology inspect(const ExtrudedMesh& mesh) { return completed(mesh, weldedTopology(mesh)); }

MeshValidationReport validate(const ExtrudedMesh& mesh) { return inspect(mesh).report; }

}  // namespace MeshValidation

}  // namespace brenmoor
