#include <cmath>
#include <numbers>

#include "Design/Meshing/EarClipTriangulator.hpp"
#include "Design/Meshing/ExactBodyMesher.hpp"
#include "Design/Meshing/ExactMeshBuilder.hpp"

// Revolutions: each profile edge sweeps a band of quads between angular
// rings; a partial sweep closes with the triangulated profile at both ends.
// The rings are as many as keep a chord at the largest radius within the
// quality's sagitta, and the profile is moved out from the axis so that
// the solid keeps its volume (see areaKeepingScale).

namespace brenmoor {

namespace ExactBodyMesher {

namespace {

// Points meant to lie on the axis are put exactly on it, so their bands
// close into fans there.
std::vector<Eigen::Vector2d> profileLoop(std::span<const Eigen::Vector2f> points) {
    std::vector<Eigen::Vector2d> loop;
    loop.reserve(points.size());
    for (const Eigen::Vector2f& p : points) {
        const double y = std::abs(p.y()) < 1e-6f ? 0.0 : static_cast<double>(p.y());
        loop.emplace_back(static_cast<double>(p.x()), y);
    }
    return sanitizedLoop(loop);
}

struct Rings {
    const RevolutionProfile& profile;
    std::vector<float> cosines;
    std::vector<float> sines;

    Eigen::Vector3f radial(std::size_t k) const {
        return profile.radialBase * cosines[k] + profile.tangentBase * sines[k];
    }
    Eigen::Vector3f position(const Eigen::Vector2d& p, std::size_t k) const {
        const Eigen::Vector2f q = p.cast<float>();
        return profile.axisOrigin + profile.axisDir * q.x() + radial(k) * q.y();
    }
    Eigen::Vector3f normal(const Eigen::Vector2f& n, std::size_t k) const {
        return (profile.axisDir * n.x() + radial(k) * n.y()).normalized();
    }
};

// Edge normals of a profile loop; an edge on the axis or of no length gets
// (0, 0), which keeps it from smoothing its neighbours' corners.
std::vector<Eigen::Vector2f> bandEdgeNormals(const std::vector<Eigen::Vector2d>& loop, std::vector<bool>& kept) {
    const std::size_t n = loop.size();
    std::vector<Eigen::Vector2f> normals(n, Eigen::Vector2f::Zero());
    kept.assign(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        const Eigen::Vector2d& a = loop[i];
        const Eigen::Vector2d& b = loop[(i + 1) % n];
        if (a.y() == 0 && b.y() == 0) continue;
        const Eigen::Vector2f d = (b - a).cast<float>();
        const float length = d.norm();
        if (!(length > 1e-9f)) continue;
        normals[i] = Eigen::Vector2f(d.y(), -d.x()) / length;
        kept[i] = true;
    }
    return normals;
}

// A regular polygon of steps of angle θ inscribed in a circle of radius r
// encloses r²·sin θ / θ of the circle's r² per radian. Every profile
// distance from the axis scaled by √(θ / sin θ) gives each cross-section of
// the solid (perpendicular to the axis) the area of the true one, so the
// mesh holds the volume of the profile's solid of revolution, as plates'
// circles keep their areas. Vertices then lie outside by about two thirds
// of the chord's sagitta and chord middles inside by about a third of it.
double areaKeepingScale(double stepAngle) { return std::sqrt(stepAngle / std::sin(stepAngle)); }

void scaleFromAxis(std::vector<Eigen::Vector2d>& loop, double scale) {
    for (Eigen::Vector2d& p : loop) p.y() *= scale;
}

}  // namespace

std::optional<ExtrudedMesh> meshRevolved(const RevolutionProfile& profile, double maxSagitta) {
    // A full revolution sweeps exactly one turn, however far its angle went
    // (scripts may write 720°); a partial one must lie within one turn.
    double sweep = static_cast<double>(profile.endAngle - profile.startAngle);
    if (profile.isFullRevolution) sweep = 2 * std::numbers::pi;
    if (!(sweep > 1e-6 && sweep <= 6.283285307179586)) return std::nullopt;

    std::vector<std::vector<Eigen::Vector2d>> holes;
    for (const auto& hole : profile.holeProfiles) holes.push_back(profileLoop(hole));
    auto loops = orientedLoops(profileLoop(profile.polygon), std::move(holes));
    if (!loops) return std::nullopt;

    double maxRadius = 0;
    for (const Eigen::Vector2d& p : loops->outer) maxRadius = std::max(maxRadius, p.y());
    for (const auto& hole : loops->holes) {
        for (const Eigen::Vector2d& p : hole) maxRadius = std::max(maxRadius, p.y());
    }
    if (maxRadius <= 1e-9) return std::nullopt;

    const int steps = angularSteps(sweep, maxRadius, maxSagitta);
    const double scale = areaKeepingScale(sweep / steps);
    scaleFromAxis(loops->outer, scale);
    for (auto& hole : loops->holes) scaleFromAxis(hole, scale);
    const std::size_t ringCount = profile.isFullRevolution ? steps : steps + 1;
    Rings rings{profile, {}, {}};
    for (std::size_t k = 0; k < ringCount; ++k) {
        const double theta = sweep * static_cast<double>(k) / steps + static_cast<double>(profile.startAngle);
        rings.cosines.push_back(static_cast<float>(std::cos(theta)));
        rings.sines.push_back(static_cast<float>(std::sin(theta)));
    }

    ExactMeshBuilder builder;
    std::vector<const std::vector<Eigen::Vector2d>*> order{&loops->outer};
    for (const auto& hole : loops->holes) order.push_back(&hole);
    for (const auto* loop : order) {
        std::vector<bool> kept;
        const auto normals = smoothedLoopNormals2D(bandEdgeNormals(*loop, kept), 0.766f);
        const std::size_t n = loop->size();
        for (std::size_t i = 0; i < n; ++i) {
            if (!kept[i]) continue;
            const Eigen::Vector2d& a = (*loop)[i];
            const Eigen::Vector2d& b = (*loop)[(i + 1) % n];
            for (std::size_t k = 0; k < static_cast<std::size_t>(steps); ++k) {
                const std::size_t k1 = (k + 1) % ringCount;
                const ExactMeshBuilder::Corner a0{rings.position(a, k), rings.normal(normals[i].start, k)};
                const ExactMeshBuilder::Corner b0{rings.position(b, k), rings.normal(normals[i].end, k)};
                const ExactMeshBuilder::Corner b1{rings.position(b, k1), rings.normal(normals[i].end, k1)};
                const ExactMeshBuilder::Corner a1{rings.position(a, k1), rings.normal(normals[i].start, k1)};
                builder.addTriangle(a0, b0, b1);
                builder.addTriangle(a0, b1, a1);
            }
        }
    }

    if (!profile.isFullRevolution) {
        const auto caps = EarClipTriangulator::triangulate(loops->outer, loops->holes);
        if (caps.indices.empty()) return std::nullopt;
        const std::size_t last = static_cast<std::size_t>(steps);
        const Eigen::Vector3f startNormal =
            (profile.radialBase * rings.sines[0] - profile.tangentBase * rings.cosines[0]).normalized();
        const Eigen::Vector3f endNormal =
            (profile.tangentBase * rings.cosines[last] - profile.radialBase * rings.sines[last]).normalized();
        const auto& v = caps.mergedVertices;
        const auto& idx = caps.indices;
        for (std::size_t t = 0; t + 2 < idx.size(); t += 3) {
            builder.addTriangle(rings.position(v[idx[t]], 0), rings.position(v[idx[t + 2]], 0),
                                rings.position(v[idx[t + 1]], 0), startNormal);
        }
        for (std::size_t t = 0; t + 2 < idx.size(); t += 3) {
            builder.addTriangle(rings.position(v[idx[t]], last), rings.position(v[idx[t + 1]], last),
                                rings.position(v[idx[t + 2]], last), endNormal);
        }
    }
    return builder.takeMesh();
}

}  // namespace ExactBodyMesher

}  // namespace brenmoor
