#include "Design/Meshing/SurfaceProjection.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <utility>

#include <Eigen/Geometry>

#include "Design/Fields/Float8.hpp"
#include "Design/Fields/SDFBooleans.hpp"
#include "Design/Fields/SDFEvaluable.hpp"
#include "Design/Meshing/DualContouring.hpp"
#include "Design/Meshing/SharpCreaseResolution.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/ProfileMs.hpp"

namespace brenmoor {

namespace DualContouring {

namespace {

template <class Node>
std::optional<SharpEdgeOperands> operandsIf(const SDFEvaluable& sdf) {
    const auto* node = dynamic_cast<const Node*>(&sdf);
    if (node == nullptr) return std::nullopt;
    return SharpEdgeOperands{node->a.get(), node->b.get()};
}

// Where one Newton step from x with the field's value and gradient there
// lands; nothing where x is to stay: on the surface, on a flat stretch of
// the field, or where the step would leave the finite numbers (a NaN value
// or gradient slips past the first two guards; no NaN may reach a mesh).
std::optional<Eigen::Vector3f> newtonStep(const Eigen::Vector3f& x, const SDFValueGradient& f) {
    if (std::abs(f.value) < 1e-6f) return std::nullopt;
    const float g2 = dot3(f.gradient, f.gradient);
    if (g2 < 1e-10f) return std::nullopt;
    const Eigen::Vector3f next = x - f.gradient * (f.value / g2);
    if (!std::isfinite(next.x()) || !std::isfinite(next.y()) || !std::isfinite(next.z())) return std::nullopt;
    return next;
}

// The field with its gradient at the listed vertices, eight to an
// evaluation (unused lanes repeat the first point); `each` sees every vertex
// with its pair, in list order.
template <class Each>
void evaluateInLanes(const std::vector<Eigen::Vector3f>& vertices, const std::vector<std::size_t>& listed,
                     const SDFEvaluable& sdf, Each&& each) {
    alignas(32) float xs[8], ys[8], zs[8], values[8], gx[8], gy[8], gz[8];
    for (std::size_t first = 0; first < listed.size(); first += 8) {
        const std::size_t count = std::min<std::size_t>(8, listed.size() - first);
        for (std::size_t lane = 0; lane < 8; ++lane) {
            const Eigen::Vector3f& p = vertices[listed[first + (lane < count ? lane : 0)]];
            xs[lane] = p.x();
            ys[lane] = p.y();
            zs[lane] = p.z();
        }
        const SDFValueGradient8 f = sdf.evaluateWithGradient8(Float8::load(xs), Float8::load(ys), Float8::load(zs));
        f.value.store(values);
        f.gx.store(gx);
        f.gy.store(gy);
        f.gz.store(gz);
        for (std::size_t lane = 0; lane < count; ++lane) {
            each(listed[first + lane], SDFValueGradient{values[lane], Eigen::Vector3f(gx[lane], gy[lane], gz[lane])});
        }
    }
}

// `projectedVertexWithGradient` for every vertex, in place, with the
// gradients at the points reached. Each run of vertices takes its Newton
// steps together: the vertices still moving after a step go on to the next
// in lanes of their own, so the lanes hold the same vertices on any number
// of threads.
std::vector<Eigen::Vector3f> projectInLanes(std::vector<Eigen::Vector3f>& vertices, const SDFEvaluable& sdf) {
    std::vector<Eigen::Vector3f> gradients(vertices.size());
    concurrentForEachRun(vertices.size(), [&](std::size_t begin, std::size_t end) {
        std::vector<std::size_t> moving(end - begin), stillMoving;
        std::iota(moving.begin(), moving.end(), begin);
        stillMoving.reserve(moving.size());
        for (int step = 0; step < 2 && !moving.empty(); ++step) {
            stillMoving.clear();
            evaluateInLanes(vertices, moving, sdf, [&](std::size_t i, const SDFValueGradient& f) {
                const auto next = newtonStep(vertices[i], f);
                if (!next) {
                    gradients[i] = f.gradient;
                    return;
                }
                vertices[i] = *next;
                stillMoving.push_back(i);
            });
            std::swap(moving, stillMoving);
        }
        evaluateInLanes(
            vertices, moving, sdf, [&](std::size_t i, const SDFValueGradient& f) { gradients[i] = f.gradient; });
    });
    return gradients;
}

// Adds the milliseconds since `start` to `total` and answers them.
double addTime(double& total, ProfileClock::time_point start) {
    const std::chrono::duration<double, std::milli> elapsed = ProfileClock::now() - start;
    total += elapsed.count();
    return elapsed.count();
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
        const auto next = newtonStep(x, f);
        if (!next) return {x, f.gradient};
        x = *next;
    }
    return {x, sdf.evaluateWithGradient(x).gradient};
}

std::vector<Eigen::Vector3f> gradientsInLanes(const std::vector<Eigen::Vector3f>& vertices, const SDFEvaluable& sdf) {
    std::vector<Eigen::Vector3f> gradients(vertices.size());
    concurrentForEachRun(vertices.size(), [&](std::size_t begin, std::size_t end) {
        std::vector<std::size_t> listed(end - begin);
        std::iota(listed.begin(), listed.end(), begin);
        evaluateInLanes(
            vertices, listed, sdf, [&](std::size_t i, const SDFValueGradient& f) { gradients[i] = f.gradient; });
    });
    return gradients;
}

std::optional<SharpEdgeOperands> sharpEdgeOperands(const SDFEvaluable& sdf) {
    if (auto operands = operandsIf<SDFDifference>(sdf)) return operands;
    if (auto operands = operandsIf<SDFIntersection>(sdf)) return operands;
    return operandsIf<SDFUnion>(sdf);
}

ExtrudedMesh projectVerticesToSurface(ExtrudedMesh mesh, const SDFEvaluable& sdf, float effectiveCellSize) {
    ProjectionStageTimes times;
    return projectVerticesToSurface(std::move(mesh), sdf, effectiveCellSize, times);
}

ExtrudedMesh projectVerticesToSurface(ExtrudedMesh mesh, const SDFEvaluable& sdf, float effectiveCellSize,
                                      ProjectionStageTimes& times) {
    if (mesh.vertices.empty()) return mesh;
    const auto operands = sharpEdgeOperands(sdf);
    const float band = creaseBand(effectiveCellSize);

    auto start = ProfileClock::now();
    const std::vector<Eigen::Vector3f> gradients = projectInLanes(mesh.vertices, sdf);
    AppLogger::debug(
        AppLogCategory::mesh, "[PROFILE]     projectVertices pass1 (" + std::to_string(mesh.vertices.size()) +
                                  " verts \u00d7 2 Newton): " + profileMsText(addTime(times.newton, start)));

    start = ProfileClock::now();
    mesh.normals = gradientNormals(mesh.vertices, mesh.indices, gradients, isBooleanCombinator(sdf));
    AppLogger::debug(
        AppLogCategory::mesh, "[PROFILE]     computeGradientNormals: " + profileMsText(addTime(times.normals, start)));
    if (!operands) return mesh;

    start = ProfileClock::now();
    resolveSharpCreaseDroppingAndFixing(
        mesh.vertices, mesh.normals, mesh.indices, sdf, *operands->a, *operands->b, band);
    AppLogger::debug(AppLogCategory::mesh, "[PROFILE]     resolveSharpCrease + fixInverted (" +
                                               std::to_string(mesh.indices.size() / 3) +
                                               " tris): " + profileMsText(addTime(times.crease, start)));
    return mesh;
}

}  // namespace DualContouring

}  // namespace brenmoor
