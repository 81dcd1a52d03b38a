/*
 * Builds a bounding volume hierarchy over a triangle list and finds all triangles a ray meets.
 * Construction gathers the usable triangles and splits them top down, choosing planes by a binned
 * surface area heuristic and reordering a list of triangle numbers so that each leaf owns a
 * contiguous range. Vertices and indices are not stored: the caller passes them again to each
 * query, and they must be the ones the tree was built from, since the query does not check
 * indices. A query walks the nodes with a fixed stack, which the depth limit of the build keeps
 * large enough.
 */
#include "Scene3D/Graph/TriangleBVH.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "Utilities/Check.hpp"
#include "Utilities/ClampedInteger.hpp"

namespace brenmoor {

namespace {

constexpr int bvhBinCount = 16;
constexpr std::uint32_t bvhLeafSize = 4;
// Cost of visiting a node against testing one triangle.
constexpr float bvhTraversalCost = 1.0f;
// A depth-first walk holds at most one pending sibling per level.
constexpr std::uint32_t bvhMaxDepth = 60;

// Half the surface is enough because costs are only compared with each other. An empty box has
// negative sizes, whose products would look like a real area, hence the early zero.
float bvhHalfArea(const Eigen::AlignedBox3f& box) {
    if (box.isEmpty()) return 0;
    Eigen::Vector3f e = box.sizes();
    return e.x() * e.y() + e.y() * e.z() + e.z() * e.x();
}

// Relative error bound of a slab distance, 2γ(3) with γ(n) = nε / (1 − nε).
constexpr float bvhSlabWidening = 1.0f + 2.0f * (3 * 0x1p-24f) / (1 - 3 * 0x1p-24f);

// The slab test over distances above zero.
bool bvhRayMeetsBox(const Eigen::AlignedBox3f& box, const Eigen::Vector3f& origin, const Eigen::Vector3f& inverse) {
    // Starting at zero culls boxes wholly behind the origin, whose far distance is negative.
    float near = 0;
    float far = std::numeric_limits<float>::infinity();
    for (int axis = 0; axis < 3; ++axis) {
        float t0 = (box.min()[axis] - origin[axis]) * inverse[axis];
        float t1 = (box.max()[axis] - origin[axis]) * inverse[axis];
        // A negative direction meets the max plane first. From z = 5 along -z, a box from -1 to 1
        // gives 6 and 4, swapped to enter at 4 and leave at 6.
        if (t0 > t1) std::swap(t0, t1);
        // Rounding of the slab distances must never cull a triangle that the
        // triangle test meets on the box's surface: widen the far bound by
        // more than their error.
        t1 *= bvhSlabWidening;
        // A NaN (origin on a slab plane of a zero direction) keeps the bound.
        near = t0 > near ? t0 : near;
        far = t1 < far ? t1 : far;
        if (near > far) return false;
    }
    return true;
}

}  // namespace

// Solves origin + t · direction = a + u · e1 + v · e2 by Cramer's rule (Möller–Trumbore). For a =
// (0, 0, 0), b = (1, 0, 0), c = (0, 1, 0) and a ray from (0.25, 0.25, 1) along -z, det is 1, u and
// v are 0.25 and t is 1. The result counts in lengths of the direction, which need not be a unit
// vector; picking relies on that for scaled nodes.
std::optional<float> TriangleBVH::intersectTriangle(const TriangleRay& ray, const Eigen::Vector3f& a,
                                                    const Eigen::Vector3f& b, const Eigen::Vector3f& c,
                                                    bool acceptBackFaces) {
    Eigen::Vector3f e1 = b - a;
    Eigen::Vector3f e2 = c - a;
    Eigen::Vector3f p = ray.direction.cross(e2);
    float det = e1.dot(p);
    // det > 0: the ray meets the counter-clockwise (front) side.
    constexpr float epsilon = 1e-12f;
    // Near zero the ray runs along the plane or the triangle has no area, and the division below
    // would blow up.
    if (acceptBackFaces ? std::abs(det) <= epsilon : det <= epsilon) return std::nullopt;
    float inverse = 1.0f / det;
    Eigen::Vector3f s = ray.origin - a;
    float u = s.dot(p) * inverse;
    // Edges count as inside, so a ray through a shared edge can report both triangles.
    if (u < 0 || u > 1) return std::nullopt;
    Eigen::Vector3f q = s.cross(e1);
    float v = ray.direction.dot(q) * inverse;
    if (v < 0 || u + v > 1) return std::nullopt;
    float t = e2.dot(q) * inverse;
    // NaN passes the comparisons above, as they are all false for it, but fails this negated one.
    if (!(t > 0)) return std::nullopt;
    return t;
}

TriangleBVH::TriangleBVH(const std::vector<Eigen::Vector3f>& vertices, const std::vector<std::uint32_t>& indices) {
    std::size_t count = indices.size() / 3;
    // Both lists are indexed by the original triangle number, so a skipped triangle leaves an
    // unused entry and the numbers in triangles_ stay valid for the caller's index list.
    std::vector<Eigen::AlignedBox3f> boxes(count);
    std::vector<Eigen::Vector3f> centroids(count, Eigen::Vector3f::Zero());
    for (std::size_t t = 0; t < count; ++t) {
        if (!isValidTriangle(indices, t, vertices.size())) continue;
        const auto& a = vertices[indices[3 * t]];
        const auto& b = vertices[indices[3 * t + 1]];
        const auto& c = vertices[indices[3 * t + 2]];
        // A single non-finite corner would spoil the bounds of every node above it, so the
        // triangle is left out.
        if (!a.allFinite() || !b.allFinite() || !c.allFinite()) continue;
        boxes[t].extend(a).extend(b).extend(c);
        centroids[t] = (a + b + c) / 3.0f;
        triangles_.push_back(static_cast<std::uint32_t>(t));
    }
    build(boxes, centroids);
}

// A node with a count above zero is a leaf owning that many entries of triangles_ from first. A
// count of zero marks an inner node: first is then its left child, and the right child is the next
// node.
void TriangleBVH::build(const std::vector<Eigen::AlignedBox3f>& boxes, const std::vector<Eigen::Vector3f>& centroids) {
    if (triangles_.empty()) return;
    nodes_.reserve(2 * triangles_.size() / bvhLeafSize + 1);
    Node root;
    root.first = 0;
    root.count = static_cast<std::uint32_t>(triangles_.size());
    for (std::uint32_t t : triangles_) root.bounds.extend(boxes[t]);
    nodes_.push_back(root);
    // (node, depth); a bounded depth keeps the traversal stack fixed.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pending{{0, 0}};
    while (!pending.empty()) {
        auto [index, depth] = pending.back();
        pending.pop_back();
        // A node at the limit stays a leaf, whatever its size.
        if (depth >= bvhMaxDepth) continue;
        std::uint32_t split = partition(index, boxes, centroids);
        if (split == 0) continue;
        // Copied, not referenced: the push_backs below may reallocate nodes_.
        Node parent = nodes_[index];
        Node left, right;
        left.first = parent.first;
        left.count = split - parent.first;
        right.first = split;
        right.count = parent.first + parent.count - split;
        for (std::uint32_t i = left.first; i < left.first + left.count; ++i) left.bounds.extend(boxes[triangles_[i]]);
        for (std::uint32_t i = right.first; i < right.first + right.count; ++i)
            right.bounds.extend(boxes[triangles_[i]]);
        auto leftIndex = static_cast<std::uint32_t>(nodes_.size());
        nodes_.push_back(left);
        nodes_.push_back(right);
        // The children are pushed as a pair, so one index finds both. Their ranges were taken from
        // the copy before first changes its meaning here.
        nodes_[index].first = leftIndex;
        nodes_[index].count = 0;
        pending.push_back({leftIndex, depth + 1});
        pending.push_back({leftIndex + 1, depth + 1});
    }
}

// Splits a leaf where the binned surface area heuristic says it pays; the
// first triangle of the right half, or 0 when the node stays a leaf.
std::uint32_t TriangleBVH::partition(std::uint32_t nodeIndex, const std::vector<Eigen::AlignedBox3f>& boxes,
                                     const std::vector<Eigen::Vector3f>& centroids) {
    const Node node = nodes_[nodeIndex];
    // Zero is free to mean no split, because a right half starts after at least one triangle.
    if (node.count <= bvhLeafSize) return 0;
    Eigen::AlignedBox3f centroidBounds;
    for (std::uint32_t i = node.first; i < node.first + node.count; ++i)
        centroidBounds.extend(centroids[triangles_[i]]);

    struct Bin {
        Eigen::AlignedBox3f bounds;
        std::uint32_t count = 0;
    };
    float bestCost = std::numeric_limits<float>::infinity();
    int bestAxis = -1;
    int bestBin = 0;
    for (int axis = 0; axis < 3; ++axis) {
        float lo = centroidBounds.min()[axis];
        float extent = centroidBounds.max()[axis] - lo;
        // All centroids share this coordinate, so no plane can part them and the scale would
        // divide by zero.
        if (!(extent > 0)) continue;
        float scale = bvhBinCount / extent;
        std::array<Bin, bvhBinCount> bins{};
        for (std::uint32_t i = node.first; i < node.first + node.count; ++i) {
            std::uint32_t t = triangles_[i];
            // The centroid at the upper end would land one past the last bin, hence the min. With
            // lo = 2 and extent 8 the scale is 2: centroid 5 goes to bin 6, and centroid 10 gives
            // 16, cut to 15.
            int b = std::min(bvhBinCount - 1, ClampedInteger::from<int>((centroids[t][axis] - lo) * scale));
            bins[b].count++;
            bins[b].bounds.extend(boxes[t]);
        }
        // Sweep from the right, then from the left, to cost every plane.
        std::array<float, bvhBinCount - 1> rightArea{};
        std::array<std::uint32_t, bvhBinCount - 1> rightCount{};
        Eigen::AlignedBox3f sweep;
        std::uint32_t sweepCount = 0;
        // Entry b - 1 describes bins b and up, so plane b has bins 0 to b on its left and
        // rightArea[b] covers the rest.
        for (int b = bvhBinCount - 1; b > 0; --b) {
            sweep.extend(bins[b].bounds);
            sweepCount += bins[b].count;
            rightArea[b - 1] = bvhHalfArea(sweep);
            rightCount[b - 1] = sweepCount;
        }
        sweep.setEmpty();
        sweepCount = 0;
        for (int b = 0; b < bvhBinCount - 1; ++b) {
            sweep.extend(bins[b].bounds);
            sweepCount += bins[b].count;
            // A plane with nothing on one side would make an empty child and repeat the same node
            // below it.
            if (sweepCount == 0 || rightCount[b] == 0) continue;
            float cost = bvhHalfArea(sweep) * sweepCount + rightArea[b] * rightCount[b];
            if (cost < bestCost) {
                bestCost = cost;
                bestAxis = axis;
                bestBin = b;
            }
        }
    }
    // No axis offered a plane, for instance when all centroids coincide; the node stays a leaf
    // even if it is large.
    if (bestAxis < 0) return 0;
    // Both costs are scaled by the node's half area, which avoids dividing by it when it is zero.
    // With half area 6 and 10 triangles, a leaf costs 60; two halves of 5 with half area 3 cost 6
    // + 30 = 36, so the split pays.
    float leafCost = bvhHalfArea(node.bounds) * node.count;
    float splitCost = bvhTraversalCost * bvhHalfArea(node.bounds) + bestCost;
    // Above 16 triangles the node is split even when the estimate says it does not pay, which
    // keeps leaves small wherever centroids can be parted.
    if (splitCost >= leafCost && node.count <= 4 * bvhLeafSize) return 0;

    float lo = centroidBounds.min()[bestAxis];
    float scale = bvhBinCount / (centroidBounds.max()[bestAxis] - lo);
    auto begin = triangles_.begin() + node.first;
    // The bin formula must match the one used for counting, or triangles could change sides and
    // leave a half empty. Only this node's range is reordered, so the ranges of other leaves
    // stand.
    auto middle = std::partition(begin, begin + node.count, [&](std::uint32_t t) {
        return std::min(bvhBinCount - 1, ClampedInteger::from<int>((centroids[t][bestAxis] - lo) * scale)) <= bestBin;
    });
    auto split = static_cast<std::uint32_t>(middle - triangles_.begin());
    BRENMOOR_CHECK(split > node.first && split < node.first + node.count, "a BVH split leaves both halves non-empty");
    return split;
}

void TriangleBVH::intersectAll(const std::vector<Eigen::Vector3f>& vertices, const std::vector<std::uint32_t>& indices,
                               const TriangleRay& ray, bool acceptBackFaces, std::vector<TriangleRayHit>& hits) const {
    if (nodes_.empty()) return;
    // A zero component becomes an infinity, which the slab test works with.
    Eigen::Vector3f inverse = ray.direction.cwiseInverse();
    // Expanding a node at depth d leaves at most d + 2 entries. The deepest inner node is at depth
    // 59, so 61 are needed and 62 are there.
    std::array<std::uint32_t, bvhMaxDepth + 2> stack{};
    std::size_t depth = 0;
    stack[depth++] = 0;
    while (depth > 0) {
        const Node& node = nodes_[stack[--depth]];
        if (!bvhRayMeetsBox(node.bounds, ray.origin, inverse)) continue;
        // Every hit is wanted, so a hit found does not shorten the ray or end the walk. Hits are
        // appended in tree order, and sorting is left to the caller.
        if (node.count > 0) {
            for (std::uint32_t i = node.first; i < node.first + node.count; ++i) {
                std::uint32_t t = triangles_[i];
                auto distance = intersectTriangle(ray, vertices[indices[3 * t]], vertices[indices[3 * t + 1]],
                                                  vertices[indices[3 * t + 2]], acceptBackFaces);
                if (distance) hits.push_back({t, *distance});
            }
            continue;
        }
        BRENMOOR_CHECK(depth + 2 <= stack.size(), "BVH deeper than its traversal stack");
        stack[depth++] = node.first;
        stack[depth++] = node.first + 1;
    }
}

}  // namespace brenmoor
