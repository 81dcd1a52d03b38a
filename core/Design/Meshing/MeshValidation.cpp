#include "Design/Meshing/MeshValidation.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace brenmoor {

namespace {

// Disjoint-set forest over flat arrays: path halving, union by rank.
struct DisjointSet {
    std::vector<std::uint32_t> parent;
    std::vector<std::uint8_t> rank;

    explicit DisjointSet(std::size_t count) : parent(count), rank(count, 0) {
        for (std::size_t i = 0; i < count; ++i) parent[i] = static_cast<std::uint32_t>(i);
    }

    std::uint32_t find(std::uint32_t x) {
        while (parent[x] != x) {
            parent[x] = parent[parent[x]];
            x = parent[x];
        }
        return x;
    }

    void unite(std::uint32_t a, std::uint32_t b) {
        std::uint32_t ra = find(a);
        std::uint32_t rb = find(b);
        if (ra == rb) return;
        if (rank[ra] < rank[rb]) {
            parent[ra] = rb;
        } else if (rank[ra] > rank[rb]) {
            parent[rb] = ra;
        } else {
            parent[rb] = ra;
            if (rank[ra] < 255) ++rank[ra];
        }
    }
};

std::uint64_t edgeKey(std::uint32_t a, std::uint32_t b) {
    std::uint64_t lo = std::min(a, b);
    std::uint64_t hi = std::max(a, b);
    return (lo << 32) | hi;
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

// The indices renumbered 0 … k−1 in the order of their values; the topology
// does not depend on the numbers themselves.
std::vector<std::uint32_t> denselyNumbered(const std::vector<std::uint32_t>& indices) {
    std::vector<std::uint32_t> values(indices);
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    std::vector<std::uint32_t> dense(indices.size());
    for (std::size_t i = 0; i < indices.size(); ++i) {
        dense[i] =
            static_cast<std::uint32_t>(std::lower_bound(values.begin(), values.end(), indices[i]) - values.begin());
    }
    return dense;
}

}  // namespace

namespace MeshValidation {

MeshValidationReport validate(const std::vector<std::uint32_t>& input) {
    std::uint32_t maxIndex = 0;
    for (std::uint32_t i : input) maxIndex = std::max(maxIndex, i);
    // Sparse indices are renumbered densely first, so the tables below never
    // grow past the index count whatever values the indices hold.
    const bool sparse = maxIndex >= input.size();
    const std::vector<std::uint32_t> dense = sparse ? denselyNumbered(input) : std::vector<std::uint32_t>{};
    const std::vector<std::uint32_t>& indices = sparse ? dense : input;
    if (sparse) maxIndex = indices.empty() ? 0 : *std::max_element(indices.begin(), indices.end());
    const std::size_t vertexCount = static_cast<std::size_t>(maxIndex) + 1;

    std::vector<std::uint8_t> used(vertexCount, 0);
    DisjointSet sets(vertexCount);
    std::vector<std::uint64_t> edges;
    edges.reserve(indices.size());

    const std::size_t triangleCount = indices.size() / 3;
    for (std::size_t t = 0; t < triangleCount; ++t) {
        const std::uint32_t a = indices[3 * t];
        const std::uint32_t b = indices[3 * t + 1];
        const std::uint32_t c = indices[3 * t + 2];
        used[a] = used[b] = used[c] = 1;
        edges.push_back(edgeKey(a, b));
        sets.unite(a, b);
        edges.push_back(edgeKey(b, c));
        sets.unite(b, c);
        edges.push_back(edgeKey(c, a));
        sets.unite(c, a);
    }

    MeshValidationReport report;
    std::sort(edges.begin(), edges.end());
    for (std::size_t i = 0; i < edges.size();) {
        std::size_t j = i + 1;
        while (j < edges.size() && edges[j] == edges[i]) ++j;
        const std::size_t run = j - i;
        if (run == 1) {
            ++report.boundaryEdgeCount;
        } else if (run >= 3) {
            ++report.nonManifoldEdgeCount;
        }
        i = j;
    }

    std::vector<std::uint8_t> rootSeen(vertexCount, 0);
    for (std::size_t v = 0; v < vertexCount; ++v) {
        if (!used[v]) continue;
        const std::uint32_t root = sets.find(static_cast<std::uint32_t>(v));
        if (!rootSeen[root]) {
            rootSeen[root] = 1;
            ++report.componentCount;
        }
    }
    return report;
}

std::vector<std::uint32_t> firstVertexAtPosition(const std::vector<Eigen::Vector3f>& vertices) {
    std::vector<std::uint32_t> first(vertices.size());
    // Open addressing over vertex numbers: a flat table at most half full,
    // probed linearly; positions compare with float equality.
    constexpr std::uint32_t empty = UINT32_MAX;
    const std::size_t capacity = std::bit_ceil(std::max<std::size_t>(2 * vertices.size(), 16));
    const std::size_t mask = capacity - 1;
    std::vector<std::uint32_t> slots(capacity, empty);
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        const auto& p = vertices[i];
        first[i] = static_cast<std::uint32_t>(i);
        if (std::isnan(p.x()) || std::isnan(p.y()) || std::isnan(p.z())) continue;  // equals no position
        for (std::size_t slot = positionHash(p) & mask;; slot = (slot + 1) & mask) {
            if (slots[slot] == empty) {
                slots[slot] = static_cast<std::uint32_t>(i);
                break;
            }
            if (vertices[slots[slot]] == p) {
                first[i] = slots[slot];
                break;
            }
        }
    }
    return first;
}

std::vector<std::uint32_t> weldedIndices(const ExtrudedMesh& mesh) {
    const auto& indices = mesh.indices;
    if (indices.empty()) return indices;
    const std::uint32_t maxIndex = *std::max_element(indices.begin(), indices.end());
    if (maxIndex >= mesh.vertices.size()) return indices;

    const std::vector<std::uint32_t> first = firstVertexAtPosition(mesh.vertices);
    std::vector<std::uint32_t> welded(indices.size());
    for (std::size_t i = 0; i < indices.size(); ++i) welded[i] = first[indices[i]];
    return welded;
}

MeshValidationReport validate(const ExtrudedMesh& mesh) {
    if (mesh.indices.empty()) return {};
    const MeshValidationReport raw = validate(mesh.indices);
    const std::vector<std::uint32_t> welded = weldedIndices(mesh);
    if (welded == mesh.indices) return raw;
    const MeshValidationReport joined = validate(welded);
    return {std::min(raw.componentCount, joined.componentCount),
            std::min(raw.boundaryEdgeCount, joined.boundaryEdgeCount),
            std::min(raw.nonManifoldEdgeCount, joined.nonManifoldEdgeCount)};
}

}  // namespace MeshValidation

}  // namespace brenmoor
