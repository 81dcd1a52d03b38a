// What the finishing passes of processor dual contouring add to the
// contouring itself, on the block minus bore (a sharp difference) and a plate
// with a post blended on (a smooth union), at the standard and high presets,
// on one thread and on every core. The contouring is the grid's sizing,
// sampling and extraction. The passes are the near-gap probe, the Newton
// projection and, for the sharp difference, the crease resolution with the
// coinciding-corner and inverted-triangle passes; the projection also gives
// the normals their gradients, which a mesh left where the grid put it needs
// as well. Counters: each stage in ms; `plain_normals_ms`, the field's
// gradient at every unprojected vertex (in lanes) and the normals from it;
// `added_ms`, what the passes add to that: probe + Newton + normals + crease
// − plain normals, and `added_fraction` = added / contouring. Beside it,
// `stage_fraction` (probe + Newton + crease, the Newton stage with every
// gradient it takes) and `with_normals_fraction` (all four stages). Then
// `generate` end to end with its peak memory on two cubes bridged by a plate
// thinner than a cell, which the near-gap refinement keeps in one piece, and
// on a block whose grown slots leave such a web, which the adaptive
// sharp-boolean mesher refines. Run the Release build.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "BenchSupport.hpp"
#include "BlockMinusBore.hpp"
#include "Design/Meshing/BodyMeshPipeline.hpp"
#include "Design/Meshing/DualContouring.hpp"
#include "Design/Meshing/NearGapRefinement.hpp"
#include "Design/Meshing/SurfaceProjection.hpp"
#include "PipelineBench.hpp"
#include "RefinementBodies.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/WorkerPool.hpp"

using namespace brenmoor;

namespace {

enum class Sample { blockMinusBore, plateWithPost, bridgedCubes, slottedWeb };

std::shared_ptr<const SDFEvaluable> field(Sample body, MeshQuality quality) {
    switch (body) {
        case Sample::blockMinusBore: return blockminusbore::field(quality);
        case Sample::plateWithPost: return refinementbodies::plateWithPost();
        case Sample::bridgedCubes: return refinementbodies::bridgedCubes();
        case Sample::slottedWeb: return refinementbodies::slottedWebBlock();
    }
    return nullptr;
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::size_t threadCount(const benchmark::State& state) {
    return state.range(1) == 0 ? WorkerPool::availableProcessorCount() : 1;
}

// Milliseconds summed over the runs, stage by stage, in the pipeline's order.
struct StageTotals {
    double sizing = 0, sampling = 0, extraction = 0, probe = 0, plainNormals = 0;
    DualContouring::ProjectionStageTimes projection;
};

// One pass of the processor route as the backend takes it for a boolean root
// whose probe finds nothing: sizing, sampling, extraction, the near-gap probe,
// then the projection with its normals and crease.
std::size_t meshOnce(const SDFEvaluable& sdf, MeshQuality quality, StageTotals& totals) {
    const float cell = MeshQualities::cellSize(quality);
    const int maxCells = MeshQualities::maxCells(quality);
    auto start = std::chrono::steady_clock::now();
    const auto axes = DualContouring::uniformGridAxes(sdf, cell, maxCells);
    totals.sizing += millisecondsSince(start);

    start = std::chrono::steady_clock::now();
    const auto values = DualContouring::sampleGridValues(sdf, *axes);
    totals.sampling += millisecondsSince(start);

    start = std::chrono::steady_clock::now();
    ExtrudedMesh mesh = DualContouring::extractMeshFromGridSamples(sdf, *axes, values);
    totals.extraction += millisecondsSince(start);

    start = std::chrono::steady_clock::now();
    const std::int64_t budget = static_cast<std::int64_t>(maxCells) * maxCells * maxCells;
    benchmark::DoNotOptimize(DualContouring::nearGapRefinedAxes(sdf, *axes, values, 2, 1, budget));
    totals.probe += millisecondsSince(start);

    const float effective = DualContouring::effectiveCellSize(sdf, cell, maxCells);
    mesh = DualContouring::projectVerticesToSurface(std::move(mesh), sdf, effective, totals.projection);
    return mesh.triangleCount();
}

// The grid's mesh as extraction leaves it.
ExtrudedMesh unprojectedMesh(const SDFEvaluable& sdf, MeshQuality quality) {
    const auto axes =
        DualContouring::uniformGridAxes(sdf, MeshQualities::cellSize(quality), MeshQualities::maxCells(quality));
    return DualContouring::extractMeshFromGridSamples(sdf, *axes, DualContouring::sampleGridValues(sdf, *axes));
}

// The normals of the unprojected mesh from the field's gradients, taken in
// lanes: what the mesh would cost without the projection.
void timePlainNormals(const SDFEvaluable& sdf, const ExtrudedMesh& plain, StageTotals& totals) {
    const auto start = std::chrono::steady_clock::now();
    const auto gradients = DualContouring::gradientsInLanes(plain.vertices, sdf);
    benchmark::DoNotOptimize(DualContouring::gradientNormals(
                                 plain.vertices, plain.indices, gradients, DualContouring::isBooleanCombinator(sdf))
                                 .data());
    totals.plainNormals += millisecondsSince(start);
}

void refinementShare(benchmark::State& state, Sample body) {
    AppLogSettings::setOverride(AppLogLevel::error);
    const auto quality = static_cast<MeshQuality>(state.range(0));
    WorkerPool pool(threadCount(state));
    const auto sdf = field(body, quality);
    StageTotals totals;
    std::size_t triangles = 0;
    // Made once, so that no copy of the mesh sits in memory while the passes
    // are timed.
    ExtrudedMesh plain;
    benchsupport::onThreads(pool, [&] { plain = unprojectedMesh(*sdf, quality); });
    for (auto _ : state) {
        benchsupport::onThreads(pool, [&] {
            triangles = meshOnce(*sdf, quality, totals);
            timePlainNormals(*sdf, plain, totals);
        });
    }
    const auto runs = static_cast<double>(state.iterations());
    const auto& projection = totals.projection;
    const double contouring = totals.sizing + totals.sampling + totals.extraction;
    const double stages = totals.probe + projection.newton + projection.crease;
    const double added = stages + projection.normals - totals.plainNormals;
    state.counters["threads"] = static_cast<double>(threadCount(state));
    state.counters["sizing_ms"] = totals.sizing / runs;
    state.counters["sampling_ms"] = totals.sampling / runs;
    state.counters["extraction_ms"] = totals.extraction / runs;
    state.counters["contouring_ms"] = contouring / runs;
    state.counters["probe_ms"] = totals.probe / runs;
    state.counters["newton_ms"] = projection.newton / runs;
    state.counters["crease_ms"] = projection.crease / runs;
    state.counters["added_ms"] = added / runs;
    state.counters["added_fraction"] = added / contouring;
    state.counters["normals_ms"] = projection.normals / runs;
    state.counters["plain_normals_ms"] = totals.plainNormals / runs;
    state.counters["stage_fraction"] = stages / contouring;
    state.counters["with_normals_fraction"] = (stages + projection.normals) / contouring;
    state.counters["triangles"] = static_cast<double>(triangles);
    AppLogSettings::setOverride(std::nullopt);
}

void generate(benchmark::State& state, Sample body) {
    const auto quality = static_cast<MeshQuality>(state.range(0));
    benchsupport::timePipelineGenerate(
        state, [&] { return field(body, quality); }, quality, threadCount(state));
}

void presets(benchmark::internal::Benchmark* b) {
    for (const MeshQuality q : {MeshQuality::standard, MeshQuality::high}) {
        for (const int threads : {1, 0}) b->Args({static_cast<int>(q), threads});
    }
    b->ArgNames({"quality", "one_thread"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

// quality: 1 standard, 2 high; one_thread: 1 one thread, 0 every core.
BENCHMARK_CAPTURE(refinementShare, block_minus_bore, Sample::blockMinusBore)->Apply(presets);
BENCHMARK_CAPTURE(refinementShare, plate_with_post_smooth, Sample::plateWithPost)->Apply(presets);
BENCHMARK_CAPTURE(generate, bridged_cubes_near_gap, Sample::bridgedCubes)->Apply(presets);
BENCHMARK_CAPTURE(generate, slotted_web_adaptive, Sample::slottedWeb)->Apply(presets);
