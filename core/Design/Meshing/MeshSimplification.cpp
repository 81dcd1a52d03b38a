#include "Design/Meshing/MeshSimplification.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <vector>

#include <Eigen/Geometry>

#include "Design/Fields/SDFEvaluable.hpp"
#include "Design/Meshing/DualContouring.hpp"
#include "Design/Meshing/MeshValidation.hpp"
#include "Design/Meshing/TrianglePoints.hpp"

namespace brenmoor {

namespace MeshSimplification {

namespace {

constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();
// Faces around a vertex bent against each other by more than 35° make it a
// crease vertex, which only goes onto another crease vertex.
constexpr float creaseCosine = 0.81915204f;
constexpr int maxPasses = 64;
// The field is asked about the shortest few edges around a vertex that pass
// the cheap checks: a vertex none of them can go along lies where the
// surface bends.
constexpr std::size_t maxTargets = 3;
// A moved triangle turns by at most 60°.
constexpr float turnCosine = 0.5f;
// The most faces a vertex gathers by collapses.
constexpr std::size_t maxFaces = 24;

class Collapser {
public:
    Collapser(ExtrudedMesh& mesh, const SDFEvaluable& field, float tolerance)
        : mesh_(mesh), field_(field), tolerance_(tolerance), alive_(mesh.triangleCount(), 1),
          around_(mesh.vertices.size()), locked_(mesh.vertices.size(), 0), crease_(mesh.vertices.size(), 0),
          dirty_(mesh.vertices.size(), 1), candidate_(mesh.vertices.size(), none) {
        for (std::uint32_t t = 0; t < mesh.triangleCount(); ++t) {
            for (int k = 0; k < 3; ++k) around_[corner(t, k)].push_back(t);
        }
        lockTwinsAndCreases();
    }

    void run() {
        for (int pass = 0; pass < maxPasses; ++pass) {
            findCandidates();
            if (applyCandidates() == 0) break;
        }
    }

    const std::vector<char>& alive() const { return alive_; }

private:
    std::uint32_t corner(std::uint32_t t, int k) const { return mesh_.indices[3 * t + static_cast<std::size_t>(k)]; }
    const Eigen::Vector3f& at(std::uint32_t v) const { return mesh_.vertices[v]; }

    Eigen::Vector3f faceNormal(std::uint32_t t) const {
        return (at(corner(t, 1)) - at(corner(t, 0))).cross(at(corner(t, 2)) - at(corner(t, 0)));
    }

    // Vertices that share their position with another keep it for both (a
    // crease copy); vertices where faces bend sharply only slide along the
    // crease.
    void lockTwinsAndCreases() {
        first_ = MeshValidation::firstVertexAtPosition(mesh_.vertices);
        twin_.assign(first_.size(), 0);
        for (std::size_t v = 0; v < first_.size(); ++v) {
            if (first_[v] != v) twin_[v] = twin_[first_[v]] = locked_[v] = locked_[first_[v]] = 1;
        }
        DualContouring::concurrentForEachRun(mesh_.vertices.size(), [&](std::size_t begin, std::size_t end) {
            for (std::size_t v = begin; v < end; ++v) {
                if (locked_[v] || around_[v].size() < 3) {
                    locked_[v] = 1;
                    continue;
                }
                std::vector<Eigen::Vector3f> normals;
                for (const std::uint32_t t : around_[v]) normals.push_back(faceNormal(t).normalized());
                for (std::size_t i = 0; i < normals.size() && !crease_[v]; ++i) {
                    for (std::size_t j = i + 1; j < normals.size(); ++j) {
                        if (!(normals[i].dot(normals[j]) >= creaseCosine)) {
                            crease_[v] = 1;
                            break;
                        }
                    }
                }
            }
        });
    }

    // The other corners of the triangles around v, each once, by number.
    std::vector<std::uint32_t> neighbours(std::uint32_t v) const {
        std::vector<std::uint32_t> result;
        result.reserve(2 * around_[v].size());
        for (const std::uint32_t t : around_[v]) {
            for (int k = 0; k < 3; ++k) {
                if (corner(t, k) != v) result.push_back(corner(t, k));
            }
        }
        std::sort(result.begin(), result.end());
        result.erase(std::unique(result.begin(), result.end()), result.end());
        return result;
    }

    // The positions (smallest vertex at each) of v's neighbours, sorted.
    std::vector<std::uint32_t> neighbourPositions(std::uint32_t v) const {
        std::vector<std::uint32_t> result = neighbours(v);
        for (std::uint32_t& w : result) w = first_[w];
        std::sort(result.begin(), result.end());
        result.erase(std::unique(result.begin(), result.end()), result.end());
        return result;
    }

    // Whether u can go onto its neighbour v: the two triangles over the edge
    // go, the others of u take v in its place.
    bool canCollapse(std::uint32_t u, std::uint32_t v, const std::vector<std::uint32_t>& ofU) const {
        // A vertex with many faces around it makes every later look at it
        // dearer and its triangles thin; it takes no more.
        if (twin_[v] || around_[u].size() + around_[v].size() > maxFaces + 2) return false;
        std::array<std::uint32_t, 2> opposite{none, none};
        int shared = 0;
        for (const std::uint32_t t : around_[u]) {
            int k = 0;
            while (k < 3 && corner(t, k) != v) ++k;
            if (k == 3) continue;
            if (shared == 2) return false;
            const std::uint32_t a = corner(t, 0) != u && corner(t, 0) != v   ? corner(t, 0)
                                    : corner(t, 1) != u && corner(t, 1) != v ? corner(t, 1)
                                                                             : corner(t, 2);
            opposite[static_cast<std::size_t>(shared++)] = a;
        }
        if (shared != 2 || opposite[0] == opposite[1]) return false;
        // The vertices across the edge lose a neighbour each and must keep
        // three; copies of a position are not counted here, so they stay.
        for (const std::uint32_t a : opposite) {
            if (twin_[a] || around_[a].size() < 4) return false;
        }
        // Only the two vertices across the edge may be neighbours of both
        // ends, by position: any other would be an edge used four times.
        const std::vector<std::uint32_t> ofV = neighbourPositions(v);
        std::vector<std::uint32_t> common;
        std::set_intersection(ofU.begin(), ofU.end(), ofV.begin(), ofV.end(), std::back_inserter(common));
        if (common.size() != 2) return false;
        // No moved triangle turns far or becomes a sliver.
        for (const std::uint32_t t : around_[u]) {
            const std::optional<Triangle> moved = movedTriangle(t, u, v);
            if (!moved) continue;
            const auto& p = *moved;
            const Eigen::Vector3f before = faceNormal(t), after = (p[1] - p[0]).cross(p[2] - p[0]);
            if (!(after.dot(before) >= turnCosine * after.norm() * before.norm()) || !hasArea(p[0], p[1], p[2]))
                return false;
        }
        return true;
    }

    // Whether the corners around u lie within a hundredth of the tolerance
    // of the plane of its first face through u.
    bool isFlatFan(std::uint32_t u) const {
        const Eigen::Vector3f n = faceNormal(around_[u].front());
        const float length = n.norm();
        if (!(length > 0)) return false;
        const Eigen::Vector3f unit = n / length;
        for (const std::uint32_t t : around_[u]) {
            for (int k = 0; k < 3; ++k) {
                if (!(std::abs((at(corner(t, k)) - at(u)).dot(unit)) <= 0.01f * tolerance_)) return false;
            }
        }
        return true;
    }

    using Triangle = std::array<Eigen::Vector3f, 3>;

    // Triangle t's corners once u has gone onto v, or nothing when t goes.
    std::optional<Triangle> movedTriangle(std::uint32_t t, std::uint32_t u, std::uint32_t v) const {
        Triangle p;
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t w = corner(t, k);
            if (w == v) return std::nullopt;
            p[static_cast<std::size_t>(k)] = at(w == u ? v : w);
        }
        return p;
    }

    // Whether the surface stays within the tolerance when u goes onto v: the
    // field near zero at eight points of every moved triangle, and u near
    // one of them. Distances are the field's value (its gradient has unit
    // length).
    bool staysOnSurface(std::uint32_t u, std::uint32_t v) const {
        float nearest = std::numeric_limits<float>::infinity();
        for (const std::uint32_t t : around_[u]) {
            const std::optional<Triangle> moved = movedTriangle(t, u, v);
            if (!moved) continue;
            const auto& [a, b, c] = *moved;
            const Eigen::Vector3f centre = (a + b + c) / 3;
            const std::array<Eigen::Vector3f, 8> samples{centre,           (a + b) / 2,        (b + c) / 2,
                                                         (c + a) / 2,      (centre + a) / 2,   (centre + b) / 2,
                                                         (centre + c) / 2, (a + b + 2 * c) / 4};
            std::array<float, 8> xs, ys, zs;
            for (std::size_t i = 0; i < samples.size(); ++i) {
                xs[i] = samples[i].x();
                ys[i] = samples[i].y();
                zs[i] = samples[i].z();
            }
            const Float8 values =
                abs(field_.evaluate8(Float8::load(xs.data()), Float8::load(ys.data()), Float8::load(zs.data())));
            for (int i = 0; i < 8; ++i) {
                if (!(values[i] <= tolerance_)) return false;
            }
            nearest = std::min(nearest, (TrianglePoints::closestPoint(at(u), a, b, c) - at(u)).norm());
        }
        return nearest <= tolerance_;
    }

    // No sliver: its height at least a thousandth of its longest side.
    static bool hasArea(const Eigen::Vector3f& a, const Eigen::Vector3f& b, const Eigen::Vector3f& c) {
        const float area2 = (b - a).cross(c - a).squaredNorm();
        const float longest2 = std::max({(b - a).squaredNorm(), (c - b).squaredNorm(), (a - c).squaredNorm()});
        return area2 > 1e-6f * longest2 * longest2;
    }

    void findCandidates() {
        DualContouring::concurrentForEachRun(mesh_.vertices.size(), [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) {
                const auto u = static_cast<std::uint32_t>(i);
                candidate_[u] = none;
                if (locked_[u] || !dirty_[u] || around_[u].empty()) continue;
                candidate_[u] = target(u);
                if (candidate_[u] == none) dirty_[u] = 0;
            }
        });
    }

    // The neighbour u can go onto, nearest first, or none.
    std::uint32_t target(std::uint32_t u) const {
        const std::vector<std::uint32_t> ofU = neighbourPositions(u);
        std::vector<std::uint32_t> aroundU = neighbours(u);
        std::sort(aroundU.begin(), aroundU.end(), [&](std::uint32_t a, std::uint32_t b) {
            const float da = (at(a) - at(u)).squaredNorm(), db = (at(b) - at(u)).squaredNorm();
            return da != db ? da < db : a < b;
        });
        // Over a flat fan the new triangles cover the polygon the old ones
        // did, so they stray no farther than those: the field need not be asked.
        const bool flat = isFlatFan(u);
        std::size_t asked = 0;
        for (const std::uint32_t v : aroundU) {
            // A crease vertex keeps to its crease.
            if (crease_[u] && !crease_[v]) continue;
            if (!canCollapse(u, v, ofU)) continue;
            if (flat || staysOnSurface(u, v)) return v;
            if (++asked == maxTargets) break;
        }
        return none;
    }

    // Makes the collapses found, in vertex order, skipping those whose
    // neighbourhood an earlier one changed (they are looked at again in the
    // next pass). Returns the number made.
    std::size_t applyCandidates() {
        std::vector<char> touched(mesh_.vertices.size(), 0);
        std::size_t made = 0;
        for (std::uint32_t u = 0; u < candidate_.size(); ++u) {
            const std::uint32_t v = candidate_[u];
            if (v == none) continue;
            bool free = !touched[u] && !touched[v];
            for (std::size_t i = 0; free && i < around_[u].size(); ++i) {
                for (int k = 0; k < 3; ++k) free = free && !touched[corner(around_[u][i], k)];
            }
            if (!free) continue;
            for (const std::uint32_t t : around_[u]) {
                for (int k = 0; k < 3; ++k) {
                    touched[corner(t, k)] = 1;
                    dirty_[corner(t, k)] = 1;
                }
            }
            collapse(u, v);
            ++made;
        }
        return made;
    }

    void collapse(std::uint32_t u, std::uint32_t v) {
        for (const std::uint32_t t : around_[u]) {
            bool hasV = false;
            for (int k = 0; k < 3; ++k) hasV = hasV || corner(t, k) == v;
            if (hasV) {
                alive_[t] = 0;
                for (int k = 0; k < 3; ++k) {
                    const std::uint32_t w = corner(t, k);
                    if (w == u) continue;
                    auto& list = around_[w];
                    list.erase(std::find(list.begin(), list.end(), t));
                }
            } else {
                for (int k = 0; k < 3; ++k) {
                    if (corner(t, k) == u) mesh_.indices[3 * t + static_cast<std::size_t>(k)] = v;
                }
                around_[v].push_back(t);
            }
        }
        around_[u].clear();
    }

    ExtrudedMesh& mesh_;
    const SDFEvaluable& field_;
    const float tolerance_;
    std::vector<char> alive_;
    std::vector<std::vector<std::uint32_t>> around_;
    std::vector<char> locked_;
    std::vector<char> crease_;
    // Each vertex's smallest vertex at its position, and whether it has another.
    std::vector<std::uint32_t> first_;
    std::vector<char> twin_;
    std::vector<char> dirty_;
    std::vector<std::uint32_t> candidate_;
};

}  // namespace

ExtrudedMesh simplified(ExtrudedMesh mesh, const SDFEvaluable& field, float tolerance) {
    if (mesh.indices.empty() || !(tolerance > 0)) return mesh;
    const MeshValidation::Topology before = MeshValidation::inspect(mesh);
    if (before.orientedFaults > 0) return mesh;

    ExtrudedMesh result = mesh;
    Collapser collapser(result, field, tolerance);
    collapser.run();

    // The kept triangles, and the vertices they use, in their order.
    std::vector<std::uint32_t> number(result.vertices.size(), none);
    ExtrudedMesh compacted;
    const bool withNormals = result.normals.size() == result.vertices.size();
    for (std::size_t t = 0; t < result.triangleCount(); ++t) {
        if (!collapser.alive()[t]) continue;
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t v = result.indices[3 * t + static_cast<std::size_t>(k)];
            if (number[v] == none) {
                number[v] = static_cast<std::uint32_t>(compacted.vertices.size());
                compacted.vertices.push_back(result.vertices[v]);
                if (withNormals) compacted.normals.push_back(result.normals[v]);
            }
            compacted.indices.push_back(number[v]);
        }
    }
    // A collapse never opens the mesh; should one have, the mesh stays as it was.
    const MeshValidation::Topology after = MeshValidation::inspect(compacted);
    if (after.orientedFaults > 0 || after.report.componentCount != before.report.componentCount) return mesh;
    return compacted;
}

}  // namespace MeshSimplification

}  // namespace brenmoor
