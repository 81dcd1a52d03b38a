/*
 * Grows a flat region outward from one mesh triangle and picks three candidate points that
 * describe its plane. pickFace checks its input, builds the lookup tables for this one call,
 * floods across shared edges, refuses a region whose border bends gently, and passes the
 * candidates near the plane to bestThree. The tables refer to the caller's mesh instead of copying
 * it, so the mesh must outlive them unchanged. Each refusal along the way is an empty result.
 */
#include "Scene3D/BodyFacePicker.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include <Eigen/Geometry>

#include "Design/Meshing/ExtrudedMesh.hpp"
#include "Utilities/ClampedInteger.hpp"

namespace brenmoor::BodyFacePicker {

namespace {

// Normals are either unit length or exactly zero, so this only has to tell those two apart.
constexpr float faceDegenerateLength = 1e-9f;
// About 1° of turning away from the pressed triangle.
constexpr float faceCoplanarCosine = 0.99985f;
// About 15°: a sharper border than this is a crease, a flatter one a curve.
constexpr float faceBorderCosine = 0.966f;

using WeldKey = std::array<std::int64_t, 3>;

struct WeldKeyHash {
    std::size_t operator()(const WeldKey& key) const noexcept {
        std::size_t hash = 1469598103934665603ull;
        for (auto part : key) hash = (hash ^ static_cast<std::size_t>(part)) * 1099511628211ull;
        return hash;
    }
};

using EdgeEntry = std::pair<std::uint64_t, std::size_t>;

// The mesh with its corners welded and each undirected edge's triangles.
class FaceMeshTables {
public:
    // Triangles that meet at a place may use separate vertices there, which would leave them
    // without a common edge. Rounding each position to a grid of the tolerance gives such vertices
    // one id: at 0.001, both 2.0002 and 2.0004 become 2000. Positions on either side of a rounding
    // boundary keep different ids, however close they are.
    FaceMeshTables(const ExtrudedMesh& mesh, float weldTolerance) : mesh_(mesh) {
        const double scale = 1.0 / weldTolerance;
        std::unordered_map<WeldKey, std::uint32_t, WeldKeyHash> ids;
        ids.reserve(mesh.vertices.size());
        welded_.reserve(mesh.vertices.size());
        for (const auto& vertex : mesh.vertices) {
            WeldKey key{};
            for (int axis = 0; axis < 3; ++axis)
                key[axis] = ClampedInteger::from<std::int64_t>(std::round(vertex[axis] * scale));
            // The size is read before the insertion, so a new position gets the next free id and a
            // known one keeps the id it has.
            auto [found, added] = ids.try_emplace(key, static_cast<std::uint32_t>(ids.size()));
            welded_.push_back(found->second);
        }
        // One sorted list of (edge, triangle) instead of a list per edge:
        // a plate's mesh has hundreds of thousands of edges.
        edges_.reserve(mesh.indices.size());
        for (std::size_t t = 0; t < mesh.triangleCount(); ++t) {
            auto c = weldedCorners(t);
            for (int side = 0; side < 3; ++side) edges_.push_back({edgeKey(c[side], c[(side + 1) % 3]), t});
        }
        std::sort(edges_.begin(), edges_.end());
    }

    std::array<std::uint32_t, 3> weldedCorners(std::size_t t) const {
        const auto* index = &mesh_.indices[3 * t];
        return {welded_[index[0]], welded_[index[1]], welded_[index[2]]};
    }
    const Eigen::Vector3f& corner(std::size_t t, int k) const { return mesh_.vertices[mesh_.indices[3 * t + k]]; }
    Eigen::Vector3f normal(std::size_t t) const {
        Eigen::Vector3f cross = (corner(t, 1) - corner(t, 0)).cross(corner(t, 2) - corner(t, 0));
        float length = cross.norm();
        // The cross product's length is twice the triangle's area; below the limit its direction
        // is mostly rounding noise. Callers must treat the zero vector as "no normal".
        return length > 1e-12f ? Eigen::Vector3f(cross / length) : Eigen::Vector3f::Zero();
    }
    // The triangles across each side of t, in side order (a, b), (b, c), (c, a).
    template <typename Visit>
    void forEachNeighbour(std::size_t t, Visit&& visit) const {
        auto c = weldedCorners(t);
        for (int side = 0; side < 3; ++side) {
            const std::uint64_t key = edgeKey(c[side], c[(side + 1) % 3]);
            // Entries sort by edge and then by triangle, so searching with triangle 0 lands on the
            // edge's first entry. The run that follows includes t itself, and more than two
            // triangles where several share the edge, so visitors have to skip those they already
            // know.
            auto at = std::lower_bound(edges_.begin(), edges_.end(), EdgeEntry{key, 0});
            for (; at != edges_.end() && at->first == key; ++at) visit(at->second);
        }
    }

private:
    static std::uint64_t edgeKey(std::uint32_t a, std::uint32_t b) {
        // The smaller id goes in the upper half, so a side walked from 3 to 7 and its neighbour's
        // from 7 to 3 get the same key.
        return (std::uint64_t{std::min(a, b)} << 32) | std::max(a, b);
    }

    const ExtrudedMesh& mesh_;
    std::vector<std::uint32_t> welded_;
    // Sorted: each edge's triangles in increasing order.
    std::vector<EdgeEntry> edges_;
};

bool meshIsFinite(const ExtrudedMesh& mesh) {
    return std::all_of(mesh.vertices.begin(), mesh.vertices.end(), [](const auto& v) { return v.allFinite(); });
}

float maxAbsoluteCoordinate(const ExtrudedMesh& mesh) {
    float largest = 0;
    for (const auto& v : mesh.vertices) largest = std::max(largest, v.cwiseAbs().maxCoeff());
    return largest;
}

float meshDiagonal(const ExtrudedMesh& mesh) {
    if (mesh.vertices.empty()) return 0;
    Eigen::Vector3f lo = mesh.vertices.front(), hi = lo;
    for (const auto& v : mesh.vertices) {
        lo = lo.cwiseMin(v);
        hi = hi.cwiseMax(v);
    }
    return (hi - lo).norm();
}

}  // namespace

std::optional<Result> pickFace(const ExtrudedMesh& mesh, std::int64_t triangleIndex,
                               const std::vector<CandidatePoint>& candidatePoints) {
    // The negative test comes first, since the cast would turn a negative index into a huge one.
    // Finite coordinates are required before the extent is measured and positions are rounded to
    // integers.
    if (triangleIndex < 0 || static_cast<std::uint64_t>(triangleIndex) >= mesh.indices.size() / 3 ||
        candidatePoints.size() < 3 || !meshIsFinite(mesh) || !mesh.isWellFormed()) {
        return std::nullopt;
    }
    const auto pressed = static_cast<std::size_t>(triangleIndex);
    const float diagonal = meshDiagonal(mesh);
    // The tolerances grow with the mesh and have a floor for small ones. A diagonal of 200 gives
    // 0.002 for welding, 0.1 for triangles in the plane and 0.2 for candidate points.
    const float weldTolerance = std::max(0.00001f, 0.00001f * diagonal);
    // Quantised keys must fit 64-bit integers.
    if (maxAbsoluteCoordinate(mesh) / weldTolerance > 9e18f) return std::nullopt;
    const FaceMeshTables tables(mesh, weldTolerance);
    // The comparisons while growing use this one normal and plane, not those of the triangle just
    // reached; otherwise small bends could add up and carry the region around a curve.
    const Eigen::Vector3f seedNormal = tables.normal(pressed);
    if (seedNormal.norm() <= faceDegenerateLength) return std::nullopt;
    const Eigen::Vector3f seedPoint = tables.corner(pressed, 0);
    const float planeTolerance = std::max(0.0001f, 0.0005f * diagonal);
    auto offPlane = [&](const Eigen::Vector3f& p) { return std::abs(seedNormal.dot(p - seedPoint)); };

    auto inPlane = [&](std::size_t t) {
        for (int k = 0; k < 3; ++k) {
            if (offPlane(tables.corner(t, k)) > planeTolerance) return false;
        }
        return true;
    };

    // Grow the region through shared edges over triangles facing the same
    // way and lying in the pressed triangle's plane.
    std::unordered_set<std::size_t> region{pressed};
    // A triangle joins the region when it is pushed, not when it is popped, so it is stacked once
    // even if several sides lead to it.
    std::vector<std::size_t> stack{pressed};
    while (!stack.empty()) {
        std::size_t t = stack.back();
        stack.pop_back();
        tables.forEachNeighbour(t, [&](std::size_t n) {
            if (region.contains(n)) return;
            Eigen::Vector3f m = tables.normal(n);
            // The dot product keeps its sign here, so a triangle facing the opposite way is not
            // joined even when it lies in the plane.
            if (m.norm() <= faceDegenerateLength || !(seedNormal.dot(m) > faceCoplanarCosine) || !inPlane(n)) return;
            region.insert(n);
            stack.push_back(n);
        });
    }

    // A face must end at a crease: a border that bends gently belongs to a
    // curved surface. A neighbour lying flat in the face's plane is no
    // border: meshed flat faces carry the odd sliver turned over in place.
    for (std::size_t r : region) {
        const Eigen::Vector3f nr = tables.normal(r);
        bool creased = true;
        tables.forEachNeighbour(r, [&](std::size_t o) {
            if (region.contains(o) || inPlane(o)) return;
            Eigen::Vector3f no = tables.normal(o);
            // The sign is dropped because only the bend matters, not the neighbour's winding. A
            // bend of 10° has a cosine of 0.985 and refuses the face; one of 90° has 0 and counts
            // as a crease. A side with no neighbour passes as well.
            if (no.norm() > faceDegenerateLength && std::abs(nr.dot(no)) > faceBorderCosine) creased = false;
        });
        if (!creased) return std::nullopt;
    }

    const float faceTolerance = std::max(0.001f * diagonal, planeTolerance);
    std::vector<CandidatePoint> kept;
    for (const auto& candidate : candidatePoints) {
        if (offPlane(candidate.position) <= faceTolerance) kept.push_back(candidate);
    }
    if (kept.size() < 3 || std::none_of(kept.begin(), kept.end(), [](const auto& c) { return c.isTopology(); })) {
        return std::nullopt;
    }
    auto pointIDs = bestThree(kept, seedNormal);
    if (!pointIDs) return std::nullopt;

    Result result{std::move(*pointIDs), seedNormal, Eigen::Vector3f::Zero(), {}};
    result.triangles.reserve(region.size() * 3);
    // The set has no order, so the triangles come out in no particular order. It holds at least
    // the pressed one, so the division by its size below is never by zero.
    for (std::size_t r : region) {
        Eigen::Vector3f sum = Eigen::Vector3f::Zero();
        for (int k = 0; k < 3; ++k) {
            result.triangles.push_back(tables.corner(r, k));
            sum += tables.corner(r, k);
        }
        result.centroid += sum / 3.0f;
    }
    result.centroid /= static_cast<float>(region.size());
    return result;
}

std::optional<std::vector<PointSelectionID>> bestThree(const std::vector<CandidatePoint>& points,
                                                       const Eigen::Vector3f& seedNormal) {
    const std::size_t n = points.size();
    if (n < 3) return std::nullopt;
    std::size_t a = 0, b = 0;
    float widest = -1;
    // Compares each pair, so the cost grows with the square of the number of points. The strict
    // comparison keeps the first of equally wide pairs.
    for (std::size_t i = 0; i + 1 < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            float squared = (points[j].position - points[i].position).squaredNorm();
            if (squared > widest) {
                widest = squared;
                a = i;
                b = j;
            }
        }
    }
    // The value is squared, so the limit is a distance of 0.000001. Writing it as a negated
    // comparison also refuses a NaN.
    if (!(widest > 1e-12f)) return std::nullopt;
    const Eigen::Vector3f& pa = points[a].position;
    const Eigen::Vector3f& pb = points[b].position;
    const Eigen::Vector3f along = (pb - pa).normalized();
    std::size_t c = n;
    float farthest = -1;
    for (std::size_t k = 0; k < n; ++k) {
        if (k == a || k == b) continue;
        Eigen::Vector3f v = points[k].position - pa;
        // Removing the part of v along the line leaves its distance from the line: with the pair
        // at (0, 0, 0) and (10, 0, 0), the point (4, 3, 0) is 3 away.
        float distance = (v - along * along.dot(v)).norm();
        if (distance > farthest) {
            farthest = distance;
            c = k;
        }
    }
    const float length = std::sqrt(widest);
    // The third point must lie off the line by 1 % of the pair's distance and by at least 0.001.
    // Passing this also proves that c was set and is no longer n, which would index past the end.
    if (!(farthest > std::max(0.01f * length, 0.001f))) return std::nullopt;
    const Eigen::Vector3f& pc = points[c].position;
    // Exchanging the last two points reverses the winding while the first point stays first.
    if (seedNormal.dot((pb - pa).cross(pc - pa)) < 0) std::swap(b, c);
    return std::vector<PointSelectionID>{points[a].id, points[b].id, points[c].id};
}

}  // namespace brenmoor::BodyFacePicker
