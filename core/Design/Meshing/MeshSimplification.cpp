#include "Design/Meshing/MeshSimplification.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

#include <Eigen/Geometry>

#include "Design/Meshing/DualContouring.hpp"
#include "Design/Meshing/MeshValidation.hpp"

namespace brenmoor {

namespace MeshSimplification {

namespace {

constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();
// Faces around a vertex bent against each other by more than 35° make it a
// crease vertex, which stays.
constexpr float creaseCosine = 0.81915204f;
constexpr int maxPasses = 64;
constexpr std::size_t maxTargets = 3;
// The most faces a vertex gathers by collapses.
constexpr std::size_t maxFaces = 24;

class Collapser {
public:
    Collapser(ExtrudedMesh& mesh, float tolerance)
        : mesh_(mesh), tolerance_(tolerance), alive_(mesh.triangleCount(), 1), around_(mesh.vertices.size()),
          locked_(mesh.vertices.size(), 0), dirty_(mesh.vertices.size(), 1), candidate_(mesh.vertices.size(), none) {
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
    // crease copy), and vertices where faces bend sharply keep the crease.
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
                for (std::size_t i = 0; i < normals.size() && !locked_[v]; ++i) {
                    for (std::size_t j = i + 1; j < normals.size(); ++j) {
                        if (!(normals[i].dot(normals[j]) >= creaseCosine)) {
                            locked_[v] = 1;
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
        // A flat fan: the new triangles cover the polygon the old ones did
        // (none turns over), so they stray no farther than those; only a
        // bent fan asks the field.
        // Only a flat fan goes: the new triangles then cover the polygon the
        // old ones did (none turns over), so they stray no farther from the
        // surface than those.
        const Eigen::Vector3f plane = faceNormal(around_[u].front());
        for (const std::uint32_t t : around_[u]) {
            std::array<Eigen::Vector3f, 3> p;
            bool hasV = false;
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t w = corner(t, k);
                hasV = hasV || w == v;
                p[static_cast<std::size_t>(k)] = at(w == u ? v : w);
            }
            if (hasV) continue;
            const Eigen::Vector3f n = (p[1] - p[0]).cross(p[2] - p[0]);
            if (!(n.dot(plane) > 0) || !hasArea(p[0], p[1], p[2])) return false;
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
                if (!isFlatFan(u)) {
                    dirty_[u] = 0;
                    continue;
                }
                const std::vector<std::uint32_t> ofU = neighbourPositions(u);
                std::vector<std::uint32_t> aroundU = neighbours(u);
                std::sort(aroundU.begin(), aroundU.end(), [&](std::uint32_t a, std::uint32_t b) {
                    const float da = (at(a) - at(u)).squaredNorm(), db = (at(b) - at(u)).squaredNorm();
                    return da != db ? da < db : a < b;
                });
                // The shortest few edges: a vertex none of them can go along
                // lies where the surface bends.
                if (aroundU.size() > maxTargets) aroundU.resize(maxTargets);
                for (const std::uint32_t v : aroundU) {
                    if (canCollapse(u, v, ofU)) {
                        candidate_[u] = v;
                        break;
                    }
                }
                if (candidate_[u] == none) dirty_[u] = 0;
            }
        });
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
    const float tolerance_;
    std::vector<char> alive_;
    std::vector<std::vector<std::uint32_t>> around_;
    std::vector<char> locked_;
    // Each vertex's smallest vertex at its position, and whether it has another.
    std::vector<std::uint32_t> first_;
    std::vector<char> twin_;
    std::vector<char> dirty_;
    std::vector<std::uint32_t> candidate_;
};

}  // namespace

ExtrudedMesh simplified(ExtrudedMesh mesh, float tolerance) {
    if (mesh.indices.empty() || !(tolerance > 0)) return mesh;
    const MeshValidation::Topology before = MeshValidation::inspect(mesh);
    if (before.orientedFaults > 0) return mesh;

    ExtrudedMesh result = mesh;
    Collapser collapser(result, tolerance);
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
