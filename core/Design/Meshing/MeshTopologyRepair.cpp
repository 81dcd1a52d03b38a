#include "Design/Meshing/MeshTopologyRepair.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>

#include <Eigen/Geometry>

#include "Design/Meshing/BucketSorted.hpp"
#include "Design/Meshing/DualContouring.hpp"
#include "Design/Meshing/MeshValidation.hpp"
#include "Platform/LargeBuffers.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/BitMixing.hpp"
#include "Utilities/Check.hpp"
#include "Utilities/IndexSets.hpp"

namespace brenmoor {

namespace MeshTopologyRepair {

namespace {

using Triangle = std::array<std::uint32_t, 3>;
// Written whole by the passes that fill them: not cleared first.
using Triangles = LargeBuffers::Buffer<Triangle>;

std::uint64_t directedKey(std::uint32_t a, std::uint32_t b) { return (std::uint64_t{a} << 32) | b; }
// The same for either direction: the lower end first.
std::uint64_t undirectedKey(std::uint32_t a, std::uint32_t b) { return directedKey(std::min(a, b), std::max(a, b)); }

// The topology of the triangles; components only with `components`.
MeshValidation::Topology topologyOf(std::span<const Triangle> triangles, bool components) {
    auto indices = LargeBuffers::makeUncleared<std::uint32_t>(3 * triangles.size());
    DualContouring::concurrentFill(
        indices.data(), indices.size(), [&](std::size_t i) { return triangles[i / 3][i % 3]; });
    return components ? MeshValidation::topologyOf(indices) : MeshValidation::edgeTopologyOf(indices);
}

// Triangle sides whose edge is not used once each way; with `open`, also
// the undirected edges used by one triangle only.
std::size_t faultsOf(std::span<const Triangle> triangles, std::size_t* open = nullptr) {
    const MeshValidation::Topology topology = topologyOf(triangles, false);
    if (open != nullptr) *open = static_cast<std::size_t>(topology.report.boundaryEdgeCount);
    return topology.orientedFaults;
}

Triangles trianglesOf(const std::vector<std::uint32_t>& indices, std::span<const std::uint32_t> number) {
    auto triangles = LargeBuffers::makeUncleared<Triangle>(indices.size() / 3);
    DualContouring::concurrentForEachRun(
        triangles.size(),
        [&](std::size_t begin, std::size_t end) {
            for (std::size_t t = begin; t < end; ++t) {
                for (std::size_t k = 0; k < 3; ++k) triangles[t][k] = number[indices[3 * t + k]];
            }
        },
        DualContouring::concurrentRunLength, DualContouring::cheapConcurrentThreshold);
    return triangles;
}

// An undirected edge's record: its key, the triangle and whether the
// triangle runs it from the lower vertex number to the higher.
struct EdgeUse {
    std::uint64_t key = 0;
    std::uint32_t triangle = 0;
    bool forward = false;

    bool operator<(const EdgeUse& other) const {
        return key != other.key ? key < other.key : triangle < other.triangle;
    }
};

// The kept triangles' sides as they are listed: by triangle, then by side.
template <typename Visit>
void forEachSide(const Triangles& triangles, const std::vector<char>& kept, Visit&& visit) {
    for (std::size_t t = 0; t < triangles.size(); ++t) {
        if (!kept[t]) continue;
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t a = triangles[t][k], b = triangles[t][(k + 1) % 3];
            visit(EdgeUse{undirectedKey(a, b), static_cast<std::uint32_t>(t), a < b});
        }
    }
}

// The kept triangles' sides sorted by edge, then by triangle. Where a
// triangle runs one edge twice (two of its corners at one position), the
// list is sorted by comparison instead, whose order of such twins the
// repair's choices were made with.
std::vector<EdgeUse> edgeUses(const Triangles& triangles, const std::vector<char>& kept) {
    const auto list = [&](auto&& visit) { forEachSide(triangles, kept, visit); };
    std::vector<EdgeUse> uses = bucketSorted<EdgeUse>(
        list, [](const EdgeUse& use) { return static_cast<std::uint32_t>(use.key >> 32); },
        [](const EdgeUse& x, const EdgeUse& y) { return x.key < y.key; });
    const auto twins = [](const EdgeUse& x, const EdgeUse& y) { return x.key == y.key && x.triangle == y.triangle; };
    if (std::adjacent_find(uses.begin(), uses.end(), twins) != uses.end()) {
        uses.clear();
        list([&](const EdgeUse& use) { uses.push_back(use); });
        std::sort(uses.begin(), uses.end());
    }
    return uses;
}

// Whether two corners of a triangle are one position: it has no area and
// leaves its edges used once by it and once by nothing.
bool isCollapsed(const Triangle& c) { return c[0] == c[1] || c[1] == c[2] || c[0] == c[2]; }

// Drops the collapsed triangles.
std::size_t dropCollapsed(const Triangles& triangles, std::vector<char>& kept) {
    std::size_t dropped = 0;
    for (std::size_t t = 0; t < triangles.size(); ++t) {
        if (isCollapsed(triangles[t])) {
            kept[t] = 0;
            ++dropped;
        }
    }
    return dropped;
}

// Drops pairs of triangles over the same three corners facing opposite ways
// (a fin: a double sheet enclosing nothing) and repeats of a triangle facing
// the same way.
std::size_t dropFins(const Triangles& triangles, std::vector<char>& kept) {
    struct Entry {
        Triangle corners;
        bool even = false;
        std::uint32_t triangle = 0;
    };
    const auto entryOf = [&](std::size_t t) {
        Triangle sorted = triangles[t];
        // The rotation with the smallest corner first keeps the winding.
        const auto first = std::min_element(sorted.begin(), sorted.end()) - sorted.begin();
        std::rotate(sorted.begin(), sorted.begin() + first, sorted.end());
        const bool even = sorted[1] < sorted[2];
        if (!even) std::swap(sorted[1], sorted[2]);
        return Entry{sorted, even, static_cast<std::uint32_t>(t)};
    };
    // Sorted by corners, then by triangle.
    const std::vector<Entry> entries = bucketSorted<Entry>(
        [&](auto&& visit) {
            for (std::size_t t = 0; t < triangles.size(); ++t) {
                if (kept[t]) visit(entryOf(t));
            }
        },
        [](const Entry& entry) { return entry.corners[0]; },
        [](const Entry& x, const Entry& y) {
            return x.corners[1] != y.corners[1] ? x.corners[1] < y.corners[1] : x.corners[2] < y.corners[2];
        });
    std::size_t dropped = 0;
    for (std::size_t i = 0; i < entries.size();) {
        std::size_t j = i + 1;
        while (j < entries.size() && entries[j].corners == entries[i].corners) ++j;
        if (j - i > 1) {
            std::vector<std::uint32_t> even, odd;
            for (std::size_t k = i; k < j; ++k) (entries[k].even ? even : odd).push_back(entries[k].triangle);
            const std::size_t pairs = std::min(even.size(), odd.size());
            // Opposite pairs go; of what is left facing one way, one stays.
            for (std::size_t k = 0; k < pairs; ++k) kept[even[k]] = kept[odd[k]] = 0;
            std::vector<std::uint32_t>& rest = even.size() > pairs ? even : odd;
            for (std::size_t k = pairs + 1; k < rest.size(); ++k) kept[rest[k]] = 0;
            dropped += j - i - (rest.size() > pairs ? 1 : 0);
        }
        i = j;
    }
    return dropped;
}

// Turns triangles so that neighbours across every edge used by exactly two
// run it in opposite directions; in each piece so joined the winding most of
// its triangles already have wins. Returns which triangles to turn.
std::vector<char> consistentWinding(const Triangles& triangles, const std::vector<char>& kept) {
    const std::vector<EdgeUse> uses = edgeUses(triangles, kept);
    // Pairs of neighbours and whether they run their edge the same way.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> links;
    std::vector<std::uint32_t> degree(triangles.size() + 1, 0);
    for (std::size_t i = 0; i < uses.size();) {
        std::size_t j = i + 1;
        while (j < uses.size() && uses[j].key == uses[i].key) ++j;
        if (j - i == 2) {
            const std::uint32_t same = uses[i].forward == uses[i + 1].forward ? 1 : 0;
            links.push_back({uses[i].triangle, (uses[i + 1].triangle << 1) | same});
            links.push_back({uses[i + 1].triangle, (uses[i].triangle << 1) | same});
            ++degree[uses[i].triangle + 1];
            ++degree[uses[i + 1].triangle + 1];
        }
        i = j;
    }
    for (std::size_t t = 1; t < degree.size(); ++t) degree[t] += degree[t - 1];
    std::vector<std::uint32_t> neighbours(links.size());
    std::vector<std::uint32_t> fill(degree.begin(), degree.end() - 1);
    for (const auto& [t, packed] : links) neighbours[fill[t]++] = packed;

    std::vector<char> turn(triangles.size(), 0);
    std::vector<char> seen(triangles.size(), 0);
    std::vector<std::uint32_t> piece;
    for (std::size_t seed = 0; seed < triangles.size(); ++seed) {
        if (!kept[seed] || seen[seed]) continue;
        piece.assign(1, static_cast<std::uint32_t>(seed));
        seen[seed] = 1;
        for (std::size_t head = 0; head < piece.size(); ++head) {
            const std::uint32_t t = piece[head];
            for (std::uint32_t k = degree[t]; k < degree[t + 1]; ++k) {
                const std::uint32_t u = neighbours[k] >> 1;
                if (seen[u]) continue;
                seen[u] = 1;
                turn[u] = static_cast<char>(turn[t] ^ static_cast<char>(neighbours[k] & 1));
                piece.push_back(u);
            }
        }
        const auto turned = static_cast<std::size_t>(
            std::count_if(piece.begin(), piece.end(), [&](std::uint32_t t) { return turn[t] != 0; }));
        if (2 * turned > piece.size()) {
            for (const std::uint32_t t : piece) turn[t] = static_cast<char>(!turn[t]);
        }
    }
    return turn;
}

// Keeps the kept triangles, turned where the winding of their piece says so,
// and drops the rest (in the raw index list and in the welded triangles
// alike). Returns the number of triangles turned.
std::size_t turnAgainstNeighbours(std::vector<std::uint32_t>& indices, Triangles& triangles,
                                  const std::vector<char>& kept) {
    const std::vector<char> turn = consistentWinding(triangles, kept);
    std::size_t turned = 0, out = 0;
    for (std::size_t t = 0; t < triangles.size(); ++t) {
        if (!kept[t]) continue;
        std::array<std::uint32_t, 3> corners = {indices[3 * t], indices[3 * t + 1], indices[3 * t + 2]};
        if (turn[t]) {
            std::swap(corners[1], corners[2]);
            ++turned;
        }
        std::copy(corners.begin(), corners.end(), indices.begin() + static_cast<std::ptrdiff_t>(3 * out));
        ++out;
    }
    indices.resize(3 * out);
    return turned;
}

// Disjoint sets over triangle corners (3 t + k), path halving.
std::uint32_t cornerOf(const Triangles& triangles, std::uint32_t t, std::uint32_t vertex) {
    const Triangle& c = triangles[t];
    return 3 * t + (c[0] == vertex ? 0 : c[1] == vertex ? 1 : 2);
}

// Joins the corners two triangles have at both ends of their shared edge.
void joinAcross(IndexSets& sets, const Triangles& triangles, std::uint64_t key, std::uint32_t s, std::uint32_t t) {
    for (const auto v : {static_cast<std::uint32_t>(key >> 32), static_cast<std::uint32_t>(key)}) {
        sets.unite(cornerOf(triangles, s, v), cornerOf(triangles, t, v));
    }
}

// Every vertex's representative among the vertices the sides of no length
// of collapsed triangles join (two of the mesher's vertices at one position,
// one side of a sliver the grid squeezed to nothing). The mesher's surface
// runs across such a triangle, so the triangles on either side of it are
// neighbours once it is dropped, though they name different vertices.
std::vector<std::uint32_t> verticesJoinedByCollapsed(const ExtrudedMesh& mesh, const Triangles& triangles) {
    const std::vector<std::uint32_t>& indices = mesh.indices;
    const auto vertexCount = static_cast<std::uint32_t>(mesh.vertices.size());
    IndexSets joined(vertexCount);
    for (std::size_t t = 0; t < triangles.size(); ++t) {
        for (std::size_t k = 0; k < 3; ++k) {
            if (triangles[t][k] == triangles[t][(k + 1) % 3]) {
                joined.unite(indices[3 * t + k], indices[3 * t + (k + 1) % 3]);
            }
        }
    }
    std::vector<std::uint32_t> representative(vertexCount);
    for (std::uint32_t v = 0; v < vertexCount; ++v) representative[v] = joined.find(v);
    return representative;
}

// The triangles around an edge used more than twice, paired as the mesher
// joined them before positions were made one: two distinct vertices that
// landed on one position (both cells' vertices projected onto one sharp
// edge) keep their own sheets. Empty unless every triangle there has
// exactly one partner running the same vertices the other way.
std::vector<std::pair<std::uint32_t, std::uint32_t>> rawPairs(const std::vector<EdgeUse>& uses, std::size_t first,
                                                              std::size_t last,
                                                              const std::vector<std::uint32_t>& indices) {
    // Neighbours share an edge of vertex numbers, run opposite ways.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    std::vector<char> paired(last - first, 0);
    for (std::size_t i = first; i < last; ++i) {
        const std::uint32_t t = uses[i].triangle;
        if (paired[i - first]) continue;
        for (std::size_t j = i + 1; j < last && !paired[i - first]; ++j) {
            if (paired[j - first]) continue;
            const std::uint32_t u = uses[j].triangle;
            for (int k = 0; k < 3 && !paired[i - first]; ++k) {
                for (int m = 0; m < 3; ++m) {
                    if (indices[3 * t + k] == indices[3 * u + (m + 1) % 3] &&
                        indices[3 * t + (k + 1) % 3] == indices[3 * u + m] && uses[i].forward != uses[j].forward) {
                        paired[i - first] = paired[j - first] = 1;
                        pairs.push_back({t, u});
                        break;
                    }
                }
            }
        }
    }
    if (2 * pairs.size() != last - first) return {};
    return pairs;
}

// The triangles around an edge used more than twice, paired so that each
// pair bounds one wedge of material: around the edge, a triangle is paired
// with its next neighbour on the side its back faces. Empty when the uses do
// not pair up that way (an edge the repair cannot untangle).
std::vector<std::pair<std::uint32_t, std::uint32_t>> wedgePairs(const std::vector<EdgeUse>& uses, std::size_t first,
                                                                std::size_t last, const Triangles& triangles,
                                                                const std::vector<Eigen::Vector3f>& vertices) {
    const auto a = static_cast<std::uint32_t>(uses[first].key >> 32);
    const auto b = static_cast<std::uint32_t>(uses[first].key);
    const Eigen::Vector3f axis = (vertices[b] - vertices[a]).normalized();
    const Eigen::Vector3f u = axis.unitOrthogonal(), v = axis.cross(u);
    struct Around {
        float angle;
        bool backFacesAhead;
        std::uint32_t triangle;
    };
    std::vector<Around> around;
    for (std::size_t i = first; i < last; ++i) {
        const Triangle& c = triangles[uses[i].triangle];
        const std::uint32_t third = c[0] != a && c[0] != b ? c[0] : c[1] != a && c[1] != b ? c[1] : c[2];
        const Eigen::Vector3f d = vertices[third] - vertices[a];
        const Eigen::Vector3f n = (vertices[c[1]] - vertices[c[0]]).cross(vertices[c[2]] - vertices[c[0]]);
        const float angle = std::atan2(d.dot(v), d.dot(u));
        around.push_back({angle, axis.cross(d).dot(n) < 0, uses[i].triangle});
    }
    std::sort(around.begin(), around.end(), [](const Around& x, const Around& y) { return x.angle < y.angle; });
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    for (std::size_t i = 0; i < around.size(); ++i) {
        const Around& next = around[(i + 1) % around.size()];
        if (around[i].backFacesAhead == next.backFacesAhead) return {};
        if (around[i].backFacesAhead) pairs.push_back({around[i].triangle, next.triangle});
    }
    return pairs;
}

// The corners of the triangles joined into sheets: across edges used twice,
// and across the pairs of an edge used more. The pairs are those the mesher
// made (`rawPairs`, by the vertices as numbered, then with those a dropped
// triangle of no area joined as one: `joinedVertex`, empty where none was)
// unless the edge is in `byWedge` (sorted keys), where the wedges around it
// come first. Where neither pairs them, all its triangles stay one sheet
// there.
IndexSets sheetsOf(const std::vector<EdgeUse>& uses, const Triangles& triangles, const ExtrudedMesh& mesh,
                   std::span<const std::uint32_t> joinedVertex, const std::vector<std::uint64_t>& byWedge) {
    IndexSets sets(3 * triangles.size());
    // The mesher's vertex numbers, with those a dropped triangle of no area
    // joined made one: made only for an edge its own numbers do not pair.
    std::vector<std::uint32_t> joinedIndices;
    const auto mesherPairs = [&](std::size_t i, std::size_t j) {
        auto pairs = rawPairs(uses, i, j, mesh.indices);
        if (!pairs.empty() || joinedVertex.empty()) return pairs;
        if (joinedIndices.empty()) {
            joinedIndices.resize(mesh.indices.size());
            for (std::size_t k = 0; k < joinedIndices.size(); ++k) joinedIndices[k] = joinedVertex[mesh.indices[k]];
        }
        return rawPairs(uses, i, j, joinedIndices);
    };
    for (std::size_t i = 0; i < uses.size();) {
        std::size_t j = i + 1;
        while (j < uses.size() && uses[j].key == uses[i].key) ++j;
        if (j - i == 2) {
            joinAcross(sets, triangles, uses[i].key, uses[i].triangle, uses[i + 1].triangle);
        } else if (j - i > 2) {
            const bool wedgeFirst = std::binary_search(byWedge.begin(), byWedge.end(), uses[i].key);
            auto pairs = wedgeFirst ? wedgePairs(uses, i, j, triangles, mesh.vertices) : mesherPairs(i, j);
            if (pairs.empty()) {
                pairs = wedgeFirst ? mesherPairs(i, j) : wedgePairs(uses, i, j, triangles, mesh.vertices);
            }
            if (pairs.empty()) {
                for (std::size_t k = i + 1; k < j; ++k) {
                    joinAcross(sets, triangles, uses[i].key, uses[i].triangle, uses[k].triangle);
                }
            }
            for (const auto& [s, t] : pairs) joinAcross(sets, triangles, uses[i].key, s, t);
        }
        i = j;
    }
    return sets;
}

// The edges used more than twice whose triangles all stay one sheet at both
// ends: splitting the vertices leaves them as they were. A pairing the
// mesher made can fold a sheet back onto itself there (a needle of two
// slivers at a tip's foot, joined to the surface on one side and to itself
// on the other), where the wedges around the edge part it.
std::vector<std::uint64_t> edgesLeftWhole(const std::vector<EdgeUse>& uses, const Triangles& triangles,
                                          IndexSets& sets) {
    std::vector<std::uint64_t> whole;
    for (std::size_t i = 0; i < uses.size();) {
        std::size_t j = i + 1;
        while (j < uses.size() && uses[j].key == uses[i].key) ++j;
        if (j - i > 2) {
            const auto oneSheetAt = [&](std::uint32_t vertex) {
                const std::uint32_t sheet = sets.find(cornerOf(triangles, uses[i].triangle, vertex));
                for (std::size_t k = i + 1; k < j; ++k) {
                    if (sets.find(cornerOf(triangles, uses[k].triangle, vertex)) != sheet) return false;
                }
                return true;
            };
            const auto a = static_cast<std::uint32_t>(uses[i].key >> 32), b = static_cast<std::uint32_t>(uses[i].key);
            if (oneSheetAt(a) && oneSheetAt(b)) whole.push_back(uses[i].key);
        }
        i = j;
    }
    return whole;
}

// Gives every vertex where separate sheets meet (along an edge used by more
// than two triangles, or at a single point) one vertex per sheet: a sheet is
// a set of corners joined across edges used twice, or across the pairs of an
// edge used more (the wedge pairs where the mesher's own pairs would leave
// the edge whole). The first sheet keeps the vertex; each other sheet's copy
// moves a thousandth of its edges' length into its own triangles, so that
// writing each position once never glues it back. Returns the number of
// copies made.
std::size_t splitSheets(ExtrudedMesh& mesh, const Triangles& triangles, std::span<const std::uint32_t> joinedVertex) {
    const std::vector<char> all(triangles.size(), 1);
    const std::vector<EdgeUse> uses = edgeUses(triangles, all);
    IndexSets sets = sheetsOf(uses, triangles, mesh, joinedVertex, {});
    if (std::vector<std::uint64_t> whole = edgesLeftWhole(uses, triangles, sets); !whole.empty()) {
        sets = sheetsOf(uses, triangles, mesh, joinedVertex, whole);
    }
    // Corners by vertex, then by sheet.
    using Corner = std::pair<std::uint64_t, std::uint32_t>;
    const std::vector<Corner> corners = bucketSorted<Corner>(
        [&](auto&& visit) {
            for (std::uint32_t c = 0; c < 3 * triangles.size(); ++c) {
                visit(Corner{(std::uint64_t{triangles[c / 3][c % 3]} << 32) | sets.find(c), c});
            }
        },
        [](const Corner& corner) { return static_cast<std::uint32_t>(corner.first >> 32); },
        [](const Corner& x, const Corner& y) { return x.first < y.first; });
    std::size_t copies = 0;
    for (std::size_t i = 0; i < corners.size();) {
        const std::uint64_t vertex = corners[i].first >> 32;
        std::size_t j = i;
        while (j < corners.size() && (corners[j].first >> 32) == vertex) ++j;
        // The first sheet of the vertex stays; the others move apart.
        std::size_t k = i;
        while (k < j && corners[k].first == corners[i].first) ++k;
        while (k < j) {
            std::size_t end = k;
            while (end < j && corners[end].first == corners[k].first) ++end;
            const Eigen::Vector3f p = mesh.vertices[vertex];
            Eigen::Vector3f towards = Eigen::Vector3f::Zero();
            float length = 0;
            for (std::size_t m = k; m < end; ++m) {
                const Triangle& tri = triangles[corners[m].second / 3];
                for (const std::uint32_t w : tri) {
                    towards += mesh.vertices[w] - p;
                    length += (mesh.vertices[w] - p).norm();
                }
            }
            const Eigen::Vector3f moved =
                p + towards.normalized() * (1e-3f * length / static_cast<float>(2 * (end - k)));
            const auto copy = static_cast<std::uint32_t>(mesh.vertices.size());
            mesh.vertices.push_back(moved);
            if (mesh.normals.size() == copy) mesh.normals.push_back(mesh.normals[mesh.indices[corners[k].second]]);
            for (std::size_t m = k; m < end; ++m) {
                // Every raw copy at this position in the sheet takes the new vertex.
                mesh.indices[corners[m].second] = copy;
            }
            ++copies;
            k = end;
        }
        i = j;
    }
    return copies;
}

// Moves every vertex that lies within rounding noise of a vertex before it
// (a few float steps of the mesh's largest coordinate) onto that vertex's
// position. A field evaluated under a placement transform projects the
// copies of one sharp corner to positions a step or two apart; left so, a
// sliver between them survives the drop of collapsed triangles and keeps a
// second sheet on the corner's edges. Returns the number of vertices moved.
std::size_t snapNearlyCoincident(std::vector<Eigen::Vector3f>& vertices) {
    float largest = 1;
    for (const Eigen::Vector3f& p : vertices) {
        if (p.allFinite()) largest = std::max(largest, p.cwiseAbs().maxCoeff());
    }
    const float tolerance = 4 * std::numeric_limits<float>::epsilon() * largest;
    const auto cellOf = [&](const Eigen::Vector3f& p) {
        return Eigen::Array3i((p / tolerance).array().floor().cast<int>());
    };
    const auto keyOf = [](const Eigen::Array3i& c) {
        return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(c.x()) & 0x1fffff) << 42) |
               (static_cast<std::uint64_t>(static_cast<std::uint32_t>(c.y()) & 0x1fffff) << 21) |
               (static_cast<std::uint64_t>(static_cast<std::uint32_t>(c.z()) & 0x1fffff));
    };
    // Kept positions by grid cell of the tolerance's size.
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> kept;
    std::size_t moved = 0;
    for (std::uint32_t i = 0; i < vertices.size(); ++i) {
        if (!vertices[i].allFinite()) continue;
        const Eigen::Array3i cell = cellOf(vertices[i]);
        std::optional<std::uint32_t> near;
        for (int n = 0; n < 27 && !near; ++n) {
            const auto found = kept.find(keyOf(cell + Eigen::Array3i(n % 3 - 1, n / 3 % 3 - 1, n / 9 - 1)));
            if (found == kept.end()) continue;
            for (const std::uint32_t j : found->second) {
                if ((vertices[j] - vertices[i]).cwiseAbs().maxCoeff() <= tolerance) {
                    near = j;
                    break;
                }
            }
        }
        if (!near) {
            kept[keyOf(cell)].push_back(i);
        } else if (vertices[i] != vertices[*near]) {
            vertices[i] = vertices[*near];
            ++moved;
        }
    }
    return moved;
}

}  // namespace

std::size_t orientedEdgeFaults(const std::vector<std::uint32_t>& indices) {
    return MeshValidation::edgeTopologyOf(indices).orientedFaults;
}

namespace {

// One pass of the local steps over a mesh with `faultsBefore` faults, whose
// positions within rounding noise of each other were snapped together
// (`snapped` of them moved) or not.
ExtrudedMesh repairPass(ExtrudedMesh mesh, std::size_t snapped, std::size_t faultsBefore, std::size_t openBefore,
                        RepairSummary& result) {
    result = {};
    result.snappedVertices = snapped;
    const std::vector<std::uint32_t> position = MeshValidation::firstVertexAtPosition(mesh.vertices);
    Triangles triangles = trianglesOf(mesh.indices, position);
    std::vector<char> kept(triangles.size(), 1);
    result.collapsedTriangles = dropCollapsed(triangles, kept);
    const std::vector<std::uint32_t> joinedVertex =
        result.collapsedTriangles > 0 ? verticesJoinedByCollapsed(mesh, triangles) : std::vector<std::uint32_t>{};
    result.finTriangles = dropFins(triangles, kept);
    result.flippedTriangles = turnAgainstNeighbours(mesh.indices, triangles, kept);
    triangles = trianglesOf(mesh.indices, position);
    if (faultsOf(triangles) > 0) {
        result.splitVertices = splitSheets(mesh, triangles, joinedVertex);
        triangles = trianglesOf(mesh.indices, MeshValidation::firstVertexAtPosition(mesh.vertices));
        result.flippedTriangles +=
            turnAgainstNeighbours(mesh.indices, triangles, std::vector<char>(triangles.size(), 1));
        triangles = trianglesOf(mesh.indices, MeshValidation::firstVertexAtPosition(mesh.vertices));
    }
    std::size_t openAfter = 0;
    result.remainingFaults = faultsOf(triangles, &openAfter);
    // A repair that cannot close the mesh must not open it further.
    if (result.remainingFaults > 0 && (openAfter > openBefore || result.remainingFaults >= faultsBefore)) {
        result = {};
        result.remainingFaults = faultsBefore;
        return {};
    }
    return mesh;
}

// The triangles of a mesh with its vertices at one position made one, read
// through the weld rather than copied.
struct WeldedTriangles {
    std::span<const std::uint32_t> indices;
    std::span<const std::uint32_t> firstAtPosition;

    std::size_t size() const { return indices.size() / 3; }
    Triangle operator[](std::size_t t) const {
        return {
            firstAtPosition[indices[3 * t]], firstAtPosition[indices[3 * t + 1]], firstAtPosition[indices[3 * t + 2]]};
    }
};

// Whether two of the triangles `keeps` names run over the same three
// positions (either way). One pass over an open-addressing table of at
// least twice as many slots, each holding a triangle and the upper half of
// its corners' hash, so that a probe reads another triangle's corners only
// when that half matches; it stops at the first twin. Which of two twins a
// thread meets first does not matter: the second to arrive finds the other.
template <class Keeps>
bool hasRepeatedTriangle(const WeldedTriangles& triangles, Keeps keeps) {
    constexpr std::uint64_t empty = std::numeric_limits<std::uint64_t>::max();
    const std::size_t count = triangles.size();
    BRENMOOR_CHECK(count < std::numeric_limits<std::uint32_t>::max(), "mesh repair: too many triangles");
    const std::size_t mask = std::bit_ceil(std::max<std::size_t>(2 * count, 16)) - 1;
    auto slots = LargeBuffers::makeUncleared<std::uint64_t>(mask + 1);
    DualContouring::concurrentFill(slots.data(), slots.size(), [](std::size_t) { return empty; });
    const auto sorted = [&](std::size_t t) {
        Triangle c = triangles[t];
        std::sort(c.begin(), c.end());
        return c;
    };
    const auto hashOf = [](const Triangle& c) { return mix64(mix64(directedKey(c[0], c[1])) ^ c[2]); };
    // A loop that does not spread runs on one thread: no locked instruction is needed there.
    const bool concurrent = DualContouring::spreadsOverThreads(count, DualContouring::cheapConcurrentThreshold);
    std::atomic<bool> found{false};
    DualContouring::concurrentForEachRun(
        count,
        [&](std::size_t begin, std::size_t end) {
            // Each triangle's slot is fetched a few triangles ahead of its
            // probe, so that the misses of the table overlap.
            constexpr std::size_t ahead = 8;
            std::array<Triangle, ahead> cornersAhead;
            const auto fetch = [&](std::size_t t) {
                cornersAhead[t % ahead] = sorted(t);
                __builtin_prefetch(&slots[hashOf(cornersAhead[t % ahead]) & mask], 1);
            };
            for (std::size_t t = begin; t < std::min(end, begin + ahead); ++t) fetch(t);
            for (std::size_t t = begin; t < end && !found.load(std::memory_order_relaxed); ++t) {
                const Triangle c = cornersAhead[t % ahead];
                if (t + ahead < end) fetch(t + ahead);
                if (!keeps(t)) continue;
                const std::uint64_t h = hashOf(c);
                const std::uint64_t entry = (h & ~std::uint64_t{0xffffffff}) | t;
                std::size_t slot = h & mask;
                std::uint64_t seen = std::atomic_ref<std::uint64_t>(slots[slot]).load(std::memory_order_relaxed);
                for (;;) {
                    if (seen == empty) {
                        if (!concurrent) {
                            slots[slot] = entry;
                            break;
                        }
                        if (std::atomic_ref<std::uint64_t>(slots[slot])
                                .compare_exchange_weak(seen, entry, std::memory_order_relaxed)) {
                            break;
                        }
                    } else if ((seen ^ entry) >> 32 == 0 && sorted(seen & 0xffffffff) == c) {
                        found.store(true, std::memory_order_relaxed);
                        break;
                    } else {
                        slot = (slot + 1) & mask;
                        seen = std::atomic_ref<std::uint64_t>(slots[slot]).load(std::memory_order_relaxed);
                    }
                }
            }
        },
        4096, DualContouring::cheapConcurrentThreshold);
    return found.load();
}

// How the sides over one undirected edge run: from the lower vertex number
// to the higher, or not (a side from a vertex to itself runs neither way).
struct EdgeRuns {
    std::uint32_t up = 0, down = 0;
};

// A few undirected edges, numbered by their place among the sorted keys.
class EdgeNumbers {
public:
    explicit EdgeNumbers(std::vector<std::uint64_t> keys) : keys_(std::move(keys)) {
        std::sort(keys_.begin(), keys_.end());
        keys_.erase(std::unique(keys_.begin(), keys_.end()), keys_.end());
    }

    std::optional<std::uint32_t> find(std::uint64_t key) const {
        const auto found = std::lower_bound(keys_.begin(), keys_.end(), key);
        if (found == keys_.end() || *found != key) return std::nullopt;
        return static_cast<std::uint32_t>(found - keys_.begin());
    }
    std::uint32_t at(std::uint64_t key) const { return *find(key); }
    std::size_t size() const { return keys_.size(); }

private:
    std::vector<std::uint64_t> keys_;
};

// What an edge so used adds to the tallies of `MeshValidation::topologyOf`.
MeshValidation::Topology edgeShare(const EdgeRuns& runs) {
    const std::uint32_t uses = runs.up + runs.down;
    MeshValidation::Topology share;
    share.report.boundaryEdgeCount = uses == 1 ? 1 : 0;
    share.report.nonManifoldEdgeCount = uses >= 3 ? 1 : 0;
    share.orientedFaults = uses == 2 && runs.up == 1 ? 0 : uses;
    share.report.windingFaultCount = uses == 2 && runs.up != 1 ? 2 : 0;
    return share;
}

// The topology of the triangles without the collapsed ones (`collapsed`,
// ascending), from the topology with them: only the edges the collapsed
// triangles run along change, so one pass counts how every triangle uses
// those, and their shares are swapped. The component count is kept where
// it cannot change: every collapsed triangle's two positions are joined by
// an edge of the rest, or its one position is a corner of the rest; nothing
// where that fails (a fresh tally decides). With `components` false the
// count is not asked for and stays as given.
std::optional<MeshValidation::Topology> topologyWithout(const WeldedTriangles& triangles,
                                                        std::span<const std::uint32_t> collapsed,
                                                        const MeshValidation::Topology& before, bool components) {
    // The edges along the collapsed triangles (two at most for each: the
    // one from a position to itself and the one joining its two positions),
    // and their ends.
    std::vector<std::uint64_t> keys;
    keys.reserve(2 * collapsed.size());
    // The positions of collapsed triangles that have only one.
    std::vector<std::uint32_t> points;
    std::vector<std::uint64_t> marked;
    const auto mark = [&](std::uint32_t v) {
        if (v / 64 >= marked.size()) marked.resize(v / 64 + 1, 0);
        marked[v / 64] |= std::uint64_t{1} << (v % 64);
    };
    for (const std::uint32_t t : collapsed) {
        const Triangle c = triangles[t];
        std::array<std::uint64_t, 3> sides = {
            undirectedKey(c[0], c[1]), undirectedKey(c[1], c[2]), undirectedKey(c[2], c[0])};
        std::sort(sides.begin(), sides.end());
        keys.insert(keys.end(), sides.begin(), std::unique(sides.begin(), sides.end()));
        for (const std::uint32_t v : c) mark(v);
        if (c[0] == c[1] && c[1] == c[2]) points.push_back(c[0]);
    }
    const EdgeNumbers edge(std::move(keys));
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    std::vector<std::uint8_t> pointKept(points.size(), 0);
    const auto isMarked = [&](std::uint32_t v) {
        return v / 64 < marked.size() && ((marked[v / 64] >> (v % 64)) & 1) != 0;
    };
    // How all triangles, collapsed ones included, run along those edges.
    std::vector<EdgeRuns> all(edge.size());
    DualContouring::concurrentForEachRun(
        triangles.size(),
        [&](std::size_t begin, std::size_t end) {
            for (std::size_t t = begin; t < end; ++t) {
                const Triangle c = triangles[t];
                if (!points.empty() && !isCollapsed(c)) {
                    for (const std::uint32_t v : c) {
                        const auto at = std::lower_bound(points.begin(), points.end(), v);
                        if (at != points.end() && *at == v) {
                            std::atomic_ref<std::uint8_t>(pointKept[static_cast<std::size_t>(at - points.begin())])
                                .store(1, std::memory_order_relaxed);
                        }
                    }
                }
                for (int k = 0; k < 3; ++k) {
                    const std::uint32_t a = c[k], b = c[(k + 1) % 3];
                    if (!isMarked(a) || !isMarked(b)) continue;
                    const std::optional<std::uint32_t> found = edge.find(undirectedKey(a, b));
                    if (!found) continue;
                    EdgeRuns& runs = all[*found];
                    std::atomic_ref<std::uint32_t>(a < b ? runs.up : runs.down).fetch_add(1, std::memory_order_relaxed);
                }
            }
        },
        DualContouring::concurrentRunLength * 16, DualContouring::cheapConcurrentThreshold);
    std::vector<EdgeRuns> rest = all;
    for (const std::uint32_t t : collapsed) {
        const Triangle c = triangles[t];
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t a = c[k], b = c[(k + 1) % 3];
            EdgeRuns& runs = rest[edge.at(undirectedKey(a, b))];
            --(a < b ? runs.up : runs.down);
        }
    }
    MeshValidation::Topology after = before;
    for (std::size_t e = 0; e < all.size(); ++e) {
        const MeshValidation::Topology was = edgeShare(all[e]), is = edgeShare(rest[e]);
        after.report.boundaryEdgeCount += is.report.boundaryEdgeCount - was.report.boundaryEdgeCount;
        after.report.nonManifoldEdgeCount += is.report.nonManifoldEdgeCount - was.report.nonManifoldEdgeCount;
        after.report.windingFaultCount += is.report.windingFaultCount - was.report.windingFaultCount;
        after.orientedFaults = after.orientedFaults + is.orientedFaults - was.orientedFaults;
    }
    if (!components) return after;
    if (std::find(pointKept.begin(), pointKept.end(), 0) != pointKept.end()) return std::nullopt;
    for (const std::uint32_t t : collapsed) {
        const Triangle c = triangles[t];
        // The side joining its two positions: (a, b) or (b, c) or (c, a).
        const int k = c[0] != c[1] ? 0 : c[1] != c[2] ? 1 : -1;
        if (k < 0) continue;
        const EdgeRuns& runs = rest[edge.at(undirectedKey(c[k], c[(k + 1) % 3]))];
        if (runs.up + runs.down == 0) return std::nullopt;
    }
    return after;
}

// The common fault of dual contouring on fine grids: triangles whose
// corners meet at one position once positions are made one, and nothing
// else. The full pass would drop them, find no fin and turn nothing; this
// finds them (ascending) without its sorts, and the topology of the rest
// where it can tell it from the topology `before`. Nothing when more than
// that is wrong. The passes over every triangle run on the pool.
std::optional<std::vector<std::uint32_t>> collapsedOnly(const WeldedTriangles& triangles,
                                                        const MeshValidation::Topology& before, bool components,
                                                        std::optional<MeshValidation::Topology>& topology) {
    const auto isCollapsedAt = [&](std::size_t t) { return isCollapsed(triangles[t]); };
    std::vector<std::uint32_t> collapsed;
    DualContouring::concurrentGather(
        triangles.size(), isCollapsedAt, [&](std::size_t count) { collapsed.resize(count); },
        [&](std::size_t t, std::size_t slot) { collapsed[slot] = static_cast<std::uint32_t>(t); });
    if (collapsed.empty()) return std::nullopt;
    std::optional<MeshValidation::Topology> rest = topologyWithout(triangles, collapsed, before, components);
    if (!rest) {
        // With its positions made one the rest is closed: that is the whole
        // topology `MeshValidation::inspect` would find for it.
        auto indices = LargeBuffers::makeUncleared<std::uint32_t>(3 * (triangles.size() - collapsed.size()));
        DualContouring::concurrentGather(
            triangles.size(), [&](std::size_t t) { return !isCollapsedAt(t); }, [](std::size_t) {},
            [&](std::size_t t, std::size_t slot) {
                const Triangle c = triangles[t];
                std::copy(c.begin(), c.end(), indices.begin() + static_cast<std::ptrdiff_t>(3 * slot));
            });
        rest = MeshValidation::topologyOf(indices);
    }
    if (rest->orientedFaults > 0 || hasRepeatedTriangle(triangles, [&](std::size_t t) { return !isCollapsedAt(t); })) {
        return std::nullopt;
    }
    topology = rest;
    return collapsed;
}

// Drops the triangles `dropped` names (ascending) from the index list in
// place, the rest keeping their order: the list's pages are touched
// already, and each stretch between two dropped triangles moves down whole.
void dropTriangles(std::vector<std::uint32_t>& indices, std::span<const std::uint32_t> dropped) {
    auto out = indices.begin() + static_cast<std::ptrdiff_t>(3 * std::size_t{dropped.front()});
    for (std::size_t i = 0; i < dropped.size(); ++i) {
        const auto from = indices.begin() + static_cast<std::ptrdiff_t>(3 * (std::size_t{dropped[i]} + 1));
        const auto to = i + 1 < dropped.size()
                            ? indices.begin() + static_cast<std::ptrdiff_t>(3 * std::size_t{dropped[i + 1]})
                            : indices.end();
        out = std::copy(from, to, out);
    }
    indices.erase(out, indices.end());
}

void logRepair(const RepairSummary& result) {
    AppLogger::debug(AppLogCategory::mesh, "[DC] topology repair: snapped " + std::to_string(result.snappedVertices) +
                                               " vertex(es), dropped " + std::to_string(result.collapsedTriangles) +
                                               " collapsed and " + std::to_string(result.finTriangles) +
                                               " fin tri(s), split " + std::to_string(result.splitVertices) +
                                               " vertex(es), turned " + std::to_string(result.flippedTriangles) +
                                               " tri(s)");
    if (result.remainingFaults > 0) {
        AppLogger::warning(
            AppLogCategory::mesh, "Mesh is not closed after repair: " + std::to_string(result.remainingFaults) +
                                      " edge(s) not used once in each direction.");
    }
}

// The repair of a mesh with faults by position, given the smallest vertex
// at each vertex's position and the topology with positions made one
// (components only with `components`); the topology after it where the
// repair found it on the way.
Repair mended(ExtrudedMesh mesh, std::span<const std::uint32_t> firstAtPosition, const MeshValidation::Topology& before,
              bool components, std::optional<MeshValidation::Topology>& topology) {
    Repair repair;
    RepairSummary& result = repair.summary;
    // Collapsed triangles alone are dropped from the mesh itself: nothing
    // else changes, so nothing is copied.
    if (const auto collapsed = collapsedOnly({mesh.indices, firstAtPosition}, before, components, topology)) {
        dropTriangles(mesh.indices, *collapsed);
        result.collapsedTriangles = collapsed->size();
        logRepair(result);
        repair.mesh = std::move(mesh);
        return repair;
    }
    const std::size_t faultsBefore = before.orientedFaults;
    const auto openBefore = static_cast<std::size_t>(before.report.boundaryEdgeCount);
    ExtrudedMesh mendedMesh = repairPass(mesh, 0, faultsBefore, openBefore, result);
    // Snapping is tried only when the exact positions leave faults, so that
    // meshes the plain pass closes keep every vertex where it was. Where it
    // moves nothing, the pass would repeat the plain one step for step.
    if (result.remainingFaults > 0) {
        ExtrudedMesh snappedMesh = mesh;
        if (const std::size_t moved = snapNearlyCoincident(snappedMesh.vertices); moved > 0) {
            RepairSummary snapped;
            ExtrudedMesh withSnap = repairPass(std::move(snappedMesh), moved, faultsBefore, openBefore, snapped);
            if (snapped.remainingFaults < result.remainingFaults) {
                result = snapped;
                mendedMesh = std::move(withSnap);
            }
        }
    }
    if (result.changed()) mesh = std::move(mendedMesh);
    logRepair(result);
    repair.mesh = std::move(mesh);
    return repair;
}

}  // namespace

ExtrudedMesh repaired(ExtrudedMesh mesh, RepairSummary* summary) {
    RepairSummary local;
    RepairSummary& result = summary != nullptr ? *summary : local;
    result = {};
    if (mesh.indices.empty()) return mesh;
    mesh.indices.resize(mesh.indices.size() / 3 * 3);
    const bool namesMissingVertex = DualContouring::concurrentAny(
        mesh.indices.size(), [&](std::size_t i) { return mesh.indices[i] >= mesh.vertices.size(); });
    if (namesMissingVertex) return mesh;
    const std::vector<std::uint32_t> position = MeshValidation::firstVertexAtPosition(mesh.vertices);
    // The welded index list is needed for the tally alone.
    const MeshValidation::Topology before = [&] {
        auto welded = LargeBuffers::makeUncleared<std::uint32_t>(mesh.indices.size());
        DualContouring::concurrentFill(
            welded.data(), welded.size(), [&](std::size_t i) { return position[mesh.indices[i]]; });
        return MeshValidation::edgeTopologyOf(welded);
    }();
    if (before.orientedFaults == 0) return mesh;
    std::optional<MeshValidation::Topology> unused;
    Repair repair = mended(std::move(mesh), position, before, false, unused);
    result = repair.summary;
    return std::move(repair.mesh);
}

Repair repairedWelded(ExtrudedMesh mesh, const MeshValidation::WeldedTopology& welded) {
    const MeshValidation::Topology& before = welded.topology;
    // Nothing the repair mends by position: no fault, or no weld (an index
    // beyond the vertex list).
    if (before.orientedFaults == 0 || welded.firstAtPosition.empty()) {
        MeshValidation::Topology topology = MeshValidation::completed(mesh, welded);
        return {std::move(mesh), {.remainingFaults = before.orientedFaults}, topology};
    }
    BRENMOOR_CHECK(mesh.indices.size() % 3 == 0 && welded.firstAtPosition.size() == mesh.vertices.size(),
                   "mesh repair: the welded topology is not this mesh's");
    std::optional<MeshValidation::Topology> after;
    Repair repair = mended(std::move(mesh), welded.firstAtPosition, before, true, after);
    if (after) {
        repair.topology = *after;
    } else if (repair.summary.changed()) {
        repair.topology = MeshValidation::inspect(repair.mesh);
    } else {
        repair.topology = MeshValidation::completed(repair.mesh, welded);
    }
    return repair;
}

}  // namespace MeshTopologyRepair

}  // namespace brenmoor
