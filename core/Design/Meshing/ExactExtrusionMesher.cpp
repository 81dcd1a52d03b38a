#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>

#include <Eigen/Geometry>

#include "Design/Meshing/EarClipTriangulator.hpp"
#include "Design/Meshing/ExactBodyMesher.hpp"
#include "Design/Meshing/ExactMeshBuilder.hpp"
#include "Design/Meshing/ExtrusionStack.hpp"
#include "Design/Meshing/MeshValidation.hpp"
#include "Design/Meshing/ProfileArrangement.hpp"
#include "Platform/LargeBuffers.hpp"
#include "Utilities/Check.hpp"

// Plain and twisted extrusions: caps from the ear-clipped profile, walls as
// one band of quads per profile edge (when twisted, one per layer and per
// piece of the edge). Stacks of extrusion booleans: the same caps and walls
// per slab over the loops of an arrangement of the profiles.

namespace brenmoor {

namespace ExactBodyMesher {

namespace {

using Placement = std::function<Eigen::Vector3f(const Eigen::Vector2d&, float)>;

Eigen::Vector3f world(const Eigen::Matrix4f& s2w, const Eigen::Vector2f& p, float z) {
    return (s2w * Eigen::Vector4f(p.x(), p.y(), z, 1)).head<3>();
}

Eigen::Vector3f worldDirection(const Eigen::Matrix4f& s2w, const Eigen::Vector3f& v) {
    return (s2w * Eigen::Vector4f(v.x(), v.y(), v.z(), 0)).head<3>().normalized();
}

std::vector<std::vector<Eigen::Vector2d>> sanitizedHoles(std::span<const std::vector<Eigen::Vector2f>> holes) {
    std::vector<std::vector<Eigen::Vector2d>> result;
    for (const auto& hole : holes) {
        std::vector<Eigen::Vector2d> points;
        points.reserve(hole.size());
        for (const Eigen::Vector2f& p : hole) points.push_back(p.cast<double>());
        result.push_back(sanitizedLoop(points));
    }
    return result;
}

std::optional<OrientedLoops> extrusionLoops(const ExtrusionProfile& profile) {
    std::vector<Eigen::Vector2d> outer;
    outer.reserve(profile.polygon.size());
    for (const Eigen::Vector2f& p : profile.polygon) outer.push_back(p.cast<double>());
    return orientedLoops(sanitizedLoop(outer), sanitizedHoles(profile.holePolygons));
}

using CapTriangle = std::array<Eigen::Vector2d, 3>;

// Both caps: the top as triangulated, facing planeNormal, the bottom
// reversed, facing away from it.
void emitPrismCaps(ExactMeshBuilder& builder, const std::vector<CapTriangle>& caps, float topZ, float bottomZ,
                   const Eigen::Vector3f& planeNormal, const Placement& place) {
    for (const auto& [p0, p1, p2] : caps) {
        builder.addTriangle(place(p0, topZ), place(p1, topZ), place(p2, topZ), planeNormal);
        builder.addTriangle(place(p0, bottomZ), place(p2, bottomZ), place(p1, bottomZ), -planeNormal);
    }
}

// The loops in meshing order: the outer loop, then the holes.
std::vector<const std::vector<Eigen::Vector2d>*> loopOrder(const OrientedLoops& loops) {
    std::vector<const std::vector<Eigen::Vector2d>*> order{&loops.outer};
    for (const auto& hole : loops.holes) order.push_back(&hole);
    return order;
}

// A loop with each edge divided into pieces; every point remembers the edge
// it starts a piece of and where on that edge it lies (0 at its start).
struct DividedLoop {
    std::vector<Eigen::Vector2d> points;
    std::vector<std::size_t> edge;
    std::vector<double> along;
};

// The loops with edge i of each divided into piecesFor(its length) pieces.
// The caps and the walls share these points, so the mesh stays closed.
template <class PiecesFor>
std::vector<DividedLoop> dividedLoops(const OrientedLoops& loops, const PiecesFor& piecesFor) {
    std::vector<DividedLoop> result;
    for (const auto* loop : loopOrder(loops)) {
        DividedLoop& divided = result.emplace_back();
        const std::size_t n = loop->size();
        for (std::size_t i = 0; i < n; ++i) {
            const Eigen::Vector2d& a = (*loop)[i];
            const Eigen::Vector2d& b = (*loop)[(i + 1) % n];
            const int pieces = piecesFor((b - a).norm());
            for (int j = 0; j < pieces; ++j) {
                const double t = static_cast<double>(j) / pieces;
                divided.points.push_back(j == 0 ? a : Eigen::Vector2d(a + (b - a) * t));
                divided.edge.push_back(i);
                divided.along.push_back(t);
            }
        }
    }
    return result;
}

// The cap: the loops' own corners ear-clipped, then every triangle side
// that is a divided profile edge split at the pieces' points, so the cap
// meets each wall piece edge to edge. Points along a straight edge would
// leave the clipper ears of no width; the triangles are split instead, from
// the corner opposite one divided side, or from their centre.
std::vector<CapTriangle> capTriangles(const EarClipTriangulator::Result& clipped,
                                      const std::vector<DividedLoop>& divided) {
    using Side = std::array<double, 4>;
    std::map<Side, std::vector<Eigen::Vector2d>> inner;  // the points between a side's ends, in order
    for (const DividedLoop& loop : divided) {
        const std::size_t n = loop.points.size();
        for (std::size_t i = 0; i < n;) {
            std::size_t end = i + 1;
            std::vector<Eigen::Vector2d> between;
            while (end < n && loop.edge[end] == loop.edge[i]) between.push_back(loop.points[end++]);
            if (!between.empty()) {
                const Eigen::Vector2d& a = loop.points[i];
                const Eigen::Vector2d& b = loop.points[end % n];
                inner[{a.x(), a.y(), b.x(), b.y()}] = between;
                std::reverse(between.begin(), between.end());
                inner[{b.x(), b.y(), a.x(), a.y()}] = std::move(between);
            }
            i = end;
        }
    }
    std::vector<CapTriangle> caps;
    caps.reserve(clipped.indices.size() / 3);
    const auto& v = clipped.mergedVertices;
    std::vector<Eigen::Vector2d> ring;  // counter-clockwise, corners and side points; one list for all
    for (std::size_t t = 0; t + 2 < clipped.indices.size(); t += 3) {
        const CapTriangle corners{v[clipped.indices[t]], v[clipped.indices[t + 1]], v[clipped.indices[t + 2]]};
        if (inner.empty()) {
            caps.push_back(corners);
            continue;
        }
        ring.clear();
        int dividedSides = 0, lastDivided = 0;
        for (int k = 0; k < 3; ++k) {
            const Eigen::Vector2d& a = corners[k];
            const Eigen::Vector2d& b = corners[(k + 1) % 3];
            ring.push_back(a);
            const auto found = inner.find({a.x(), a.y(), b.x(), b.y()});
            if (found == inner.end()) continue;
            ring.insert(ring.end(), found->second.begin(), found->second.end());
            ++dividedSides;
            lastDivided = k;
        }
        if (dividedSides == 0) {
            caps.push_back(corners);
        } else if (dividedSides == 1) {
            // A fan from the corner opposite the divided side, which starts
            // one corner after it in the ring.
            const Eigen::Vector2d& apex = corners[(lastDivided + 2) % 3];
            const std::size_t start = std::find(ring.begin(), ring.end(), corners[lastDivided]) - ring.begin();
            const std::size_t pieces = ring.size() - 2;  // the side's points and its far end
            for (std::size_t i = 0; i < pieces; ++i) {
                caps.push_back({apex, ring[(start + i) % ring.size()], ring[(start + i + 1) % ring.size()]});
            }
        } else {
            const Eigen::Vector2d centre = (corners[0] + corners[1] + corners[2]) / 3;
            for (std::size_t i = 0; i < ring.size(); ++i)
                caps.push_back({centre, ring[i], ring[(i + 1) % ring.size()]});
        }
    }
    return caps;
}

std::vector<CapTriangle> capTriangles(const OrientedLoops& loops, const std::vector<DividedLoop>& divided) {
    return capTriangles(EarClipTriangulator::triangulate(loops.outer, loops.holes), divided);
}

// The walls: per piece of a loop edge (outer loop first, then the holes)
// and per layer one quad from height z(l) to z(l + 1), each corner with the
// normal `normalAt(edge normal, profile point, z)`, the edge normal running
// from the smoothed normal at the edge's start to the one at its end. The
// first layer starts exactly at bottomZ and the last ends exactly at topZ,
// where the caps lie, so no rounding of the layer heights can open a seam.
template <class Place, class NormalAt>
void emitWalls(ExactMeshBuilder& builder, const OrientedLoops& loops, const std::vector<DividedLoop>& divided,
               const ExtrusionProfile& profile, int layers, const Place& place, const NormalAt& normalAt) {
    const float height = profile.topZ - profile.bottomZ;
    const auto layerZ = [&](int l) {
        if (l == 0) return profile.bottomZ;
        if (l == layers) return profile.topZ;
        return profile.bottomZ + (height * static_cast<float>(l)) / static_cast<float>(layers);
    };
    const auto order = loopOrder(loops);
    for (std::size_t k = 0; k < order.size(); ++k) {
        const LoopWallNormals walls = wallLoopNormals(*order[k]);
        const DividedLoop& loop = divided[k];
        const std::size_t n = loop.points.size();
        const auto edgeNormal = [&](std::size_t edge, double t) -> Eigen::Vector2f {
            const EdgeNormals& en = walls.normals[edge];
            if (t == 0) return en.start;
            if (t == 1) return en.end;
            const Eigen::Vector2f blend = en.start * static_cast<float>(1 - t) + en.end * static_cast<float>(t);
            return blend.norm() > 1e-9f ? Eigen::Vector2f(blend.normalized()) : en.start;
        };
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t edge = loop.edge[i];
            if (!(walls.edgeLength[edge] > 1e-9f)) continue;
            const std::size_t next = (i + 1) % n;
            const double endAlong = loop.edge[next] == edge ? loop.along[next] : 1.0;
            const Eigen::Vector2f a = loop.points[i].cast<float>();
            const Eigen::Vector2f b = loop.points[next].cast<float>();
            const Eigen::Vector2f na = edgeNormal(edge, loop.along[i]);
            const Eigen::Vector2f nb = edgeNormal(edge, endAlong);
            for (int l = 0; l < layers; ++l) {
                const float z0 = layerZ(l);
                const float z1 = layerZ(l + 1);
                const ExactMeshBuilder::Corner a0{place(a, z0), normalAt(na, a, z0)};
                const ExactMeshBuilder::Corner b0{place(b, z0), normalAt(nb, b, z0)};
                const ExactMeshBuilder::Corner b1{place(b, z1), normalAt(nb, b, z1)};
                const ExactMeshBuilder::Corner a1{place(a, z1), normalAt(na, a, z1)};
                // A twisted quad is no plane: either diagonal leaves it on
                // one side of the surface. Alternating them like a
                // chessboard makes the bulges and the dents cancel.
                if ((i + static_cast<std::size_t>(l)) % 2 == 0) {
                    builder.addTriangle(a0, b0, b1);
                    builder.addTriangle(a0, b1, a1);
                } else {
                    builder.addTriangle(a0, b0, a1);
                    builder.addTriangle(b0, b1, a1);
                }
            }
        }
    }
}

Eigen::Vector2f rotated(const Eigen::Vector2f& v, float angle) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    return {v.x() * c - v.y() * s, v.x() * s + v.y() * c};
}

// The layer bound grows with the number of turns, each turn needing as many
// layers as the first to keep the same share of its volume; the whole bound
// keeps an absurd rate from asking for more triangles than memory holds.
constexpr int kMaxTwistLayersPerTurn = 256;
constexpr double kMaxTwistLayers = 16384;
constexpr int kMaxEdgePieces = 1024;

// The share of a twisted body's volume its mesh may lose at each quality.
double volumeTolerance(MeshQuality quality) {
    switch (quality) {
        case MeshQuality::preview: return 0.02;
        case MeshQuality::standard: return 0.005;
        case MeshQuality::high: return 0.002;
        case MeshQuality::ultra: return 0.001;
    }
    return 0.001;
}

// Layers enough that the chord of a corner's helix at maxRadius stays within
// the sagitta, and that the body keeps its volume: between two layers every
// point of the profile runs along a chord of its helix, so the section
// halfway shrinks by cos(Δθ / 2) about the centre, and the layer holds
// 1 − (1 − cos Δθ) / 3 ≈ 1 − Δθ² / 6 of its true volume.
int twistLayerCount(float height, float twistRate, float maxRadius, MeshQuality quality) {
    if (maxRadius <= 1e-6f) return 2;
    const float turn = height * twistRate;
    const float chordFactor = 8 * static_cast<float>(MeshQualities::maxSagitta(quality));
    const double corners =
        std::ceil(std::abs(static_cast<double>(turn)) * std::sqrt(static_cast<double>(maxRadius) / chordFactor));
    const double volume = std::ceil(std::abs(static_cast<double>(turn)) / std::sqrt(6 * volumeTolerance(quality)));
    const double turns = std::max(1.0, std::ceil(std::abs(static_cast<double>(turn)) / (2 * std::numbers::pi)));
    const double bound = std::min(turns * kMaxTwistLayersPerTurn, kMaxTwistLayers);
    return static_cast<int>(std::clamp(std::max(corners, volume), 2.0, bound));
}

// A loop of arrangement points as the cap and wall helpers take it: its
// corners, and every point with the corner edge it lies on. Points where
// the loop runs straight on (where another profile's boundary met it) are
// no corners: the clipper would find ears of no width there.
struct StackLoop {
    std::vector<Eigen::Vector2d> corners;
    DividedLoop divided;
};

std::optional<StackLoop> stackLoop(const std::vector<Eigen::Vector2d>& points, double tolerance) {
    const std::size_t n = points.size();
    std::vector<bool> corner(n);
    std::vector<std::size_t> cornerAt;
    for (std::size_t i = 0; i < n; ++i) {
        const Eigen::Vector2d& before = points[(i + n - 1) % n];
        const Eigen::Vector2d& after = points[(i + 1) % n];
        const Eigen::Vector2d chord = after - before;
        const Eigen::Vector2d offset = points[i] - before;
        const double length = chord.norm();
        const bool straightOn = length > tolerance &&
                                std::abs(chord.x() * offset.y() - chord.y() * offset.x()) <= tolerance * length &&
                                offset.dot(chord) > 0 && (after - points[i]).dot(chord) > 0;
        corner[i] = !straightOn;
        if (corner[i]) cornerAt.push_back(i);
    }
    if (cornerAt.size() < 3) return std::nullopt;
    StackLoop loop;
    for (const std::size_t i : cornerAt) loop.corners.push_back(points[i]);
    const std::size_t m = cornerAt.size();
    std::size_t edge = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = (cornerAt.front() + k) % n;
        if (k > 0 && corner[i]) ++edge;
        const Eigen::Vector2d& a = loop.corners[edge];
        const Eigen::Vector2d d = loop.corners[(edge + 1) % m] - a;
        loop.divided.points.push_back(points[i]);
        loop.divided.edge.push_back(edge);
        loop.divided.along.push_back(corner[i] ? 0.0 : std::clamp((points[i] - a).dot(d) / d.squaredNorm(), 0.0, 1.0));
    }
    return loop;
}

// The stack's end planes, those closer than the tolerance made one.
std::vector<double> stackLevels(const ExtrusionStack& stack) {
    std::vector<double> ends;
    double extent = 1;
    for (const auto& operand : stack.operands) {
        ends.push_back(operand.bottom);
        ends.push_back(operand.top);
        extent = std::max({extent, std::abs(operand.bottom), std::abs(operand.top)});
    }
    std::sort(ends.begin(), ends.end());
    std::vector<double> levels;
    for (const double z : ends) {
        if (levels.empty() || z - levels.back() > 1e-6 * extent) levels.push_back(z);
    }
    return levels;
}

std::size_t nearestLevel(const std::vector<double>& levels, double z) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < levels.size(); ++i) {
        if (std::abs(levels[i] - z) < std::abs(levels[best] - z)) best = i;
    }
    return best;
}

using DirectedEdges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// The loops of a set of directed arrangement edges as the helpers take them.
std::optional<std::vector<StackLoop>> stackLoops(const ProfileArrangement& arrangement, const DirectedEdges& edges) {
    const auto chained = arrangement.chainedLoops(edges);
    if (!chained) return std::nullopt;
    std::vector<StackLoop> loops;
    for (const auto& indices : *chained) {
        std::vector<Eigen::Vector2d> points;
        for (const std::uint32_t index : indices) points.push_back(arrangement.points()[index]);
        auto loop = stackLoop(points, arrangement.tolerance());
        if (!loop) return std::nullopt;
        loops.push_back(std::move(*loop));
    }
    return loops;
}

double capArea(const std::vector<CapTriangle>& triangles) {
    double area = 0;
    for (const auto& [a, b, c] : triangles) {
        const Eigen::Vector2d u = b - a, v = c - a;
        area += (u.x() * v.y() - u.y() * v.x()) / 2;
    }
    return area;
}

// The cap of one outer loop with its holes, covering it whole: a cap that
// falls short of the region's area is refused rather than left with a gap.
std::optional<std::vector<CapTriangle>> completeCapTriangles(const ProfileLoopGroup& group, double tolerance) {
    double area = EarClipTriangulator::signedArea(group.outer);
    for (const auto& hole : group.holes) area += EarClipTriangulator::signedArea(hole);
    OrientedLoops loops;
    std::vector<DividedLoop> divided;
    auto outer = stackLoop(group.outer, tolerance);
    if (!outer) return std::nullopt;
    loops.outer = std::move(outer->corners);
    divided.push_back(std::move(outer->divided));
    for (const auto& holePoints : group.holes) {
        auto hole = stackLoop(holePoints, tolerance);
        if (!hole) return std::nullopt;
        loops.holes.push_back(std::move(hole->corners));
        divided.push_back(std::move(hole->divided));
    }
    auto triangles = capTriangles(loops, divided);
    if (std::abs(capArea(triangles) - area) > 1e-9 * std::abs(area)) return std::nullopt;
    return triangles;
}

// The cap triangles of the region the directed edges bound (on their left).
std::optional<std::vector<CapTriangle>> stackCap(const ProfileArrangement& arrangement, const DirectedEdges& edges) {
    std::vector<CapTriangle> caps;
    if (edges.empty()) return caps;
    const auto chained = arrangement.chainedLoops(edges);
    if (!chained) return std::nullopt;
    std::vector<std::vector<Eigen::Vector2d>> pointLoops;
    for (const auto& indices : *chained) {
        auto& points = pointLoops.emplace_back();
        for (const std::uint32_t index : indices) points.push_back(arrangement.points()[index]);
    }
    const auto groups = groupedLoops(pointLoops);
    if (!groups) return std::nullopt;
    for (const ProfileLoopGroup& group : *groups) {
        auto triangles = completeCapTriangles(group, arrangement.tolerance());
        if (!triangles) return std::nullopt;
        caps.insert(caps.end(), triangles->begin(), triangles->end());
    }
    return caps;
}

// How a twisted extrusion is cut: its layers, and the pieces each profile
// edge is divided into.
struct TwistLayout {
    int layers = 2;
    double foldPerLength = 0;
    double sagitta = 0;

    int piecesFor(double length) const {
        const double pieces = std::ceil(length * foldPerLength / (0.5 * sagitta));
        return static_cast<int>(std::clamp(pieces, 1.0, static_cast<double>(kMaxEdgePieces)));
    }
};

TwistLayout twistLayout(const ExtrusionProfile& profile, const OrientedLoops& loops, MeshQuality quality) {
    const float height = profile.topZ - profile.bottomZ;
    const Eigen::Vector2f& center = profile.twistCenter;
    float maxRadius = 0;
    for (const auto* loop : loopOrder(loops)) {
        for (const Eigen::Vector2d& p : *loop) maxRadius = std::max(maxRadius, (p.cast<float>() - center).norm());
    }
    TwistLayout layout;
    layout.sagitta = MeshQualities::maxSagitta(quality);
    layout.layers = twistLayerCount(height, profile.twistRate, maxRadius, quality);
    // Within a layer a straight edge piece of length p turns by Δθ from its
    // bottom to its top: its wall is no plane, and a quad's diagonal leaves
    // the surface by up to (p / 2)·sin(Δθ / 2). Edges are divided so that
    // this stays within half the sagitta, beside the corner helices' chord.
    const double layerTurn = std::abs(static_cast<double>(height) * profile.twistRate) / layout.layers;
    layout.foldPerLength = std::sin(std::min(layerTurn, std::numbers::pi) / 2) / 2;
    return layout;
}

// A prism without holes numbered as the builder numbers it (a vertex per
// position and normal, in order of first use: the top and bottom cap of
// each triangle in turn, then the walls), without its table: where no two
// profile points are placed at one position on either cap, nor one on both,
// every vertex is known by its profile point, its cap or wall, and for a
// wall its normal, of which a point has at most two (the edge ending there
// and the edge starting). Nullopt where the points are not known apart.
std::optional<ExtrudedMesh> numberedPrism(const std::vector<Eigen::Vector2d>& outer,
                                          const std::vector<std::uint32_t>& capIndices,
                                          const ExtrusionProfile& profile) {
    const std::size_t n = outer.size();
    const Eigen::Matrix4f& s2w = profile.s2w;
    // Point k on the top cap at k, on the bottom cap at n + k.
    std::vector<Eigen::Vector3f> placed = LargeBuffers::makeVector<Eigen::Vector3f>(2 * n);
    for (std::size_t k = 0; k < n; ++k) {
        const Eigen::Vector2f p = outer[k].cast<float>();
        placed[k] = world(s2w, p, profile.topZ);
        placed[n + k] = world(s2w, p, profile.bottomZ);
        if (!placed[k].allFinite() || !placed[n + k].allFinite()) return std::nullopt;
    }
    const std::vector<std::uint32_t> first = MeshValidation::firstVertexAtPosition(placed);
    for (std::size_t i = 0; i < first.size(); ++i) {
        if (first[i] != i) return std::nullopt;
    }
    const Eigen::Vector3f up = worldDirection(s2w, Eigen::Vector3f::UnitZ());
    const Eigen::Vector3f down = -up;
    const LoopWallNormals walls = wallLoopNormals(outer);
    std::vector<Eigen::Vector3f> startNormal(n), endNormal(n);
    for (std::size_t i = 0; i < n; ++i) {
        const EdgeNormals& en = walls.normals[i];
        startNormal[i] = worldDirection(s2w, {en.start.x(), en.start.y(), 0});
        endNormal[i] = worldDirection(s2w, {en.end.x(), en.end.y(), 0});
        // A wall vertex sharing a cap's key, or one equal to nothing, would
        // be numbered otherwise.
        for (const Eigen::Vector3f& normal : {startNormal[i], endNormal[i]}) {
            if (!normal.allFinite() || normal == up || normal == down) return std::nullopt;
        }
    }

    constexpr std::uint32_t none = 0xFFFFFFFFu;
    ExtrudedMesh mesh;
    const std::size_t triangles = capIndices.size() / 3;
    // Some 150 MB at 800,000 profile points: written a small page at a time,
    // their first touch took longer than the numbering itself.
    LargeBuffers::reserve(mesh.vertices, 6 * n);
    LargeBuffers::reserve(mesh.normals, 6 * n);
    LargeBuffers::reserve(mesh.indices, 3 * (2 * triangles + 2 * n));
    const auto added = [&](std::size_t at, const Eigen::Vector3f& normal) {
        mesh.vertices.push_back(placed[at]);
        mesh.normals.push_back(normal);
        return static_cast<std::uint32_t>(mesh.vertices.size() - 1);
    };
    std::vector<std::uint32_t> capVertex = LargeBuffers::filledVector(2 * n, none);
    const auto cap = [&](std::size_t at, const Eigen::Vector3f& normal) {
        if (capVertex[at] == none) capVertex[at] = added(at, normal);
        return capVertex[at];
    };
    // Corners are numbered one after another, as the builder asks for them.
    const auto triangle = [&](auto&& a, auto&& b, auto&& c) {
        const std::uint32_t ia = a();
        const std::uint32_t ib = b();
        const std::uint32_t ic = c();
        mesh.indices.insert(mesh.indices.end(), {ia, ib, ic});
    };
    for (std::size_t t = 0; t < triangles; ++t) {
        const std::size_t i0 = capIndices[3 * t], i1 = capIndices[3 * t + 1], i2 = capIndices[3 * t + 2];
        // Two corners at one position: the builder drops the triangle.
        if (i0 == i1 || i1 == i2 || i0 == i2) continue;
        triangle([&] { return cap(i0, up); }, [&] { return cap(i1, up); }, [&] { return cap(i2, up); });
        triangle(
            [&] { return cap(n + i0, down); }, [&] { return cap(n + i2, down); }, [&] { return cap(n + i1, down); });
    }
    // The walls' vertices at each placed point: one per normal met there.
    std::vector<std::array<std::uint32_t, 2>> wallVertex =
        LargeBuffers::filledVector(2 * n, std::array<std::uint32_t, 2>{none, none});
    const auto wall = [&](std::size_t at, const Eigen::Vector3f& normal) {
        for (std::uint32_t& slot : wallVertex[at]) {
            if (slot == none) return slot = added(at, normal);
            if (mesh.normals[slot] == normal) return slot;
        }
        BRENMOOR_CHECK(false, "a prism's wall point has the normals of two edges at most");
        return none;
    };
    for (std::size_t i = 0; i < n; ++i) {
        if (!(walls.edgeLength[i] > 1e-9f)) continue;
        const std::size_t next = (i + 1) % n;
        const auto a0 = [&] { return wall(n + i, startNormal[i]); };
        const auto b0 = [&] { return wall(n + next, endNormal[i]); };
        const auto b1 = [&] { return wall(next, endNormal[i]); };
        const auto a1 = [&] { return wall(i, startNormal[i]); };
        // The diagonals alternate as emitWalls alternates them.
        if (i % 2 == 0) {
            triangle(a0, b0, b1);
            triangle(a0, b1, a1);
        } else {
            triangle(a0, b0, a1);
            triangle(b0, b1, a1);
        }
    }
    return mesh;
}

}  // namespace

std::optional<ExtrudedMesh> meshExtruded(const ExtrusionProfile& profile) {
    if (!(profile.topZ - profile.bottomZ > 1e-9f)) return std::nullopt;
    const auto loops = extrusionLoops(profile);
    if (!loops) return std::nullopt;
    const auto clipped = EarClipTriangulator::triangulate(loops->outer, loops->holes);
    // Without holes the clipped points are the outline's own.
    if (loops->holes.empty() && clipped.indices.size() >= 3) {
        if (auto mesh = numberedPrism(loops->outer, clipped.indices, profile)) return mesh;
    }
    const auto divided = dividedLoops(*loops, [](double) { return 1; });
    const auto caps = capTriangles(clipped, divided);
    if (caps.empty()) return std::nullopt;

    const Eigen::Matrix4f& s2w = profile.s2w;
    const Placement place = [&](const Eigen::Vector2d& p, float z) { return world(s2w, p.cast<float>(), z); };
    ExactMeshBuilder builder;
    // Each cap's triangles and two per wall piece; a vertex per profile
    // point on each cap, and up to four per wall piece (bottom and top, on
    // each side of a crease).
    std::size_t wallPieces = 0;
    for (const DividedLoop& loop : divided) wallPieces += loop.points.size();
    builder.reserve(6 * wallPieces, 2 * caps.size() + 2 * wallPieces);
    const Eigen::Vector3f planeNormal = worldDirection(s2w, Eigen::Vector3f::UnitZ());
    emitPrismCaps(builder, caps, profile.topZ, profile.bottomZ, planeNormal, place);

    const auto flat = [&](const Eigen::Vector2f& p, float z) { return world(s2w, p, z); };
    const auto wallNormal = [&](const Eigen::Vector2f& n, const Eigen::Vector2f&, float) {
        return worldDirection(s2w, {n.x(), n.y(), 0});
    };
    emitWalls(builder, *loops, divided, profile, 1, flat, wallNormal);
    return builder.takeMesh();
}

std::size_t twistedWallTriangles(const ExtrusionProfile& profile, MeshQuality quality) {
    const float height = profile.topZ - profile.bottomZ;
    if (!(height > 1e-9f) || profile.twistRate == 0) return 0;
    const auto loops = extrusionLoops(profile);
    if (!loops) return 0;
    const TwistLayout layout = twistLayout(profile, *loops, quality);
    std::size_t pieces = 0;
    for (const auto* loop : loopOrder(*loops)) {
        for (std::size_t i = 0; i < loop->size(); ++i) {
            pieces += static_cast<std::size_t>(layout.piecesFor(((*loop)[(i + 1) % loop->size()] - (*loop)[i]).norm()));
        }
    }
    return 2 * static_cast<std::size_t>(layout.layers) * pieces;
}

std::optional<ExtrudedMesh> meshTwistedExtruded(const ExtrusionProfile& profile, MeshQuality quality) {
    const float height = profile.topZ - profile.bottomZ;
    if (!(height > 1e-9f) || profile.twistRate == 0) return std::nullopt;
    const auto loops = extrusionLoops(profile);
    if (!loops) return std::nullopt;

    const Eigen::Vector2f& center = profile.twistCenter;
    const float rate = profile.twistRate;
    const TwistLayout layout = twistLayout(profile, *loops, quality);
    const int layers = layout.layers;
    const auto piecesFor = [&](double length) { return layout.piecesFor(length); };
    const auto divided = dividedLoops(*loops, piecesFor);
    const auto caps = capTriangles(*loops, divided);
    if (caps.empty()) return std::nullopt;

    const Eigen::Matrix4f& s2w = profile.s2w;
    const auto twisted = [&](const Eigen::Vector2f& p, float z) {
        return world(s2w, center + rotated(p - center, rate * z), z);
    };
    const Placement place = [&](const Eigen::Vector2d& p, float z) { return twisted(p.cast<float>(), z); };
    // The true normal of the twisted wall: perpendicular to the turned
    // profile tangent and to the helix the point climbs along.
    const auto wallNormal = [&](const Eigen::Vector2f& n, const Eigen::Vector2f& p, float z) {
        const Eigen::Vector2f d = p - center;
        const Eigen::Vector2f turned = rotated(n, rate * z);
        return worldDirection(s2w, {turned.x(), turned.y(), rate * (n.x() * d.y() - n.y() * d.x())});
    };

    ExactMeshBuilder builder;
    const Eigen::Vector3f planeNormal = worldDirection(s2w, Eigen::Vector3f::UnitZ());
    emitPrismCaps(builder, caps, profile.topZ, profile.bottomZ, planeNormal, place);

    emitWalls(builder, *loops, divided, profile, layers, twisted, wallNormal);
    return builder.takeMesh();
}

std::optional<ExtrudedMesh> meshExtrusionStack(const ExtrusionStack& stack) {
    const std::vector<double> levels = stackLevels(stack);
    if (levels.size() < 2) return std::nullopt;
    const std::size_t slabs = levels.size() - 1;
    std::vector<std::uint64_t> active(slabs, 0);
    std::vector<ProfileArrangement::Profile> profiles;
    for (std::size_t i = 0; i < stack.operands.size(); ++i) {
        const auto& operand = stack.operands[i];
        profiles.push_back(operand.loops);
        const std::size_t low = nearestLevel(levels, operand.bottom), high = nearestLevel(levels, operand.top);
        for (std::size_t s = low; s < high; ++s) active[s] |= std::uint64_t{1} << i;
    }
    const ProfileArrangement arrangement(profiles);
    // Slab s lies between levels s and s + 1; below the first and above the
    // last there is nothing.
    const auto inside = [&](std::size_t slab, std::uint64_t covering) {
        return slab < slabs && stack.contains(covering & active[slab]);
    };
    const std::size_t none = slabs;

    const Eigen::Matrix4f s2w = stack.frame.cast<float>();
    const Placement place = [&](const Eigen::Vector2d& p, float z) { return world(s2w, p.cast<float>(), z); };
    const Eigen::Vector3f planeNormal = worldDirection(s2w, Eigen::Vector3f::UnitZ());
    ExactMeshBuilder builder;

    for (std::size_t level = 0; level < levels.size(); ++level) {
        const std::size_t below = level == 0 ? none : level - 1;
        const std::size_t above = level;
        DirectedEdges up, down;
        for (const ProfileArrangement::Edge& edge : arrangement.edges()) {
            const bool belowLeft = inside(below, edge.left), belowRight = inside(below, edge.right);
            const bool aboveLeft = inside(above, edge.left), aboveRight = inside(above, edge.right);
            // Each cap with its region on the left.
            if ((belowLeft && !aboveLeft) != (belowRight && !aboveRight)) {
                up.push_back(belowLeft && !aboveLeft ? std::pair{edge.from, edge.to} : std::pair{edge.to, edge.from});
            }
            if ((aboveLeft && !belowLeft) != (aboveRight && !belowRight)) {
                down.push_back(aboveLeft && !belowLeft ? std::pair{edge.from, edge.to} : std::pair{edge.to, edge.from});
            }
        }
        const auto upCaps = stackCap(arrangement, up);
        const auto downCaps = stackCap(arrangement, down);
        if (!upCaps || !downCaps) return std::nullopt;
        const auto z = static_cast<float>(levels[level]);
        for (const auto& [p0, p1, p2] : *upCaps)
            builder.addTriangle(place(p0, z), place(p1, z), place(p2, z), planeNormal);
        for (const auto& [p0, p1, p2] : *downCaps) {
            builder.addTriangle(place(p0, z), place(p2, z), place(p1, z), -planeNormal);
        }
    }

    const auto flat = [&](const Eigen::Vector2f& p, float z) { return world(s2w, p, z); };
    const auto wallNormal = [&](const Eigen::Vector2f& n, const Eigen::Vector2f&, float) {
        return worldDirection(s2w, {n.x(), n.y(), 0});
    };
    for (std::size_t slab = 0; slab < slabs; ++slab) {
        DirectedEdges walls;
        for (const ProfileArrangement::Edge& edge : arrangement.edges()) {
            const bool left = inside(slab, edge.left), right = inside(slab, edge.right);
            if (left != right) walls.push_back(left ? std::pair{edge.from, edge.to} : std::pair{edge.to, edge.from});
        }
        if (walls.empty()) continue;
        auto loops = stackLoops(arrangement, walls);
        if (!loops) return std::nullopt;
        OrientedLoops corners;
        std::vector<DividedLoop> divided;
        for (StackLoop& loop : *loops) {
            (corners.outer.empty() ? corners.outer : corners.holes.emplace_back()) = std::move(loop.corners);
            divided.push_back(std::move(loop.divided));
        }
        ExtrusionProfile slabProfile;
        slabProfile.s2w = s2w;
        slabProfile.bottomZ = static_cast<float>(levels[slab]);
        slabProfile.topZ = static_cast<float>(levels[slab + 1]);
        emitWalls(builder, corners, divided, slabProfile, 1, flat, wallNormal);
    }

    ExtrudedMesh mesh = builder.takeMesh();
    // Whatever the arrangement could not resolve shows as an edge not used
    // once each way where the package writes every position once.
    if (mesh.indices.empty() ||
        MeshValidation::edgeTopologyOf(MeshValidation::weldedIndices(mesh)).orientedFaults != 0) {
        return std::nullopt;
    }
    return mesh;
}

}  // namespace ExactBodyMesher

}  // namespace brenmoor
