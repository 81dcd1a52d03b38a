#include <algorithm>
#include <cmath>
#include <functional>

#include <Eigen/Geometry>

#include "Design/Meshing/EarClipTriangulator.hpp"
#include "Design/Meshing/ExactBodyMesher.hpp"
#include "Design/Meshing/ExactMeshBuilder.hpp"

// Plain and twisted extrusions: caps from the ear-clipped profile, walls as
// one band of quads per profile edge (one per layer when twisted).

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
        for (const Eigen::Vector2f& p : hole) points.push_back(p.cast<double>());
        result.push_back(sanitizedLoop(points));
    }
    return result;
}

std::optional<OrientedLoops> extrusionLoops(const ExtrusionProfile& profile) {
    std::vector<Eigen::Vector2d> outer;
    for (const Eigen::Vector2f& p : profile.polygon) outer.push_back(p.cast<double>());
    return orientedLoops(sanitizedLoop(outer), sanitizedHoles(profile.holePolygons));
}

// Both caps: the top as triangulated, facing planeNormal, the bottom
// reversed, facing away from it.
void emitPrismCaps(ExactMeshBuilder& builder, const EarClipTriangulator::Result& caps, float topZ, float bottomZ,
                   const Eigen::Vector3f& planeNormal, const Placement& place) {
    const auto& v = caps.mergedVertices;
    for (std::size_t t = 0; t + 2 < caps.indices.size(); t += 3) {
        const Eigen::Vector2d& p0 = v[caps.indices[t]];
        const Eigen::Vector2d& p1 = v[caps.indices[t + 1]];
        const Eigen::Vector2d& p2 = v[caps.indices[t + 2]];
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

// The walls: per loop edge (outer loop first, then the holes) and per layer
// one quad from height z(l) to z(l + 1), each corner with the normal
// `normalAt(edge normal, profile point, z)`. The first layer starts exactly
// at bottomZ and the last ends exactly at topZ, where the caps lie, so no
// rounding of the layer heights can open a seam.
template <class Place, class NormalAt>
void emitWalls(ExactMeshBuilder& builder, const OrientedLoops& loops, const ExtrusionProfile& profile, int layers,
               const Place& place, const NormalAt& normalAt) {
    const float height = profile.topZ - profile.bottomZ;
    const auto layerZ = [&](int l) {
        if (l == 0) return profile.bottomZ;
        if (l == layers) return profile.topZ;
        return profile.bottomZ + (height * static_cast<float>(l)) / static_cast<float>(layers);
    };
    for (const auto* loop : loopOrder(loops)) {
        const LoopWallNormals walls = wallLoopNormals(*loop);
        const std::size_t n = loop->size();
        for (std::size_t i = 0; i < n; ++i) {
            if (!(walls.edgeLength[i] > 1e-9f)) continue;
            const Eigen::Vector2f a = (*loop)[i].cast<float>();
            const Eigen::Vector2f b = (*loop)[(i + 1) % n].cast<float>();
            const EdgeNormals& en = walls.normals[i];
            for (int l = 0; l < layers; ++l) {
                const float z0 = layerZ(l);
                const float z1 = layerZ(l + 1);
                const ExactMeshBuilder::Corner a0{place(a, z0), normalAt(en.start, a, z0)};
                const ExactMeshBuilder::Corner b0{place(b, z0), normalAt(en.end, b, z0)};
                const ExactMeshBuilder::Corner b1{place(b, z1), normalAt(en.end, b, z1)};
                const ExactMeshBuilder::Corner a1{place(a, z1), normalAt(en.start, a, z1)};
                builder.addTriangle(a0, b0, b1);
                builder.addTriangle(a0, b1, a1);
            }
        }
    }
}

Eigen::Vector2f rotated(const Eigen::Vector2f& v, float angle) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    return {v.x() * c - v.y() * s, v.x() * s + v.y() * c};
}

int twistLayerCount(float height, float twistRate, float maxRadius, double maxSagitta) {
    if (maxRadius <= 1e-6f) return 2;
    const float turn = height * twistRate;
    const float chordFactor = 8 * static_cast<float>(maxSagitta);
    const double layers =
        std::ceil(std::abs(static_cast<double>(turn)) * std::sqrt(static_cast<double>(maxRadius) / chordFactor));
    return static_cast<int>(std::clamp(layers, 2.0, 256.0));
}

}  // namespace

std::optional<ExtrudedMesh> meshExtruded(const ExtrusionProfile& profile) {
    if (!(profile.topZ - profile.bottomZ > 1e-9f)) return std::nullopt;
    const auto loops = extrusionLoops(profile);
    if (!loops) return std::nullopt;
    const auto caps = EarClipTriangulator::triangulate(loops->outer, loops->holes);
    if (caps.indices.empty()) return std::nullopt;

    const Eigen::Matrix4f& s2w = profile.s2w;
    const Placement place = [&](const Eigen::Vector2d& p, float z) { return world(s2w, p.cast<float>(), z); };
    ExactMeshBuilder builder;
    const Eigen::Vector3f planeNormal = worldDirection(s2w, Eigen::Vector3f::UnitZ());
    emitPrismCaps(builder, caps, profile.topZ, profile.bottomZ, planeNormal, place);

    const auto flat = [&](const Eigen::Vector2f& p, float z) { return world(s2w, p, z); };
    const auto wallNormal = [&](const Eigen::Vector2f& n, const Eigen::Vector2f&, float) {
        return worldDirection(s2w, {n.x(), n.y(), 0});
    };
    emitWalls(builder, *loops, profile, 1, flat, wallNormal);
    return builder.takeMesh();
}

std::optional<ExtrudedMesh> meshTwistedExtruded(const ExtrusionProfile& profile, MeshQuality quality) {
    const float height = profile.topZ - profile.bottomZ;
    if (!(height > 1e-9f) || profile.twistRate == 0) return std::nullopt;
    const auto loops = extrusionLoops(profile);
    if (!loops) return std::nullopt;
    const auto caps = EarClipTriangulator::triangulate(loops->outer, loops->holes);
    if (caps.indices.empty()) return std::nullopt;

    const Eigen::Vector2f& center = profile.twistCenter;
    const float rate = profile.twistRate;
    float maxRadius = 0;
    for (const auto* loop : loopOrder(*loops)) {
        for (const Eigen::Vector2d& p : *loop) maxRadius = std::max(maxRadius, (p.cast<float>() - center).norm());
    }
    const int layers = twistLayerCount(height, rate, maxRadius, MeshQualities::maxSagitta(quality));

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

    emitWalls(builder, *loops, profile, layers, twisted, wallNormal);
    return builder.takeMesh();
}

}  // namespace ExactBodyMesher

}  // namespace brenmoor
