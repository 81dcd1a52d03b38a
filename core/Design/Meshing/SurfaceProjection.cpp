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
#include "Design/Meshing/RootBracket.hpp"
#include "Design/Meshing/SharpCreaseResolution.hpp"
#include "Platform/LargeBuffers.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/ProfileMs.hpp"

namespace brenmoor {

namespace DualContouring {

namespace {

template <class Node>
std::optional<SharpEdgeOperands> operandsIf(const SDFEvaluable& sdf) {
    const auto* node = sdfAs<Node>(sdf);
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

// The field with its gradient at `count` points, eight to an evaluation
// (unused lanes repeat the first point); `each` sees every point's number
// with its pair, in order.
template <class PointOf, class Each>
void evaluatePointsInLanes(std::size_t count, PointOf&& pointOf, const SDFEvaluable& sdf, Each&& each) {
    alignas(32) float xs[8], ys[8], zs[8], values[8], gx[8], gy[8], gz[8];
    for (std::size_t first = 0; first < count; first += 8) {
        const std::size_t lanes = std::min<std::size_t>(8, count - first);
        for (std::size_t lane = 0; lane < 8; ++lane) {
            const Eigen::Vector3f p = pointOf(first + (lane < lanes ? lane : 0));
            xs[lane] = p.x();
            ys[lane] = p.y();
            zs[lane] = p.z();
        }
        const SDFValueGradient8 f = sdf.evaluateWithGradient8(Float8::load(xs), Float8::load(ys), Float8::load(zs));
        f.value.store(values);
        f.gx.store(gx);
        f.gy.store(gy);
        f.gz.store(gz);
        for (std::size_t lane = 0; lane < lanes; ++lane) {
            each(first + lane, SDFValueGradient{values[lane], Eigen::Vector3f(gx[lane], gy[lane], gz[lane])});
        }
    }
}

// The same at the listed vertices; `each` sees the vertex's index.
template <class Each>
void evaluateInLanes(const std::vector<Eigen::Vector3f>& vertices, const std::vector<std::size_t>& listed,
                     const SDFEvaluable& sdf, Each&& each) {
    evaluatePointsInLanes(
        listed.size(), [&](std::size_t n) { return vertices[listed[n]]; }, sdf,
        [&](std::size_t n, const SDFValueGradient& f) { each(listed[n], f); });
}

// Where a blend's field is no distance, the step by its value along its
// unit gradient stops short of the surface: in a wall thinner than the blend
// the value is a fraction of the distance (under a half near the faces of a
// 2 mm wall blended by 3), so two such steps leave both faces of the wall
// drawn in and the wall a quarter too thin. A second value that fell by less than three
// quarters of the first, the gradient hardly turned (one smooth sheet, not
// the crease between two operands), shows such a stretch. There the surface
// is sought on the first step's line instead: secant steps until the value
// changes sign, then false position (Illinois) inside that bracket, within
// `reach` of the start and a few evaluations; failing that, the second
// Newton step stands.
class SurfaceLineSearch {
public:
    static std::optional<SurfaceLineSearch> after(const Eigen::Vector3f& origin, const SDFValueGradient& first,
                                                  const Eigen::Vector3f& reached, const SDFValueGradient& second,
                                                  float reach) {
        const float ratio = second.value / first.value;
        if (!(ratio > 0.25f && ratio < 1)) return std::nullopt;
        const float lengths = std::sqrt(dot3(first.gradient, first.gradient) * dot3(second.gradient, second.gradient));
        if (!(dot3(first.gradient, second.gradient) >= 0.9f * lengths)) return std::nullopt;
        const Eigen::Vector3f step = reached - origin;
        const float stepLength = std::sqrt(dot3(step, step));
        if (!(stepLength > 0)) return std::nullopt;
        SurfaceLineSearch search(origin, step, first.value, second.value, reach / stepLength);
        if (!search.aim()) return std::nullopt;
        return search;
    }

    // The next point to evaluate.
    Eigen::Vector3f point() const { return origin_ + step_ * next_; }

    // Takes the value at `point()`; false once the search is over.
    bool take(float value) {
        ++evaluations_;
        if (!std::isfinite(value)) return stop(false);
        if (std::abs(value) < 1e-6f) {
            bracket_.emplace(next_, value, next_, value);
            return stop(true);
        }
        if (bracket_) {
            bracket_->take(next_, value);
        } else if ((value <= 0) != (far_.value <= 0)) {
            bracket_.emplace(far_.at, far_.value, next_, value);
        } else {
            if (next_ >= farthest_) return stop(false);
            near_ = far_;
            far_ = {next_, value};
        }
        if (evaluations_ >= maxEvaluations) return stop(bracket_.has_value());
        return aim();
    }

    // Where the vertex goes: the surface found, or nothing.
    std::optional<Eigen::Vector3f> result() const {
        if (!found_) return std::nullopt;
        return origin_ + step_ * bracket_->closer();
    }

private:
    struct Sample {
        float at, value;
    };

    static constexpr int maxEvaluations = 6;

    SurfaceLineSearch(const Eigen::Vector3f& origin, const Eigen::Vector3f& step, float first, float second,
                      float farthest)
        : origin_(origin), step_(step), near_{0, first}, far_{1, second}, farthest_(farthest) {}

    // Inside a bracket, its next point; before one, the secant's zero
    // beyond the farther sample, kept within reach.
    bool aim() {
        if (bracket_) {
            next_ = bracket_->next();
            return true;
        }
        const float root = far_.at - far_.value * (far_.at - near_.at) / (far_.value - near_.value);
        next_ = std::min(root, farthest_);
        return next_ > far_.at || stop(false);
    }

    bool stop(bool found) {
        found_ = found;
        return false;
    }

    Eigen::Vector3f origin_, step_;
    Sample near_, far_;
    float farthest_;
    float next_ = 1;
    int evaluations_ = 0;
    std::optional<RootBracket> bracket_;
    bool found_ = false;
};

using PendingSearches = std::vector<std::pair<std::size_t, SurfaceLineSearch>>;

// Runs the searches side by side, eight points to an evaluation, and moves
// each vertex whose search found the surface there.
void searchInLanes(std::vector<Eigen::Vector3f>& vertices, PendingSearches& searches, const SDFEvaluable& sdf) {
    std::vector<std::size_t> active(searches.size()), stillActive;
    std::iota(active.begin(), active.end(), std::size_t{0});
    while (!active.empty()) {
        stillActive.clear();
        evaluatePointsInLanes(
            active.size(), [&](std::size_t n) { return searches[active[n]].second.point(); }, sdf,
            [&](std::size_t n, const SDFValueGradient& f) {
                if (searches[active[n]].second.take(f.value)) stillActive.push_back(active[n]);
            });
        std::swap(active, stillActive);
    }
    for (const auto& [i, search] : searches) {
        if (const auto surface = search.result()) vertices[i] = *surface;
    }
}

// `projectedVertexWithGradient` for every vertex, in place, with the
// gradients at the points reached. Each run of vertices takes its Newton
// steps together: the vertices still moving after a step go on to the next
// in lanes of their own, so the lanes hold the same vertices on any number
// of threads; so do the line searches.
std::vector<Eigen::Vector3f> projectInLanes(std::vector<Eigen::Vector3f>& vertices, const SDFEvaluable& sdf,
                                            float reach) {
    // Advised before the workers first write it, a run of vertices each.
    auto gradients = LargeBuffers::makeVector<Eigen::Vector3f>(vertices.size());
    concurrentForEachRun(vertices.size(), [&](std::size_t begin, std::size_t end) {
        std::vector<std::size_t> moving(end - begin), stillMoving;
        std::iota(moving.begin(), moving.end(), begin);
        stillMoving.reserve(moving.size());
        // Each vertex's start and first value, for the line search.
        std::vector<Eigen::Vector3f> origins(end - begin);
        std::vector<SDFValueGradient> firsts(end - begin);
        PendingSearches searches;
        for (int step = 0; step < 2 && !moving.empty(); ++step) {
            stillMoving.clear();
            evaluateInLanes(vertices, moving, sdf, [&](std::size_t i, const SDFValueGradient& f) {
                const auto next = newtonStep(vertices[i], f);
                if (!next) {
                    gradients[i] = f.gradient;
                    return;
                }
                if (step == 0) {
                    origins[i - begin] = vertices[i];
                    firsts[i - begin] = f;
                } else if (auto search =
                               SurfaceLineSearch::after(origins[i - begin], firsts[i - begin], vertices[i], f, reach)) {
                    searches.emplace_back(i, *search);
                }
                vertices[i] = *next;
                stillMoving.push_back(i);
            });
            std::swap(moving, stillMoving);
        }
        searchInLanes(vertices, searches, sdf);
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

Eigen::Vector3f projectedVertex(const Eigen::Vector3f& p, const SDFEvaluable& sdf, float reach) {
    return projectedVertexWithGradient(p, sdf, reach).position;
}

ProjectedVertex projectedVertexWithGradient(const Eigen::Vector3f& p, const SDFEvaluable& sdf, float reach) {
    const SDFValueGradient first = sdf.evaluateWithGradient(p);
    const auto reached = newtonStep(p, first);
    if (!reached) return {p, first.gradient};
    const SDFValueGradient second = sdf.evaluateWithGradient(*reached);
    const auto next = newtonStep(*reached, second);
    if (!next) return {*reached, second.gradient};
    Eigen::Vector3f x = *next;
    if (auto search = SurfaceLineSearch::after(p, first, *reached, second, reach)) {
        while (search->take(sdf.evaluateWithGradient(search->point()).value)) {
        }
        if (const auto surface = search->result()) x = *surface;
    }
    return {x, sdf.evaluateWithGradient(x).gradient};
}

std::vector<Eigen::Vector3f> gradientsInLanes(const std::vector<Eigen::Vector3f>& vertices, const SDFEvaluable& sdf) {
    auto gradients = LargeBuffers::makeVector<Eigen::Vector3f>(vertices.size());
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
    const std::vector<Eigen::Vector3f> gradients = projectInLanes(mesh.vertices, sdf, band);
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
