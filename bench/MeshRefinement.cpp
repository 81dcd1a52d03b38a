// What the finishing passes of processor dual contouring cost beside the
// contouring itself, on the block minus bore (a sharp difference: Newton
// projection, gradient normals, crease resolution with the inverted-triangle
// fix, near-gap probe) and a plate with a post blended on (projection,
// normals, probe), at the standard and high presets, on one thread and on
// every core. Counters: dual contouring (sizing, sampling, extraction) in
// ms, the passes added after it in ms (split into the near-gap probe and the
// projection with its normals and crease), and their fraction of the former.
// Then `generate` end to end with its peak memory on two cubes bridged by a
// plate thinner than a cell, which the near-gap refinement keeps in one
// piece, and on a block whose grown slots leave such a web, which the
// adaptive sharp-boolean mesher refines. Run the Release build.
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

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::size_t threadCount(const benchmark::State& state) {
    return state.range(1) == 0 ? WorkerPool::availableProcessorCount() : 1;
}

void refinementShare(benchmark::State& state, Sample body) {
    AppLogSettings::setOverride(AppLogLevel::error);
    const auto quality = static_cast<MeshQuality>(state.range(0));
    WorkerPool pool(threadCount(state));
    const auto sdf = field(body, quality);
    const float cell = MeshQualities::cellSize(quality);
    const int maxCells = MeshQualities::maxCells(quality);
    double contouring = 0, probe = 0, projection = 0;
    std::size_t triangles = 0;
    for (auto _ : state) {
        benchsupport::onThreads(pool, [&] {
            auto start = std::chrono::steady_clock::now();
            const auto axes = DualContouring::uniformGridAxes(*sdf, cell, maxCells);
            const auto values = DualContouring::sampleGridValues(*sdf, *axes);
            ExtrudedMesh mesh = DualContouring::extractMeshFromGridSamples(*sdf, *axes, values);
            contouring += secondsSince(start);

            start = std::chrono::steady_clock::now();
            const std::int64_t budget = static_cast<std::int64_t>(maxCells) * maxCells * maxCells;
            benchmark::DoNotOptimize(DualContouring::nearGapRefinedAxes(*sdf, *axes, values, 2, 1, budget));
            probe += secondsSince(start);

            start = std::chrono::steady_clock::now();
            const float effective = DualContouring::effectiveCellSize(*sdf, cell, maxCells);
            mesh = DualContouring::projectVerticesToSurface(std::move(mesh), *sdf, effective);
            projection += secondsSince(start);
            triangles = mesh.triangleCount();
        });
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["threads"] = static_cast<double>(threadCount(state));
    state.counters["contouring_ms"] = 1000 * contouring / runs;
    const double added = probe + projection;
    state.counters["added_ms"] = 1000 * added / runs;
    state.counters["probe_ms"] = 1000 * probe / runs;
    state.counters["projection_ms"] = 1000 * projection / runs;
    state.counters["added_fraction"] = added / contouring;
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
