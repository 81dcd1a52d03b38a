#include "Design/Meshing/SurfaceProjection.hpp"

#include <algorithm>
#include <cmath>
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

// NaN compares false, so it falls to the floor too.
float creaseBand(float effectiveCellSize) { return effectiveCellSize > 0.0001f ? effectiveCellSize : 0.0001f; }

}  // namespace

Eigen::Vector3f projectedVertex(const Eigen::Vector3f& p, const SDFEvaluable& sdf) {
    Eigen::Vector3f x = p;
    for (int step = 0; step < 2; ++step) {
        const SDFValueGradient f = sdf.evaluateWithGradient(x);
        if (std::abs(f.value) < 1e-6f) break;
        const float g2 = dot3(f.gradient, f.gradient);
        if (g2 < 1e-10f) break;
        const Eigen::Vector3f next = x - f.gradient * (f.value / g2);
        // A NaN value or gradient slips past both guards; no NaN may reach a mesh.
        if (!std::isfinite(next.x()) || !std::isfinite(next.y()) || !std::isfinite(next.z())) break;
        x = next;
    }
    return x;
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
    const std::size_t vertexCount = vertices.size();
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
        if (indices[t] >= vertexCount || indices[t + 1] >= vertexCount || indices[t + 2] >= vertexCount) continue;
        const Eigen::Vector3f& p0 = vertices[indices[t]];
        const Eigen::Vector3f& p1 = vertices[indices[t + 1]];
        const Eigen::Vector3f& p2 = vertices[indices[t + 2]];
        const Eigen::Vector3f c = ((p0 + p1) + p2) / 3.0f;
        if (!insideBox(c, box->lo, box->hi)) continue;
        if (!(std::abs(a.evaluate(c)) < 2 * band)) continue;
        if (!(std::abs(b.evaluate(c)) < 2 * band)) continue;
        const Eigen::Vector3f n = (p1 - p0).cross(p2 - p0);
        if (dot3(n, n) <= 1e-16f) continue;
        const Eigen::Vector3f g = sdf.evaluateWithGradient(c).gradient;
        if (dot3(n, g) < 0) std::swap(indices[t + 1], indices[t + 2]);
    }
}

ExtrudedMesh projectVerticesToSurface(ExtrudedMesh mesh, const SDFEvaluable& sdf, float effectiveCellSize) {
    if (mesh.vertices.empty()) return mesh;
    const auto operands = sharpEdgeOperands(sdf);
    const float band = creaseBand(effectiveCellSize);

    auto start = ProfileClock::now();
    concurrentForEachIndex(
        mesh.vertices.size(), [&](std::size_t i) { mesh.vertices[i] = projectedVertex(mesh.vertices[i], sdf); });
    AppLogger::debug(AppLogCategory::mesh, "[PROFILE]     projectVertices pass1 (" +
                                               std::to_string(mesh.vertices.size()) +
                                               " verts \u00d7 2 Newton): " + profileMs(start));

    start = ProfileClock::now();
    mesh.normals = computeGradientNormals(mesh.vertices, mesh.indices, sdf);
    AppLogger::debug(AppLogCategory::mesh, "[PROFILE]     computeGradientNormals: " + profileMs(start));
    if (!operands) return mesh;

    start = ProfileClock::now();
    resolveSharpCrease(mesh.vertices, mesh.normals, mesh.indices, sdf, *operands->a, *operands->b, band);
    mesh.indices = droppingPositionDegenerateTriangles(mesh.indices, mesh.vertices);
    fixInvertedTriangles(mesh.indices, mesh.vertices, sdf, *operands->a, *operands->b, band);
    AppLogger::debug(AppLogCategory::mesh, "[PROFILE]     resolveSharpCrease + fixInverted (" +
                                               std::to_string(mesh.indices.size() / 3) + " tris): " + profileMs(start));
    return mesh;
}

}  // namespace DualContouring

}  // namespace brenmoor
