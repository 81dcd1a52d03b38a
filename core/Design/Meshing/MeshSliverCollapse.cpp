#include "Design/Meshing/MeshSliverCollapse.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Design/Meshing/BucketSorted.hpp"
#include "Design/Meshing/MeshValidation.hpp"
#include "Utilities/ClampedInteger.hpp"

namespace brenmoor::MeshSliverCollapse {

namespace {

using Triangle = std::array<std::uint32_t, 3>;

std::uint64_t directedKey(std::uint32_t a, std::uint32_t b) { return (std::uint64_t{a} << 32) | b; }

// Collapses every edge shorter than the tolerance onto its first end where
// the two ends share exactly the two neighbours across the edge (elsewhere
// the collapse would fold the surface onto itself): the triangles over the
// edge go, and the second end's other triangles take the first end.
// Returns whether anything was collapsed.
bool collapseShortEdges(const std::vector<Eigen::Vector3f>& vertices, std::vector<Triangle>& triangles,
                        double tolerance) {
    std::vector<std::vector<std::size_t>> around(vertices.size());
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        for (const std::uint32_t corner : triangles[i]) around[corner].push_back(i);
    }
    std::vector<char> gone(triangles.size(), 0);
    const auto neighbours = [&](std::uint32_t v) {
        std::vector<std::uint32_t> found;
        for (const std::size_t t : around[v]) {
            if (gone[t]) continue;
            for (const std::uint32_t corner : triangles[t]) {
                if (corner != v) found.push_back(corner);
            }
        }
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        return found;
    };
    bool collapsedAny = false;
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        for (int k = 0; k < 3 && !gone[i]; ++k) {
            const std::uint32_t a = triangles[i][k], b = triangles[i][(k + 1) % 3];
            if ((vertices[a] - vertices[b]).cast<double>().norm() >= tolerance) continue;
            const auto na = neighbours(a), nb = neighbours(b);
            std::vector<std::uint32_t> shared;
            std::set_intersection(na.begin(), na.end(), nb.begin(), nb.end(), std::back_inserter(shared));
            if (shared.size() != 2) continue;
            for (const std::size_t t : around[b]) {
                if (gone[t]) continue;
                Triangle& corners = triangles[t];
                if (std::find(corners.begin(), corners.end(), a) != corners.end()) {
                    gone[t] = 1;
                    continue;
                }
                std::replace(corners.begin(), corners.end(), b, a);
                around[a].push_back(t);
            }
            around[b].clear();
            collapsedAny = true;
        }
    }
    std::size_t left = 0;
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        if (!gone[i]) triangles[left++] = triangles[i];
    }
    triangles.resize(left);
    return collapsedAny;
}

// A grid cell `tolerance` wide. Far from the origin a small tolerance makes
// indices beyond 32 bits (1 m over 1e-5 mm), so they are 64-bit and clamped.
using Cell = Eigen::Array<std::int64_t, 3, 1>;

Cell cellOf(const Eigen::Vector3f& p, double tolerance) {
    return {ClampedInteger::cellIndex(p.x(), tolerance), ClampedInteger::cellIndex(p.y(), tolerance),
            ClampedInteger::cellIndex(p.z(), tolerance)};
}

// The cell and the 26 around it, by n in [0, 27).
Cell neighbourOf(const Cell& c, int n) { return c + Cell(n % 3 - 1, n / 3 % 3 - 1, n / 9 - 1); }

std::uint64_t cellKey(const Cell& c) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(c.x()) & 0x1fffff) << 42) |
           (static_cast<std::uint64_t>(static_cast<std::uint32_t>(c.y()) & 0x1fffff) << 21) |
           (static_cast<std::uint64_t>(static_cast<std::uint32_t>(c.z()) & 0x1fffff));
}

// The vertices of each grid cell, in index order, as runs of one list
// sorted by cell; a cell's run is found through an open-addressed table,
// since a pass over a mesh looks up 27 cells a vertex and a node-based map
// of lists spent most of its time allocating.
class CellRuns {
public:
    explicit CellRuns(std::vector<std::pair<std::uint64_t, std::uint32_t>> entries) : entries_(std::move(entries)) {
        std::sort(entries_.begin(), entries_.end());
        std::size_t capacity = 16;
        int bits = 4;
        while (capacity < 2 * entries_.size()) capacity *= 2, ++bits;
        mask_ = capacity - 1;
        shift_ = 64 - bits;
        slots_.assign(capacity, Slot{0, 0, 0});
        for (std::size_t b = 0; b < entries_.size();) {
            std::size_t e = b + 1;
            while (e < entries_.size() && entries_[e].first == entries_[b].first) ++e;
            std::size_t slot = slotOf(entries_[b].first);
            while (slots_[slot].end != 0) slot = (slot + 1) & mask_;
            slots_[slot] = {entries_[b].first, static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(e)};
            b = e;
        }
    }

    // The vertices of the cell with the key, or none.
    template <typename Visit>
    void forEachIn(std::uint64_t key, Visit&& visit) const {
        for (std::size_t slot = slotOf(key); slots_[slot].end != 0; slot = (slot + 1) & mask_) {
            if (slots_[slot].key != key) continue;
            for (std::uint32_t k = slots_[slot].begin; k < slots_[slot].end; ++k) {
                if (!visit(entries_[k].second)) return;
            }
            return;
        }
    }

private:
    struct Slot {
        std::uint64_t key;
        std::uint32_t begin, end;
    };
    // The product's top bits: every bit of the key reaches them, while its
    // low bits never see the x index packed high in the key.
    std::size_t slotOf(std::uint64_t key) const {
        return static_cast<std::size_t>((key * 0x9e3779b97f4a7c15ull) >> shift_);
    }

    std::vector<std::pair<std::uint64_t, std::uint32_t>> entries_;
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    int shift_ = 60;
};

using VertexPairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// Pairs (earlier, later) of the flagged vertices `close` accepts, found by
// sorting them along a direction square to no grid plane: two vertices within
// the tolerance lie within it along the direction too, and few others do, so
// that most meshes need a sort and a handful of comparisons where the search
// through cells looks up 27 cells a vertex. Nothing where too many vertices
// crowd along the direction (a patch square to it), for the cell search to
// take over.
template <typename Close>
std::optional<VertexPairs> sweptPairs(const std::vector<Eigen::Vector3f>& vertices, const std::vector<char>& flagged,
                                      double tolerance, Close&& close) {
    const Eigen::Vector3d direction(1.0, 0.7548776662466927, 0.5698402909980532);
    std::vector<std::pair<double, std::uint32_t>> along;
    along.reserve(vertices.size());
    double largest = 0;
    for (std::uint32_t i = 0; i < vertices.size(); ++i) {
        if (!flagged[i]) continue;
        const double s = vertices[i].cast<double>().dot(direction);
        along.emplace_back(s, i);
        largest = std::max(largest, std::abs(s));
    }
    std::sort(along.begin(), along.end());
    // The projections' rounding is far below a millionth of the tolerance,
    // and so is the float difference's the distance is measured on.
    const double reach = tolerance * direction.norm() * (1 + 1e-6) + 1e-12 * (1 + largest);
    const std::size_t mostComparisons = 16 * along.size() + 4096;
    std::size_t comparisons = 0;
    VertexPairs pairs;
    for (std::size_t k = 0; k < along.size(); ++k) {
        for (std::size_t m = k + 1; m < along.size() && along[m].first - along[k].first <= reach; ++m) {
            if (++comparisons > mostComparisons) return std::nullopt;
            const auto [a, b] = std::minmax(along[k].second, along[m].second);
            if (close(a, b)) pairs.emplace_back(a, b);
        }
    }
    return pairs;
}

// The pairs in the order the cell search meets them: by the later vertex,
// then by the earlier one's cell among the 27 around the later one's, then
// by the earlier vertex. A pair whose cells are not neighbours (a coordinate
// clamped far out) is one the cell search never meets.
VertexPairs inCellOrder(VertexPairs pairs, const std::vector<Eigen::Vector3f>& vertices, double tolerance) {
    std::vector<std::pair<std::array<std::uint32_t, 3>, std::uint32_t>> ordered;
    ordered.reserve(pairs.size());
    for (const auto& [earlier, later] : pairs) {
        const Cell offset = cellOf(vertices[earlier], tolerance) - cellOf(vertices[later], tolerance);
        if ((offset.abs() > 1).any()) continue;
        const auto n = static_cast<std::uint32_t>((offset.x() + 1) + 3 * (offset.y() + 1) + 9 * (offset.z() + 1));
        ordered.push_back({{later, n, earlier}, 0});
    }
    std::sort(ordered.begin(), ordered.end());
    pairs.clear();
    for (const auto& entry : ordered) pairs.emplace_back(entry.first[2], entry.first[0]);
    return pairs;
}

// The same pairs found through a grid of cells the tolerance wide, each
// later vertex's neighbouring cells in turn.
template <typename Close>
VertexPairs cellPairs(const std::vector<Eigen::Vector3f>& vertices, const std::vector<char>& flagged, double tolerance,
                      Close&& close) {
    std::vector<std::pair<std::uint64_t, std::uint32_t>> entries;
    entries.reserve(vertices.size());
    for (std::uint32_t i = 0; i < vertices.size(); ++i) {
        if (flagged[i]) entries.emplace_back(cellKey(cellOf(vertices[i], tolerance)), i);
    }
    const CellRuns runs(entries);
    VertexPairs pairs;
    for (const auto& [key, i] : entries) {
        const Cell cell = cellOf(vertices[i], tolerance);
        for (int n = 0; n < 27; ++n) {
            runs.forEachIn(cellKey(neighbourOf(cell, n)), [&](std::uint32_t j) {
                if (j >= i) return false;
                if (close(j, i)) pairs.emplace_back(j, i);
                return true;
            });
        }
    }
    return pairs;
}

// Pairs (earlier, later) of the flagged vertices `close` accepts, each
// closer than the tolerance: each later vertex's pairs in the order of its
// neighbouring cells, then of the earlier vertex.
template <typename Close>
VertexPairs pairsWithin(const std::vector<Eigen::Vector3f>& vertices, const std::vector<char>& flagged,
                        double tolerance, Close&& close) {
    if (auto swept = sweptPairs(vertices, flagged, tolerance, close)) {
        return inCellOrder(std::move(*swept), vertices, tolerance);
    }
    return cellPairs(vertices, flagged, tolerance, close);
}

// Pairs (earlier, later) of the triangles' vertices closer than the
// tolerance, in the cell search's order.
VertexPairs closePairs(const std::vector<Eigen::Vector3f>& vertices, const std::vector<Triangle>& triangles,
                       double tolerance) {
    std::vector<char> used(vertices.size(), 0);
    for (const Triangle& t : triangles) {
        for (const std::uint32_t corner : t) used[corner] = 1;
    }
    for (std::size_t i = 0; i < vertices.size(); ++i) used[i] = used[i] && vertices[i].allFinite();
    return pairsWithin(vertices, used, tolerance, [&](std::uint32_t a, std::uint32_t b) {
        return (vertices[a] - vertices[b]).cast<double>().norm() < tolerance;
    });
}

bool hasShortEdge(const std::vector<Eigen::Vector3f>& vertices, const std::vector<Triangle>& triangles,
                  double tolerance) {
    return std::any_of(triangles.begin(), triangles.end(), [&](const Triangle& t) {
        for (int k = 0; k < 3; ++k) {
            if ((vertices[t[k]] - vertices[t[(k + 1) % 3]]).cast<double>().norm() < tolerance) return true;
        }
        return false;
    });
}

double areaOf(const std::vector<Eigen::Vector3f>& v, const Triangle& t) {
    return 0.5 * (v[t[1]] - v[t[0]]).cast<double>().cross((v[t[2]] - v[t[0]]).cast<double>()).norm();
}

Eigen::Vector3d normalOf(const std::vector<Eigen::Vector3f>& v, const Triangle& t) {
    return (v[t[1]] - v[t[0]]).cast<double>().cross((v[t[2]] - v[t[0]]).cast<double>());
}

// Marks triangles with a repeated corner and pairs of triangles over the
// same corners facing opposite ways.
std::vector<char> foldedOnes(const std::vector<Triangle>& triangles) {
    std::vector<char> dropped(triangles.size(), 0);
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        const Triangle& t = triangles[i];
        if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2]) dropped[i] = 1;
    }
    const auto sortedOf = [](Triangle t) {
        std::sort(t.begin(), t.end());
        return t;
    };
    // The triangles by their corners, those over the same corners side by
    // side in index order.
    using ByCorners = std::pair<Triangle, std::size_t>;
    const std::vector<ByCorners> byCorners = bucketSorted<ByCorners>(
        [&](auto&& visit) {
            for (std::size_t i = 0; i < triangles.size(); ++i) {
                if (!dropped[i]) visit(ByCorners{sortedOf(triangles[i]), i});
            }
        },
        [](const ByCorners& entry) { return std::size_t{entry.first[0]}; },
        [](const ByCorners& x, const ByCorners& y) {
            return x.first[1] != y.first[1] ? x.first[1] < y.first[1] : x.first[2] < y.first[2];
        });
    std::vector<std::size_t> forward, backward;
    for (std::size_t begin = 0, end = 0; begin < byCorners.size(); begin = end) {
        end = begin + 1;
        while (end < byCorners.size() && byCorners[end].first == byCorners[begin].first) ++end;
        if (end - begin < 2) continue;
        // Equal pairs of opposite winding cancel; what is left stays.
        forward.clear();
        backward.clear();
        const Triangle& first = triangles[byCorners[begin].second];
        for (std::size_t k = begin; k < end; ++k) {
            const std::size_t i = byCorners[k].second;
            const Triangle& t = triangles[i];
            const bool same = (t == first) || (t == Triangle{first[1], first[2], first[0]}) ||
                              (t == Triangle{first[2], first[0], first[1]});
            (same ? forward : backward).push_back(i);
        }
        const std::size_t pairs = std::min(forward.size(), backward.size());
        for (std::size_t k = 0; k < pairs; ++k) dropped[forward[k]] = dropped[backward[k]] = 1;
    }
    return dropped;
}

// Drops triangles with a repeated corner and pairs of triangles over the
// same corners facing opposite ways.
void dropFolded(std::vector<Triangle>& triangles) {
    const std::vector<char> dropped = foldedOnes(triangles);
    std::size_t left = 0;
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        if (!dropped[i]) triangles[left++] = triangles[i];
    }
    triangles.resize(left);
}

// The triangle that uses each directed edge (the last listed where several
// do), and the flips' changes over it: a sorted list of a mesh's edges
// answers the lookups of a few flips for a fraction of a hash map's building.
class EdgeOwners {
public:
    explicit EdgeOwners(const std::vector<Triangle>& triangles) {
        using Listed = std::pair<std::uint64_t, std::size_t>;
        listed_ = bucketSorted<Listed>(
            [&](auto&& visit) {
                for (std::size_t i = 0; i < triangles.size(); ++i) {
                    for (int k = 0; k < 3; ++k)
                        visit(Listed{directedKey(triangles[i][k], triangles[i][(k + 1) % 3]), i});
                }
            },
            [](const Listed& listed) { return static_cast<std::size_t>(listed.first >> 32); },
            [](const Listed& x, const Listed& y) { return x.first < y.first; });
        // The last triangle of each edge's run stays.
        std::size_t left = 0;
        for (std::size_t k = 0; k < listed_.size(); ++k) {
            if (k + 1 < listed_.size() && listed_[k + 1].first == listed_[k].first) continue;
            listed_[left++] = listed_[k];
        }
        listed_.resize(left);
    }

    std::optional<std::size_t> find(std::uint64_t key) const {
        if (const auto changed = changes_.find(key); changed != changes_.end()) return changed->second;
        const auto found =
            std::lower_bound(listed_.begin(), listed_.end(), std::pair<std::uint64_t, std::size_t>{key, 0});
        if (found == listed_.end() || found->first != key) return std::nullopt;
        return found->second;
    }

    void set(const Triangle& t, std::optional<std::size_t> owner) {
        for (int k = 0; k < 3; ++k) changes_[directedKey(t[k], t[(k + 1) % 3])] = owner;
    }

private:
    std::vector<std::pair<std::uint64_t, std::size_t>> listed_;
    std::unordered_map<std::uint64_t, std::optional<std::size_t>> changes_;
};

// Flips the longest edge of each triangle of zero area with the triangle
// across it, where the two new triangles have area, face the neighbour's
// way and add no edge the mesh already has.
bool flipZeroAreaTriangles(const std::vector<Eigen::Vector3f>& vertices, std::vector<Triangle>& triangles,
                           double zero) {
    EdgeOwners edgeOwner(triangles);
    bool flipped = false;
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        const Triangle t = triangles[i];
        if (areaOf(vertices, t) >= zero) continue;
        int longest = 0;
        double length = -1;
        for (int k = 0; k < 3; ++k) {
            const double l = (vertices[t[(k + 1) % 3]] - vertices[t[k]]).cast<double>().norm();
            if (l > length) length = l, longest = k;
        }
        const std::uint32_t a = t[longest], b = t[(longest + 1) % 3], c = t[(longest + 2) % 3];
        const auto across = edgeOwner.find(directedKey(b, a));
        if (!across || *across == i) continue;
        const Triangle other = triangles[*across];
        std::uint32_t d = other[0];
        for (const std::uint32_t corner : other) {
            if (corner != a && corner != b) d = corner;
        }
        if (d == c || edgeOwner.find(directedKey(c, d)) || edgeOwner.find(directedKey(d, c))) continue;
        const Triangle first{a, d, c}, second{d, b, c};
        const Eigen::Vector3d facing = normalOf(vertices, other);
        if (areaOf(vertices, first) < zero || areaOf(vertices, second) < zero) continue;
        if (normalOf(vertices, first).dot(facing) <= 0 || normalOf(vertices, second).dot(facing) <= 0) continue;
        const std::size_t j = *across;
        for (const Triangle& old : {t, other}) edgeOwner.set(old, std::nullopt);
        triangles[i] = first;
        triangles[j] = second;
        for (const std::size_t owner : {i, j}) edgeOwner.set(triangles[owner], owner);
        flipped = true;
    }
    return flipped;
}

bool hasZeroArea(const std::vector<Eigen::Vector3f>& vertices, const std::vector<Triangle>& triangles, double zero) {
    return std::any_of(
        triangles.begin(), triangles.end(), [&](const Triangle& t) { return areaOf(vertices, t) < zero; });
}

bool closedByIndex(const std::vector<std::uint32_t>& indices) {
    const MeshValidation::Topology topology = MeshValidation::edgeTopologyOf(indices);
    return topology.orientedFaults == 0;
}

// How often each side of a mesh is used either way, and how many sides are
// not used once each way: the mesh is closed by index where none is.
class SideUses {
public:
    explicit SideUses(const std::vector<Triangle>& triangles) {
        uses_.reserve(3 * triangles.size() / 2);
        for (const Triangle& t : triangles) add(t, 1);
    }

    void add(const Triangle& t, int by) {
        for (int k = 0; k < 3; ++k) change(t[k], t[(k + 1) % 3], by);
    }

    std::size_t faults() const { return faults_; }

private:
    void change(std::uint32_t from, std::uint32_t to, int by) {
        std::pair<int, int>& uses = uses_[directedKey(std::min(from, to), std::max(from, to))];
        faults_ -= isFault(uses) ? 1 : 0;
        (from < to ? uses.first : uses.second) += by;
        faults_ += isFault(uses) ? 1 : 0;
    }
    static bool isFault(const std::pair<int, int>& uses) {
        return !(uses.first == 1 && uses.second == 1) && !(uses.first == 0 && uses.second == 0);
    }

    std::unordered_map<std::uint64_t, std::pair<int, int>> uses_;
    std::size_t faults_ = 0;
};

// Vertices close together without an edge between them (two sheets of the
// surface meeting at a point): each pair is made one where the surface
// stays closed and manifold after the triangles this folds are dropped,
// and left apart elsewhere. Returns whether any pair was made one. A join
// changes only the triangles at its two vertices, and only those are tried,
// against the uses of the mesh's sides kept up to date: a copy of a finely
// split mesh and its check for each pair took seconds a pair.
bool joinCloseVertices(const std::vector<Eigen::Vector3f>& vertices, std::vector<Triangle>& triangles,
                       double tolerance) {
    constexpr std::size_t kMostPairs = 256;
    auto pairs = closePairs(vertices, triangles, tolerance);
    if (pairs.empty()) return false;
    if (pairs.size() > kMostPairs) pairs.resize(kMostPairs);
    std::vector<std::vector<std::size_t>> around(vertices.size());
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        for (const std::uint32_t corner : triangles[i]) around[corner].push_back(i);
    }
    std::vector<char> gone(triangles.size(), 0);
    std::size_t left = triangles.size();
    SideUses uses(triangles);
    bool joinedAny = false;
    std::vector<std::size_t> local;
    std::vector<Triangle> trial;
    for (const auto& [keep, join] : pairs) {
        local.clear();
        for (const std::size_t t : around[join]) {
            if (!gone[t]) local.push_back(t);
        }
        if (local.empty()) continue;
        for (const std::size_t t : around[keep]) {
            if (!gone[t]) local.push_back(t);
        }
        // In index order, as the folded pairs are matched in it.
        std::sort(local.begin(), local.end());
        local.erase(std::unique(local.begin(), local.end()), local.end());
        trial.clear();
        for (const std::size_t t : local) {
            Triangle moved = triangles[t];
            std::replace(moved.begin(), moved.end(), join, keep);
            trial.push_back(moved);
        }
        const std::vector<char> dropped = foldedOnes(trial);
        const auto keptCount = static_cast<std::size_t>(std::count(dropped.begin(), dropped.end(), 0));
        for (const std::size_t t : local) uses.add(triangles[t], -1);
        for (std::size_t i = 0; i < trial.size(); ++i) {
            if (!dropped[i]) uses.add(trial[i], 1);
        }
        if (uses.faults() == 0 && left - local.size() + keptCount > 0) {
            for (std::size_t i = 0; i < local.size(); ++i) {
                const std::size_t t = local[i];
                if (dropped[i]) {
                    gone[t] = 1;
                    --left;
                    continue;
                }
                if (triangles[t] != trial[i]) around[keep].push_back(t);
                triangles[t] = trial[i];
            }
            around[join].clear();
            joinedAny = true;
            continue;
        }
        for (std::size_t i = 0; i < trial.size(); ++i) {
            if (!dropped[i]) uses.add(trial[i], -1);
        }
        for (const std::size_t t : local) uses.add(triangles[t], 1);
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        if (!gone[i]) triangles[kept++] = triangles[i];
    }
    triangles.resize(kept);
    return joinedAny;
}

// Vertices still close after the joins (two sheets touching along an edge,
// where one vertex would fold the surface) are moved apart, the later one
// first, to one and a half tolerances (or, where that turns a small triangle
// over, to twice a slicer's weld), away from the other or along its sheet's
// normal either way; the first move that leaves every triangle of the moved
// vertex its area and its facing is kept.
void separateCloseVertices(std::vector<Eigen::Vector3f>& vertices, const std::vector<Triangle>& triangles,
                           double tolerance, double zero) {
    const VertexPairs pairs = closePairs(vertices, triangles, tolerance);
    if (pairs.empty()) return;
    std::vector<std::vector<std::size_t>> around(vertices.size());
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        for (const std::uint32_t corner : triangles[i]) around[corner].push_back(i);
    }
    const auto placed = [&](std::uint32_t moved, const Eigen::Vector3d& target) {
        std::vector<Eigen::Vector3d> facing;
        for (const std::size_t t : around[moved]) facing.push_back(normalOf(vertices, triangles[t]));
        const Eigen::Vector3f before = vertices[moved];
        vertices[moved] = target.cast<float>();
        bool sound = true;
        for (std::size_t k = 0; k < around[moved].size() && sound; ++k) {
            const Triangle& t = triangles[around[moved][k]];
            sound = areaOf(vertices, t) >= zero && normalOf(vertices, t).dot(facing[k]) > 0;
        }
        if (!sound) vertices[moved] = before;
        return sound;
    };
    const auto normalAt = [&](std::uint32_t v) {
        Eigen::Vector3d sum = Eigen::Vector3d::Zero();
        for (const std::size_t t : around[v]) sum += normalOf(vertices, triangles[t]);
        return sum;
    };
    const auto separated = [&](std::uint32_t moved, std::uint32_t other) {
        const Eigen::Vector3d from = vertices[other].cast<double>(), at = vertices[moved].cast<double>();
        const Eigen::Vector3d normal = normalAt(moved);
        const Eigen::Vector3d directions[] = {at - from, -normal, normal};
        for (const double distance : {1.5 * tolerance, 2 * slicerWeldTolerance}) {
            if (distance <= (at - from).norm()) continue;
            for (const Eigen::Vector3d& direction : directions) {
                if (!(direction.norm() > 1e-12)) continue;
                // Away from the other vertex: that far from it; along the
                // normal: that far from where the vertex is.
                const Eigen::Vector3d target = &direction == &directions[0] ? from + direction.normalized() * distance
                                                                            : at + direction.normalized() * distance;
                if ((target - from).norm() > slicerWeldTolerance && placed(moved, target)) return true;
            }
        }
        return false;
    };
    for (const auto& [fixed, moved] : pairs) {
        if (!separated(moved, fixed)) separated(fixed, moved);
    }
}

}  // namespace

namespace {

// Each vertex replaced by the first vertex within the tolerance that is
// itself kept, looked for cell by cell around it while the kept vertices are
// gathered: where the vertices crowd too closely for the pairs to be listed.
std::vector<std::uint32_t> firstKeptInCells(const std::vector<Eigen::Vector3f>& vertices, double tolerance) {
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> kept;
    std::vector<std::uint32_t> first(vertices.size());
    for (std::uint32_t i = 0; i < vertices.size(); ++i) {
        first[i] = i;
        const Eigen::Vector3f& p = vertices[i];
        if (!p.allFinite()) continue;
        const Cell cell = cellOf(p, tolerance);
        bool found = false;
        for (int n = 0; n < 27 && !found; ++n) {
            const auto near = kept.find(cellKey(neighbourOf(cell, n)));
            if (near == kept.end()) continue;
            for (const std::uint32_t j : near->second) {
                if ((vertices[j] - p).cast<double>().norm() <= tolerance) {
                    first[i] = j, found = true;
                    break;
                }
            }
        }
        if (!found) kept[cellKey(cell)].push_back(i);
    }
    return first;
}

// The same from the pairs within the tolerance in the cell search's order:
// each vertex takes its first partner that is itself kept.
std::vector<std::uint32_t> firstKeptOfPairs(const std::vector<Eigen::Vector3f>& vertices,
                                            const std::vector<char>& finite, const VertexPairs& pairs) {
    std::vector<std::uint32_t> first(vertices.size());
    std::vector<char> kept(vertices.size(), 0);
    std::size_t next = 0;
    for (std::uint32_t i = 0; i < vertices.size(); ++i) {
        first[i] = i;
        bool found = false;
        for (; next < pairs.size() && pairs[next].second == i; ++next) {
            if (!found && kept[pairs[next].first]) first[i] = pairs[next].first, found = true;
        }
        kept[i] = finite[i] && !found;
    }
    return first;
}

}  // namespace

std::vector<std::uint32_t> indicesWeldedWithin(const ExtrudedMesh& mesh, double tolerance) {
    if (!mesh.isWellFormed() || !(tolerance > 0)) return mesh.indices;
    const std::vector<Eigen::Vector3f>& vertices = mesh.vertices;
    std::vector<char> finite(vertices.size());
    for (std::size_t i = 0; i < vertices.size(); ++i) finite[i] = vertices[i].allFinite();
    const auto swept = sweptPairs(vertices, finite, tolerance, [&](std::uint32_t a, std::uint32_t b) {
        return (vertices[a] - vertices[b]).cast<double>().norm() <= tolerance;
    });
    const std::vector<std::uint32_t> first =
        swept ? firstKeptOfPairs(vertices, finite, inCellOrder(*swept, vertices, tolerance))
              : firstKeptInCells(vertices, tolerance);
    std::vector<std::uint32_t> welded(mesh.indices.size());
    for (std::size_t k = 0; k < welded.size(); ++k) welded[k] = first[mesh.indices[k]];
    return welded;
}

bool foldsWhenWelded(const ExtrudedMesh& mesh, double tolerance) {
    return !closedByIndex(indicesWeldedWithin(mesh, tolerance));
}

bool hasPositionsWithin(const ExtrudedMesh& mesh, double tolerance) {
    if (!mesh.isWellFormed() || !(tolerance > 0)) return false;
    std::vector<Triangle> triangles(mesh.triangleCount());
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        for (int k = 0; k < 3; ++k) triangles[i][k] = mesh.indices[3 * i + k];
    }
    const auto pairs = closePairs(mesh.vertices, triangles, tolerance);
    return std::any_of(pairs.begin(), pairs.end(),
                       [&](const auto& pair) { return mesh.vertices[pair.first] != mesh.vertices[pair.second]; });
}

double zeroArea(double weldTolerance) { return weldTolerance * weldTolerance * 1e-3; }

ExtrudedMesh collapsed(ExtrudedMesh mesh, double weldTolerance) {
    if (mesh.indices.empty() || !mesh.isWellFormed() || !(weldTolerance > 0)) return mesh;
    const double zero = zeroArea(weldTolerance);
    // Read as the package writes it: copies at one position are one vertex.
    const std::vector<std::uint32_t> welded = MeshValidation::weldedIndices(mesh);
    std::vector<Triangle> triangles(mesh.triangleCount());
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        for (int k = 0; k < 3; ++k) triangles[i][k] = welded[3 * i + k];
    }
    // Two sheets meeting without an edge between them (a pinched neck) have
    // neither a short edge nor a sliver, only vertices close together.
    if (!hasShortEdge(mesh.vertices, triangles, weldTolerance) && !hasZeroArea(mesh.vertices, triangles, zero) &&
        !hasPositionsWithin(mesh, slicerWeldTolerance)) {
        return mesh;
    }
    const bool wasClosed = closedByIndex(welded);
    // Each step first looks whether it has anything to do, as most passes
    // find nothing: the lists a step builds cost more than the look.
    for (int pass = 0; pass < 8; ++pass) {
        const bool collapsedEdges = hasShortEdge(mesh.vertices, triangles, weldTolerance) &&
                                    collapseShortEdges(mesh.vertices, triangles, weldTolerance);
        // A pass leaves no folded pair (joins drop theirs, flips make no
        // edge the mesh has): only the first pass and a collapse bring any.
        if (pass == 0 || collapsedEdges) dropFolded(triangles);
        const bool joined = wasClosed && joinCloseVertices(mesh.vertices, triangles, weldTolerance);
        const bool flipped = hasZeroArea(mesh.vertices, triangles, zero) &&
                             flipZeroAreaTriangles(mesh.vertices, triangles, zero);
        if (!collapsedEdges && !joined && !flipped) break;
    }
    separateCloseVertices(mesh.vertices, triangles, weldTolerance, zero);

    // The vertices still used, renumbered in their old order.
    std::vector<std::uint32_t> renumbered(mesh.vertices.size(), UINT32_MAX);
    for (const Triangle& t : triangles) {
        for (const std::uint32_t corner : t) renumbered[corner] = 0;
    }
    ExtrudedMesh result;
    const bool normals = mesh.normals.size() == mesh.vertices.size();
    for (std::uint32_t i = 0; i < mesh.vertices.size(); ++i) {
        if (renumbered[i] == UINT32_MAX) continue;
        renumbered[i] = static_cast<std::uint32_t>(result.vertices.size());
        result.vertices.push_back(mesh.vertices[i]);
        if (normals) result.normals.push_back(mesh.normals[i]);
    }
    result.indices.reserve(3 * triangles.size());
    for (const Triangle& t : triangles) {
        for (const std::uint32_t corner : t) result.indices.push_back(renumbered[corner]);
    }
    if (result.indices.empty() || (wasClosed && !closedByIndex(result.indices))) return mesh;
    return result;
}

}  // namespace brenmoor::MeshSliverCollapse
