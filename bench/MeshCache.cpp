// The mesh cache in front of the coordinator. `Prepare` splits a request of
// eight extrusions with 1,000-piece curved outlines into hits and misses on
// the main thread: the cost is building the signature texts (miss) plus the
// lookups (hit). `Coordinator` meshes eight block-minus-bore bodies at
// standard quality through the mesh pipeline, at most 1, 2 or 4 jobs at
// once; compare the wall times for the speed-up. Peak memory is the
// process's maximum resident set, so run one limit per process
// (--benchmark_filter) for separate peaks.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>
#include <vector>

#include "Design/Bodies/ExtrudedBody.hpp"
#include "Design/Design.hpp"
#include "Design/Fields/SDFBooleans.hpp"
#include "Design/Meshing/BodyMeshCache.hpp"
#include "Design/Meshing/BodyMeshDispatcher.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/MainQueue.hpp"

using namespace brenmoor;

namespace {

constexpr double pi = 3.14159265358979323846;

BoundarySegment arc(Eigen::Vector2d center, double radius, double a0, double a1) {
    BoundarySegment s;
    s.fromPoint = center + radius * Eigen::Vector2d(std::cos(a0), std::sin(a0));
    s.toPoint = center + radius * Eigen::Vector2d(std::cos(a1), std::sin(a1));
    s.kind = BoundaryCircleArc{center, radius, a0, a1, false};
    return s;
}

// A circle of the given radius about `center` cut into n arcs, with the
// polygon of their end points.
std::shared_ptr<ExtrudedBody> circularExtrusion(Design& design, const std::string& name, Eigen::Vector2d center,
                                                double radius, int n, double distance, double offset = 0) {
    ExtrudedBody::Polygon polygon;
    std::vector<BoundarySegment> curves;
    for (int k = 0; k < n; ++k) {
        const double a0 = 2 * pi * k / n;
        const double a1 = 2 * pi * (k + 1) / n;
        curves.push_back(arc(center, radius, a0, a1));
        polygon.push_back(curves.back().fromPoint);
    }
    auto body = ExtrudedBody::create(Uuid(), name, SketchProfile{0, polygon, curves, std::nullopt, std::nullopt},
                                     design.variables().makeVarRef(distance), ExtrusionDirection::positive);
    body->offset = offset;
    design.bodies().addBody(body);
    return body;
}

void Prepare(benchmark::State& state) {
    const bool hits = state.range(0) == 1;
    auto design = Design::create();
    auto cache = std::make_shared<BodyMeshCache>();
    BodyMeshDispatcher dispatcher{design, cache, BodyMeshGenerationCoordinator::create("bench", 1)};
    std::vector<BodyMeshGenerationJob> jobs;
    for (int i = 0; i < 8; ++i) {
        auto body = circularExtrusion(*design, "body" + std::to_string(i), {0, 0}, 20 + i, 1000, 10);
        jobs.emplace_back(body->id(), body->name(), nullptr, MeshQuality::standard);
    }
    if (hits) {
        const auto batch = dispatcher.prepare(jobs);
        for (const auto& job : batch.pending) {
            dispatcher.storeResult({job.bodyID, job.bodyName, std::make_shared<ExtrudedMesh>(), "exact", {}}, batch);
        }
    }
    std::size_t signatureBytes = 0;
    for (auto _ : state) {
        auto batch = dispatcher.prepare(jobs);
        benchmark::DoNotOptimize(batch);
        signatureBytes = 0;
        for (const auto& [id, signature] : batch.signatureByBodyID) signatureBytes += signature.size();
    }
    state.SetLabel(hits ? "8 hits" : "8 misses");
    if (!hits) state.counters["signaturesKB"] = static_cast<double>(signatureBytes) / 1024;
}
BENCHMARK(Prepare)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

double peakResidentMB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024;
}

void Coordinator(benchmark::State& state) {
    AppLogSettings::setOverride(AppLogLevel::warning);
    auto design = Design::create();
    ExtrudedBody::Polygon square{{0, 0}, {30, 0}, {30, 30}, {0, 30}};
    auto block = ExtrudedBody::create(Uuid(), "block",
                                      SketchProfile{0, square, std::nullopt, std::nullopt, std::nullopt},
                                      design->variables().makeVarRef(30), ExtrusionDirection::positive);
    design->bodies().addBody(block);
    auto bore = circularExtrusion(*design, "bore", {15, 15}, 5, 2, 32, -1);
    std::vector<BodyMeshGenerationJob> jobs;
    for (int i = 0; i < 8; ++i) {
        auto field = std::make_shared<SDFDifference>(block->makeSDF(*design), bore->makeSDF(*design));
        jobs.emplace_back(Uuid(), "part" + std::to_string(i), field, MeshQuality::standard);
    }
    auto coordinator = BodyMeshGenerationCoordinator::create("bench", static_cast<int>(state.range(0)));
    std::size_t triangles = 0;
    std::string label;
    for (auto _ : state) {
        std::optional<std::vector<BodyMeshGenerationResult>> results;
        coordinator->generate(jobs, [&](std::vector<BodyMeshGenerationResult> r) { results = std::move(r); });
        MainQueue::runUntil([&] { return results.has_value(); }, std::chrono::minutes(10));
        triangles = results->front().mesh->triangleCount();
        label = results->front().backendLabel;
    }
    state.SetLabel(label);
    state.counters["triangles/body"] = static_cast<double>(triangles);
    state.counters["peakMB"] = peakResidentMB();
    AppLogSettings::setOverride(std::nullopt);
}
BENCHMARK(Coordinator)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
