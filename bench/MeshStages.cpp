// Where the processor road of the mesh pipeline spends its time, stage by
// stage, on one thread and on every core: the smooth union of
// bench_MeshAccuracy (a plate with a post blended on) at cells of 0.5, 0.25
// and 0.1 mm, without and with the simplification. The stages are called as
// the pipeline calls them. Counters per stage: processor time of the whole
// process (`<stage>_cpu`, ms, every thread, kernel time included: what the
// stage costs however many cores serve it) and of the calling thread
// (`<stage>_caller`). On n threads a stage with serial part S and parallel
// part P costs the caller about S + P/n and the process S + P, so
// S ≈ (n·caller − cpu) / (n − 1) — read without waiting for a quiet
// machine. `serial_ms` sums that estimate over the stages and
// `quiet_speedup` is the one-thread processor time over serial +
// parallel / n, what a quiet machine of n cores would give. On a quiet
// machine the stages' clock times (`<stage>_wall_1`, `_wall_n`) show what
// that estimate cannot: threads left waiting on a share of work larger than
// the rest. `<stage>_faults_n` counts the page faults of the run on every
// core: on a virtual machine a first touch of a small page costs about as
// much as filling it a hundred times, while a huge page costs one fault.
// Run the Release build.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "BenchSupport.hpp"
#include "Design/Fields/SDFEvaluable.hpp"
#include "Design/Meshing/BodyMeshPipeline.hpp"
#include "Design/Meshing/DualContouring.hpp"
#include "Design/Meshing/MeshSimplification.hpp"
#include "Design/Meshing/MeshTopologyRepair.hpp"
#include "Design/Meshing/MeshValidation.hpp"
#include "Design/Meshing/NearGapRefinement.hpp"
#include "Design/Meshing/SurfaceProjection.hpp"
#include "RefinementBodies.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/WorkerPool.hpp"

using namespace brenmoor;

namespace {

double clockMs(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return 1e3 * static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_nsec);
}

double pageFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_minflt + usage.ru_majflt);
}

struct StageTime {
    double cpu = 0, caller = 0, wall = 0, faults = 0;
};

// Processor time of `work`, of the process and of the calling thread, its
// time by the clock and the page faults it took.
StageTime timed(const std::function<void()>& work) {
    const double cpu = clockMs(CLOCK_PROCESS_CPUTIME_ID), caller = clockMs(CLOCK_THREAD_CPUTIME_ID),
                 wall = clockMs(CLOCK_MONOTONIC), faults = pageFaults();
    work();
    return {clockMs(CLOCK_PROCESS_CPUTIME_ID) - cpu, clockMs(CLOCK_THREAD_CPUTIME_ID) - caller,
            clockMs(CLOCK_MONOTONIC) - wall, pageFaults() - faults};
}

constexpr std::array<const char*, 8> stageNames = {
    "sampling", "refinement", "extraction", "projection", "cleanup", "validation", "repair", "simplification"};

// The pipeline's processor road for the field, stage by stage (as
// `BodyMeshPipeline::generate` and `DualContouring::meshWithBackend` run it).
std::array<StageTime, stageNames.size()> runStages(const SDFEvaluable& sdf, float cell, bool simplify) {
    std::array<StageTime, stageNames.size()> times{};
    const int maxCells = BodyMeshPipeline::overrideMaxCells;
    auto axes = DualContouring::uniformGridAxes(sdf, cell, maxCells);
    const float effective = DualContouring::effectiveCellSize(sdf, cell, maxCells);
    DualContouring::GridValues values;
    times[0] = timed([&] { values = DualContouring::sampleGridValues(sdf, *axes); });
    // The near-gap search, and where it refines the grid, its sampling.
    times[1] = timed([&] {
        const std::int64_t budget = std::int64_t{maxCells} * maxCells * maxCells;
        if (!DualContouring::isBooleanCombinator(sdf)) return;
        if (auto refined = DualContouring::nearGapRefinedAxes(sdf, *axes, values, 2, 1, budget)) {
            values = DualContouring::sampleGridValues(sdf, *refined);
            axes = std::move(refined);
        }
    });
    ExtrudedMesh mesh;
    times[2] = timed([&] { mesh = DualContouring::extractMeshFromGridSamples(sdf, *axes, values); });
    values = {};
    times[3] = timed([&] { mesh = DualContouring::projectVerticesToSurface(std::move(mesh), sdf, effective); });
    times[4] = timed([&] { mesh = DualContouring::cleanStrayGeometry(std::move(mesh)); });
    MeshValidation::WeldedTopology welded;
    times[5] = timed([&] { welded = MeshValidation::weldedTopology(mesh); });
    MeshValidation::Topology topology = welded.topology;
    std::span<const std::uint32_t> firstAtPosition = welded.firstAtPosition;
    if (topology.orientedFaults > 0) {
        times[6] = timed([&] {
            MeshTopologyRepair::Repair repair = MeshTopologyRepair::repairedWelded(std::move(mesh), welded);
            mesh = std::move(repair.mesh);
            topology = repair.topology;
            // The check's weld holds where the repair kept the vertices.
            if (!repair.summary.keepsVertices()) firstAtPosition = {};
        });
    }
    if (simplify && topology.orientedFaults == 0) {
        const float tolerance = BodyMeshPipeline::simplificationTolerance(
            MeshQuality::ultra, BodyMeshPipeline::gridChoice(sdf, MeshQuality::ultra, cell));
        times[7] = timed([&] {
            mesh =
                MeshSimplification::simplifiedClosed(std::move(mesh), topology, sdf, tolerance, firstAtPosition).mesh;
        });
    }
    benchmark::DoNotOptimize(mesh.indices.data());
    return times;
}

void stages(benchmark::State& state) {
    const float cell = static_cast<float>(state.range(0)) / 100.0f;
    const bool simplify = state.range(1) != 0;
    const std::size_t threads = WorkerPool::availableProcessorCount();
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    AppLogSettings::setOverride(AppLogLevel::error);
    const auto sdf = refinementbodies::plateWithPost();
    WorkerPool one(1), every(threads);
    std::array<StageTime, stageNames.size()> serial{}, spread{};
    for (auto _ : state) {
        benchsupport::onThreads(one, [&] { serial = runStages(*sdf, cell, simplify); });
        benchsupport::onThreads(every, [&] { spread = runStages(*sdf, cell, simplify); });
    }
    const auto n = static_cast<double>(threads);
    double oneThread = 0, serialPart = 0;
    for (std::size_t s = 0; s < stageNames.size(); ++s) {
        const std::string name = stageNames[s];
        state.counters[name + "_cpu_1"] = serial[s].cpu;
        state.counters[name + "_cpu_n"] = spread[s].cpu;
        state.counters[name + "_caller_n"] = spread[s].caller;
        state.counters[name + "_wall_1"] = serial[s].wall;
        state.counters[name + "_wall_n"] = spread[s].wall;
        state.counters[name + "_faults_n"] = spread[s].faults;
        oneThread += serial[s].cpu;
        serialPart += n > 1 ? std::clamp((n * spread[s].caller - spread[s].cpu) / (n - 1), 0.0, spread[s].cpu) : 0;
    }
    state.counters["threads"] = n;
    state.counters["cpu_ms_1"] = oneThread;
    state.counters["serial_ms"] = serialPart;
    state.counters["quiet_speedup"] = oneThread / (serialPart + (oneThread - serialPart) / n);
    AppLogSettings::setOverride(std::nullopt);
}

}  // namespace

// cell_hundredths: the cell in hundredths of a mm; simplify: 1 with the
// simplification the pipeline runs by default (as at ultra quality), 0
// without.
BENCHMARK(stages)
    ->ArgNames({"cell_hundredths", "simplify"})
    ->ArgsProduct({{50, 25, 10}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
