#include "Scene3D/Graph/SurfaceClosure.hpp"

#include <algorithm>
#include <numeric>

#include <Eigen/Geometry>

namespace brenmoor::SurfaceClosure {

namespace {

// One identity per distinct position: meshes split vertices along sharp
// edges to give each face its own normal.
std::vector<std::uint32_t> weldedVertexIds(const std::vector<Eigen::Vector3f>& vertices, std::size_t count) {
    std::vector<std::uint32_t> order(count);
    std::iota(order.begin(), order.end(), 0u);
    auto less = [&](std::uint32_t a, std::uint32_t b) {
        const auto& p = vertices[a];
        const auto& q = vertices[b];
        return std::tie(p.x(), p.y(), p.z()) < std::tie(q.x(), q.y(), q.z());
    };
    std::sort(order.begin(), order.end(), less);
    std::vector<std::uint32_t> ids(count);
    for (std::size_t k = 0; k < count; ++k) {
        const bool same = k > 0 && vertices[order[k]] == vertices[order[k - 1]];
        ids[order[k]] = same ? ids[order[k - 1]] : order[k];
    }
    return ids;
}

// An edge by its two ends, lower first, with its direction in the lowest bit:
// sorted, the two directions of one edge lie side by side.
std::uint64_t closureEdgeKey(std::uint32_t from, std::uint32_t to) {
    const std::uint64_t low = std::min(from, to), high = std::max(from, to);
    return (low << 33) | (high << 1) | (from > to ? 1u : 0u);
}

}  // namespace

bool isClosedOutward(const std::vector<Eigen::Vector3f>& vertices, const std::vector<std::uint32_t>& indices,
                     std::size_t vertexCount) {
    vertexCount = std::min(vertexCount, vertices.size());
    // Beyond 2^31 vertices an edge's key would not hold its ends.
    if (indices.empty() || indices.size() % 3 != 0 || vertexCount >= (std::size_t(1) << 31)) return false;
    if (std::any_of(indices.begin(), indices.end(), [&](std::uint32_t i) { return i >= vertexCount; })) return false;
    if (!std::all_of(vertices.begin(), vertices.begin() + static_cast<std::ptrdiff_t>(vertexCount),
                     [](const Eigen::Vector3f& p) { return p.allFinite(); })) {
        return false;
    }
    const auto ids = weldedVertexIds(vertices, vertexCount);
    std::vector<std::uint64_t> edges;
    edges.reserve(indices.size());
    // Six times the enclosed volume, about the first vertex to keep the sum small.
    const Eigen::Vector3d origin = vertices[indices[0]].cast<double>();
    double volume = 0;
    for (std::size_t t = 0; t < indices.size(); t += 3) {
        const std::uint32_t corner[3] = {ids[indices[t]], ids[indices[t + 1]], ids[indices[t + 2]]};
        // A triangle collapsed onto an edge or a point covers nothing.
        if (corner[0] == corner[1] || corner[1] == corner[2] || corner[2] == corner[0]) continue;
        for (int k = 0; k < 3; ++k) edges.push_back(closureEdgeKey(corner[k], corner[(k + 1) % 3]));
        const Eigen::Vector3d a = vertices[indices[t]].cast<double>() - origin;
        const Eigen::Vector3d b = vertices[indices[t + 1]].cast<double>() - origin;
        const Eigen::Vector3d c = vertices[indices[t + 2]].cast<double>() - origin;
        volume += a.dot(b.cross(c));
    }
    if (!(volume > 0)) return false;
    std::sort(edges.begin(), edges.end());
    if (edges.size() % 2 != 0) return false;
    for (std::size_t k = 0; k < edges.size(); k += 2) {
        // One edge each way, and no third triangle on it.
        if (edges[k] + 1 != edges[k + 1] || (edges[k] & 1) != 0) return false;
    }
    return true;
}

}  // namespace brenmoor::SurfaceClosure
