#include "Design/Meshing/MeshTopologyRepair.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>

#include <Eigen/Geometry>

#include "Design/Meshing/DualContouring.hpp"
#include "Design/Meshing/MeshValidation.hpp"
#include "Design/Meshing/SmallestVertexOfClass.hpp"
#include "Platform/LargeBuffers.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/Check.hpp"
#include "Utilities/IndexSets.hpp"

namespace brenmoor {

namespace MeshTopologyRepair {

namespace {

using Triangle = std::array<std::uint32_t, 3>;
// Written whole by the passes that fill them: not cleared first.
using Triangles = LargeBuffers::Buffer<Triangle>;

std::uint64_t directedKey(std::uint32_t a, std::uint32_t b) { return (std::uint64_t{a} << 32) | b; }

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

std::vector<EdgeUse> edgeUses(const Triangles& triangles, const std::vector<char>& kept) {
    std::vector<EdgeUse> uses;
    uses.reserve(3 * triangles.size());
    for (std::size_t t = 0; t < triangles.size(); ++t) {
        if (!kept[t]) continue;
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t a = triangles[t][k], b = triangles[t][(k + 1) % 3];
            uses.push_back({directedKey(std::min(a, b), std::max(a, b)), static_cast<std::uint32_t>(t), a < b});
        }
    }
    std::sort(uses.begin(), uses.end());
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
    std::vector<Entry> entries;
    for (std::size_t t = 0; t < triangles.size(); ++t) {
        if (!kept[t]) continue;
        Triangle sorted = triangles[t];
        // The rotation with the smallest corner first keeps the winding.
        const auto first = std::min_element(sorted.begin(), sorted.end()) - sorted.begin();
        std::rotate(sorted.begin(), sorted.begin() + first, sorted.end());
        const bool even = sorted[1] < sorted[2];
        if (!even) std::swap(sorted[1], sorted[2]);
        entries.push_back({sorted, even, static_cast<std::uint32_t>(t)});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& x, const Entry& y) {
        return x.corners != y.corners ? x.corners < y.corners : x.triangle < y.triangle;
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

// Gives every vertex where separate sheets meet (along an edge used by more
// than two triangles, or at a single point) one vertex per sheet: a sheet is
// a set of corners joined across edges used twice, or across the wedge
// pairs of an edge used more. The first sheet keeps the vertex; each other
// sheet's copy moves a thousandth of its edges' length into its own
// triangles, so that writing each position once never glues it back.
// Returns the number of copies made.
std::size_t splitSheets(ExtrudedMesh& mesh, const Triangles& triangles) {
    const std::vector<char> all(triangles.size(), 1);
    const std::vector<EdgeUse> uses = edgeUses(triangles, all);
    IndexSets sets(3 * triangles.size());
    for (std::size_t i = 0; i < uses.size();) {
        std::size_t j = i + 1;
        while (j < uses.size() && uses[j].key == uses[i].key) ++j;
        if (j - i == 2) {
            joinAcross(sets, triangles, uses[i].key, uses[i].triangle, uses[i + 1].triangle);
        } else if (j - i > 2) {
            auto pairs = rawPairs(uses, i, j, mesh.indices);
            if (pairs.empty()) pairs = wedgePairs(uses, i, j, triangles, mesh.vertices);
            if (pairs.empty()) {
                for (std::size_t k = i + 1; k < j; ++k) {
                    joinAcross(sets, triangles, uses[i].key, uses[i].triangle, uses[k].triangle);
                }
            }
            for (const auto& [s, t] : pairs) joinAcross(sets, triangles, uses[i].key, s, t);
        }
        i = j;
    }
    // Corners by vertex, then by sheet.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> corners;
    corners.reserve(3 * triangles.size());
    for (std::uint32_t c = 0; c < 3 * triangles.size(); ++c) {
        corners.push_back({(std::uint64_t{triangles[c / 3][c % 3]} << 32) | sets.find(c), c});
    }
    std::sort(corners.begin(), corners.end());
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

// One pass of the local steps over a mesh with `faultsBefore` faults, with
// or without first snapping positions within rounding noise together.
ExtrudedMesh repairPass(ExtrudedMesh mesh, bool snap, std::size_t faultsBefore, std::size_t openBefore,
                        RepairSummary& result) {
    result = {};
    if (snap) result.snappedVertices = snapNearlyCoincident(mesh.vertices);
    const std::vector<std::uint32_t> position = MeshValidation::firstVertexAtPosition(mesh.vertices);
    Triangles triangles = trianglesOf(mesh.indices, position);
    std::vector<char> kept(triangles.size(), 1);
    result.collapsedTriangles = dropCollapsed(triangles, kept);
    result.finTriangles = dropFins(triangles, kept);
    result.flippedTriangles = turnAgainstNeighbours(mesh.indices, triangles, kept);
    triangles = trianglesOf(mesh.indices, position);
    if (faultsOf(triangles) > 0) {
        result.splitVertices = splitSheets(mesh, triangles);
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

// Whether two triangles run over the same three positions (either way).
bool hasRepeatedTriangle(std::span<const Triangle> triangles) {
    const auto sorted = [&](std::size_t t) {
        Triangle c = triangles[t];
        std::sort(c.begin(), c.end());
        return c;
    };
    const auto first = smallestVertexOfClass<LargeBuffers::Buffer<std::uint32_t>>(
        triangles.size(),
        [&](std::size_t t) {
            const Triangle c = sorted(t);
            std::uint64_t h = 1469598103934665603ull;
            for (const std::uint32_t v : c) h = ((h ^ v) * 1099511628211ull) ^ (h >> 29);
            return h;
        },
        [&](std::uint32_t a, std::uint32_t b) { return sorted(a) == sorted(b); }, [](std::size_t) { return true; });
    return DualContouring::concurrentAny(first.size(), [&](std::size_t t) { return first[t] != t; });
}

// The common fault of dual contouring on fine grids: triangles whose
// corners meet at one position once positions are made one, and nothing
// else. The full pass would drop them, find no fin and turn nothing; this
// gives its triangles (the mesh's indices without the collapsed ones)
// without its sorts, and their topology. Nothing when more than that is
// wrong. Every pass runs on the pool.
std::optional<LargeBuffers::Buffer<std::uint32_t>> withoutCollapsedOnly(
    const ExtrudedMesh& mesh, const Triangles& triangles, RepairSummary& result,
    std::optional<MeshValidation::Topology>& topology) {
    const auto keeps = [&](std::size_t t) { return !isCollapsed(triangles[t]); };
    LargeBuffers::Buffer<Triangle> rest;
    const std::size_t kept = DualContouring::concurrentGather(
        triangles.size(), keeps, [&](std::size_t count) { rest.resize(count); },
        [&](std::size_t t, std::size_t slot) { rest[slot] = triangles[t]; });
    const std::size_t collapsed = triangles.size() - kept;
    if (collapsed == 0) return std::nullopt;
    // With its positions made one the rest is closed: that is the whole
    // topology `MeshValidation::inspect` would find for it.
    const MeshValidation::Topology restTopology = topologyOf(rest, true);
    if (restTopology.orientedFaults > 0 || hasRepeatedTriangle(rest)) return std::nullopt;
    LargeBuffers::Buffer<std::uint32_t> indices;
    DualContouring::concurrentGather(
        triangles.size(), keeps, [&](std::size_t count) { indices.resize(3 * count); },
        [&](std::size_t t, std::size_t slot) {
            for (std::size_t k = 0; k < 3; ++k) indices[3 * slot + k] = mesh.indices[3 * t + k];
        });
    result = {};
    result.collapsedTriangles = collapsed;
    topology = restTopology;
    return indices;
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

// The repair of a mesh with faults by position, given its triangles with
// positions made one and the faults they have; the topology after it where
// the repair found it on the way.
Repair mended(ExtrudedMesh mesh, const Triangles& triangles, std::size_t faultsBefore, std::size_t openBefore,
              std::optional<MeshValidation::Topology>& topology) {
    Repair repair;
    RepairSummary& result = repair.summary;
    // Collapsed triangles alone are dropped from the mesh itself: nothing
    // else changes, so nothing is copied.
    if (auto kept = withoutCollapsedOnly(mesh, triangles, result, topology)) {
        // Back into the mesh's own list, whose pages are touched already.
        DualContouring::concurrentFill(mesh.indices.data(), kept->size(), [&](std::size_t i) { return (*kept)[i]; });
        mesh.indices.resize(kept->size());
        logRepair(result);
        repair.mesh = std::move(mesh);
        return repair;
    }
    ExtrudedMesh mendedMesh = repairPass(mesh, false, faultsBefore, openBefore, result);
    // Snapping is tried only when the exact positions leave faults, so that
    // meshes the plain pass closes keep every vertex where it was.
    if (result.remainingFaults > 0) {
        RepairSummary snapped;
        ExtrudedMesh withSnap = repairPass(mesh, true, faultsBefore, openBefore, snapped);
        if (snapped.remainingFaults < result.remainingFaults) {
            result = snapped;
            mendedMesh = std::move(withSnap);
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
    std::size_t openBefore = 0;
    const Triangles triangles = trianglesOf(mesh.indices, MeshValidation::firstVertexAtPosition(mesh.vertices));
    const std::size_t faultsBefore = faultsOf(triangles, &openBefore);
    if (faultsBefore == 0) return mesh;
    std::optional<MeshValidation::Topology> unused;
    Repair repair = mended(std::move(mesh), triangles, faultsBefore, openBefore, unused);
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
    const Triangles triangles = trianglesOf(mesh.indices, welded.firstAtPosition);
    std::optional<MeshValidation::Topology> after;
    Repair repair = mended(std::move(mesh), triangles, before.orientedFaults,
                           static_cast<std::size_t>(before.report.boundaryEdgeCount), after);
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
