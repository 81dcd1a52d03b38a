#include "Design/Meshing/SurfaceProjection.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include <Eigen/Geometry>

#include "Design/Fields/SDFBooleans.hpp"
#include "Design/Fields/SDFEvaluable.hpp"
#include "Design/Meshing/DualContouring.hpp"
#include "Design/Meshing/SharpCreaseResolution.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/ProfileMs.hpp"

namespace brenmoor {

namespace DualContouring {

namespace {

float dot3(const Eigen::Vector3f& u, const Eigen::Vector3f& v) {
    return (u.x() * v.x() + u.y() * v.y()) + u.z() * v.z();
}

template <class Node>
std::optional<SharpEdgeOperands> operandsIf(const SDFEvaluable& sdf) {
    const auto* node = dynamic_cast<const Node*>(&sdf);
    if (node == nullptr) return std::nullopt;
    return SharpEdgeOperands{node->a.get(), node->b.get()};
}

// A sliver whose corners are collinear up to the rounding of their
// coordinates has no orientation of its own: its height above its longest
// edge is below what floats of that size resolve (a few units in the last
// place). Turning it by the sign of that noise would break the winding it
// shares with its neighbours.
bool hasNoResolvableArea(const Eigen::Vector3f& p0, const Eigen::Vector3f& p1, const Eigen::Vector3f& p2,
                         const Eigen::Vector3f& n) {
    const float longest2 = std::max({(p1 - p0).squaredNorm(), (p2 - p1).squaredNorm(), (p0 - p2).squaredNorm()});
    const float size = std::max({p0.cwiseAbs().maxCoeff(), p1.cwiseAbs().maxCoeff(), p2.cwiseAbs().maxCoeff()});
    const float resolvable = 4 * std::numeric_limits<float>::epsilon() * size;
    return dot3(n, n) <= 1e-16f || dot3(n, n) <= resolvable * resolvable * longest2;
}

// NaN compares false, so it falls to the floor too.
float creaseBand(float effectiveCellSize) { return effectiveCellSize > 0.0001f ? effectiveCellSize : 0.0001f; }

}  // namespace

Eigen::Vector3f projectedVertex(const Eigen::Vector3f& p, const SDFEvaluable& sdf) {
    return projectedVertexWithGradient(p, sdf).position;
}

ProjectedVertex projectedVertexWithGradient(const Eigen::Vector3f& p, const SDFEvaluable& sdf) {
    Eigen::Vector3f x = p;
    for (int step = 0; step < 2; ++step) {
        const SDFValueGradient f = sdf.evaluateWithGradient(x);
        if (std::abs(f.value) < 1e-6f) return {x, f.gradient};
        const float g2 = dot3(f.gradient, f.gradient);
        if (g2 < 1e-10f) return {x, f.gradient};
        const Eigen::Vector3f next = x - f.gradient * (f.value / g2);
        // A NaN value or gradient slips past both guards; no NaN may reach a mesh.
        if (!std::isfinite(next.x()) || !std::isfinite(next.y()) || !std::isfinite(next.z())) return {x, f.gradient};
        x = next;
    }
    return {x, sdf.evaluateWithGradient(x).gradient};
}

std::optional<SharpEdgeOperands> sharpEdgeOperands(const SDFEvaluable& sdf) {
    if (auto operands = operandsIf<SDFDifference>(sdf)) return operands;
    if (auto operands = operandsIf<SDFIntersection>(sdf)) return operands;
    return operandsIf<SDFUnion>(sdf);
}

void fixInvertedTriangles(std::vector<std::uint32_t>& indices, const std::vector<Eigen::Vector3f>& vertices,
                          const SDFEvaluable& sdf, const SDFEvaluable& a, const SDFEvaluable& b, float band) {
    const auto box = creaseOverlapBox(a, b, band);
    if (!box) return;
    const std::vector<char> near = trianglesNearBothSurfaces(vertices, indices, a, b, band, *box);
    // Each triangle turns only its own corners.
    concurrentForEachIndex(near.size(), [&](std::size_t triangle) {
        if (near[triangle] == 0) return;
        const std::size_t t = 3 * triangle;
        const Eigen::Vector3f& p0 = vertices[indices[t]];
        const Eigen::Vector3f& p1 = vertices[indices[t + 1]];
        const Eigen::Vector3f& p2 = vertices[indices[t + 2]];
        const Eigen::Vector3f n = (p1 - p0).cross(p2 - p0);
        if (hasNoResolvableArea(p0, p1, p2, n)) return;
        const Eigen::Vector3f c = ((p0 + p1) + p2) / 3.0f;
        const Eigen::Vector3f g = sdf.evaluateWithGradient(c).gradient;
        if (dot3(n, g) < 0) std::swap(indices[t + 1], indices[t + 2]);
    });
}

ExtrudedMesh projectVerticesToSurface(ExtrudedMesh mesh, const SDFEvaluable& sdf, float effectiveCellSize) {
    if (mesh.vertices.empty()) return mesh;
    const auto operands = sharpEdgeOperands(sdf);
    const float band = creaseBand(effectiveCellSize);

    auto start = ProfileClock::now();
    std::vector<Eigen::Vector3f> gradients(mesh.vertices.size());
    concurrentForEachIndex(mesh.vertices.size(), [&](std::size_t i) {
        const ProjectedVertex projected = projectedVertexWithGradient(mesh.vertices[i], sdf);
        mesh.vertices[i] = projected.position;
        gradients[i] = projected.gradient;
    });
    AppLogger::debug(AppLogCategory::mesh, "[PROFILE]     projectVertices pass1 (" +
                                               std::to_string(mesh.vertices.size()) +
                                               " verts \u00d7 2 Newton): " + profileMs(start));

    start = ProfileClock::now();
    mesh.normals = gradientNormals(mesh.vertices, mesh.indices, gradients, isBooleanCombinator(sdf));
    AppLogger::debug(AppLogCategory::mesh, "[PROFILE]     computeGradientNormals: " + profileMs(start));
    if (!operands) return mesh;

    start = ProfileClock::now();
    resolveSharpCrease(mesh.vertices, mesh.normals, mesh.indices, sdf, *operands->a, *operands->b, band);
    mesh.indices = droppingPositionDegenerateTriangles(std::move(mesh.indices), mesh.vertices);
    fixInvertedTriangles(mesh.indices, mesh.vertices, sdf, *operands->a, *operands->b, band);
    AppLogger::debug(AppLogCategory::mesh, "[PROFILE]     resolveSharpCrease + fixInverted (" +
                                               std::to_string(mesh.indices.size() / 3) + " tris): " + profileMs(start));
    return mesh;
}

}  // namespace DualContouring

}  // namespace brenmoor
