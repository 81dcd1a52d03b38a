/*
 * Chooses an exact mesher for a field and holds the geometry helpers the meshers share. A plain
 * leaf is reduced to a profile and meshed directly, anything else is read as a stack of
 * extrusions, and the result passes one final volume test. Profile loops must go through
 * sanitizedLoop, then orientedLoops, then wallLoopNormals, because the normals rely on the winding
 * set before them. The only state kept between calls is the atomic switch for boolean trees.
 */
#include "Design/Meshing/ExactBodyMesher.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

#include <Eigen/Geometry>

#include "Design/Fields/SDFExtrudedPolygon.hpp"
#include "Design/Fields/SDFRevolvedPolygon.hpp"
#include "Design/Meshing/EarClipTriangulator.hpp"
#include "Design/Meshing/ExtrusionStack.hpp"

namespace brenmoor {

namespace ExactBodyMesher {

namespace {
constexpr double kCoincident = 1e-6;
// The cosine of about 40°: corners that turn further stay sharp.
constexpr float kCreaseCos = 0.766f;

// Atomic because mesh jobs may read the switch while another thread sets it.
std::atomic<bool>& extrusionBooleans() {
    static std::atomic<bool> on{true};
    return on;
}
}  // namespace

bool meshesExtrusionBooleans() { return extrusionBooleans().load(); }

void setMeshesExtrusionBooleans(bool on) { extrusionBooleans().store(on); }

// A chord spanning the angle 2h at radius R has sagitta R · (1 − cos h), solved here for h. A full
// turn at radius 10 with sagitta 0.1 gives h = acos(0.99) ≈ 0.1415 and 6.283 / 0.283 ≈ 22.2, so 23
// steps.
int angularSteps(double sweep, double maxRadius, double maxSagitta) {
    // Written as negated comparisons so that NaN also ends here.
    if (!(maxRadius > 1e-9) || !(sweep > 1e-9)) return 8;
    const double r = std::max(maxSagitta, 1e-9) / maxRadius;
    const double half = std::acos(1 - std::min(r, 1.0));
    const double steps = std::ceil(sweep / (2 * half));
    // Clamped while still a double: a tiny angle can make the quotient infinite, which must become
    // 1024 before the cast.
    return static_cast<int>(std::clamp(steps, 8.0, 1024.0));
}

// Sums signed tetrahedra from the origin to each triangle; the total is independent of where the
// origin lies only when the mesh is closed.
double signedVolume(const ExtrudedMesh& mesh) {
    double volume = 0;
    const std::size_t triangles = mesh.indices.size() / 3;
    for (std::size_t t = 0; t < triangles; ++t) {
        const Eigen::Vector3d a = mesh.vertices[mesh.indices[3 * t]].cast<double>();
        const Eigen::Vector3d b = mesh.vertices[mesh.indices[3 * t + 1]].cast<double>();
        const Eigen::Vector3d c = mesh.vertices[mesh.indices[3 * t + 2]].cast<double>();
        volume += a.dot(b.cross(c)) / 6;
    }
    return volume;
}

std::vector<Eigen::Vector2d> sanitizedLoop(const std::vector<Eigen::Vector2d>& loop) {
    std::vector<Eigen::Vector2d> kept;
    kept.reserve(loop.size());
    for (const Eigen::Vector2d& p : loop) {
        // Measured from the last point kept, not the last one read, so a run of tiny steps still
        // advances: of 0, 0.6e-6 and 1.2e-6 along a line, the middle one drops and the third
        // stays.
        if (kept.empty() || (p - kept.back()).norm() >= kCoincident) kept.push_back(p);
    }
    while (kept.size() >= 2 && (kept.back() - kept.front()).norm() < kCoincident) kept.pop_back();
    return kept;
}

std::optional<OrientedLoops> orientedLoops(std::vector<Eigen::Vector2d> outer,
                                           std::vector<std::vector<Eigen::Vector2d>> holes) {
    if (outer.size() < 3) return std::nullopt;
    // Holes side by side share no wall: the walls and caps follow the joined loops.
    if (auto joined = EarClipTriangulator::joinTouchingLoops(outer, holes)) {
        outer = std::move(joined->outer);
        holes = std::move(joined->holes);
    }
    // Orientation is settled after joining, since joining replaces the loops.
    if (EarClipTriangulator::signedArea(outer) < 0) std::reverse(outer.begin(), outer.end());
    if (std::abs(EarClipTriangulator::signedArea(outer)) <= 1e-9) return std::nullopt;
    OrientedLoops loops{std::move(outer), {}};
    for (auto& hole : holes) {
        if (hole.size() < 3) continue;
        // Clockwise holes keep the material on the left of every edge, as the outer loop does, so
        // one normal formula serves both.
        if (EarClipTriangulator::signedArea(hole) > 0) std::reverse(hole.begin(), hole.end());
        loops.holes.push_back(std::move(hole));
    }
    return loops;
}

std::vector<EdgeNormals> smoothedLoopNormals2D(const std::vector<Eigen::Vector2f>& edgeNormals, float creaseCos) {
    const std::size_t n = edgeNormals.size();
    // Vertex i joins edge i − 1 and edge i.
    std::vector<bool> smooth(n);
    std::vector<Eigen::Vector2f> averaged(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Eigen::Vector2f& before = edgeNormals[(i + n - 1) % n];
        const Eigen::Vector2f& after = edgeNormals[i];
        // The dot product is the cosine of the corner's turn only because the normals have unit
        // length.
        smooth[i] = before.dot(after) >= creaseCos;
        const Eigen::Vector2f sum = before + after;
        const float length = sum.norm();
        averaged[i] = length > 1e-9f ? Eigen::Vector2f(sum / length) : after;
    }
    std::vector<EdgeNormals> result(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t next = (i + 1) % n;
        // At a smooth corner both adjoining edges receive the identical vector, so their walls can
        // share a vertex there.
        result[i].start = smooth[i] ? averaged[i] : edgeNormals[i];
        result[i].end = smooth[next] ? averaged[next] : edgeNormals[i];
    }
    return result;
}

LoopWallNormals wallLoopNormals(const std::vector<Eigen::Vector2d>& loop) {
    const std::size_t n = loop.size();
    LoopWallNormals walls;
    walls.edgeLength.resize(n);
    std::vector<Eigen::Vector2f> edgeNormals(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Eigen::Vector2f d = (loop[(i + 1) % n] - loop[i]).cast<float>();
        const float length = std::sqrt(d.x() * d.x() + d.y() * d.y());
        walls.edgeLength[i] = length;
        // The normal points right of the direction of travel: an edge along (1, 0) under a
        // counter-clockwise square gets (0, −1). An edge without length gets a placeholder, and
        // emitWalls skips it by its length.
        edgeNormals[i] = length > 1e-9f ? Eigen::Vector2f(d.y() / length, -d.x() / length) : Eigen::Vector2f(1, 0);
    }
    walls.normals = smoothedLoopNormals2D(edgeNormals, kCreaseCos);
    return walls;
}

ExtrusionProfile extrusionProfile(const SDFExtrudedPolygon& leaf) {
    return {leaf.polygon, leaf.holePolygons, leaf.s2w, leaf.bottomZ, leaf.topZ, leaf.twistRate, leaf.twistCenter};
}

RevolutionProfile revolutionProfile(const SDFRevolvedPolygon& leaf) {
    return {leaf.polygon,     leaf.holeProfiles, leaf.axisOrigin, leaf.axisDir,         leaf.radialBase,
            leaf.tangentBase, leaf.startAngle,   leaf.endAngle,   leaf.isFullRevolution};
}

std::optional<ExtrudedMesh> meshIfEligible(const SDFEvaluable& sdf, MeshQuality quality) {
    std::optional<ExtrudedMesh> mesh;
    if (const auto* extruded = sdfAs<SDFExtrudedPolygon>(&sdf)) {
        // Rounded edges and tapered walls have no exact mesh here.
        if (extruded->edgeRadius != 0 || extruded->draftSin != 0) return std::nullopt;
        const ExtrusionProfile profile = extrusionProfile(*extruded);
        // Zero twist has to take the straight mesher, as the twisted one returns nothing for it.
        mesh = profile.twistRate != 0 ? meshTwistedExtruded(profile, quality) : meshExtruded(profile);
    } else if (const auto* revolved = sdfAs<SDFRevolvedPolygon>(&sdf)) {
        if (revolved->edgeRadius != 0) return std::nullopt;
        mesh = meshRevolved(revolutionProfile(*revolved), MeshQualities::maxSagitta(quality));
    } else if (meshesExtrusionBooleans()) {
        if (const auto stack = ExtrusionStack::read(sdf, quality)) mesh = meshExtrusionStack(*stack);
    }
    // An inside-out mesh (a left-handed frame) is no solid.
    if (!mesh || mesh->indices.empty() || !(signedVolume(*mesh) > 0)) return std::nullopt;
    return mesh;
}

}  // namespace ExactBodyMesher

}  // namespace brenmoor
