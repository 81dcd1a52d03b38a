// Processor dual contouring of the block minus bore (a 30 mm cube with a
// radius-5 bore): grid sizing, sampling, extraction and stray cleanup, timed
// together on one thread and on every core, at the four quality presets and
// at 0.5, 0.25 and 0.1 mm cells under the 320³ budget of a cell-size override
// (65³, 125³ and 305³ grid points). Counters: milliseconds per run, triangles,
// grid points, watertight (the run fails unless the mesh validates as one
// closed manifold piece), and the peak resident memory above the start of a
// run in MB and in bytes per grid point, measured on a separate run in a
// child process whose large buffers all take fresh pages (the timed runs
// keep the allocator's usual reuse). Run the Release build.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "BenchSupport.hpp"
#include "BlockMinusBore.hpp"
#include "Design/Meshing/DualContouring.hpp"
#include "Design/Meshing/MeshValidation.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/WorkerPool.hpp"

using namespace brenmoor;

namespace {

struct Run {
    ExtrudedMesh mesh;
    std::int64_t gridPoints = 0;
};

Run meshOnCpu(const SDFEvaluable& field, float cellSize, int maxCells) {
    Run run;
    const auto axes = DualContouring::uniformGridAxes(field, cellSize, maxCells);
    if (!axes) return run;
    run.gridPoints = axes->vertexCount();
    const DualContouring::GridValues values = DualContouring::sampleGridValues(field, *axes);
    run.mesh = DualContouring::cleanStrayGeometry(DualContouring::extractMeshFromGridSamples(field, *axes, values));
    return run;
}

// The peak resident memory of one run above its start, measured in a forked
// child: its large buffers all come from fresh pages there (over 128 KB
// they are mapped on their own), whatever the benchmarks before it left in
// this process's heap.
double peakBytesOfOneRun(std::size_t threads, const SDFEvaluable& field, float cellSize, int maxCells) {
    int channel[2];
    if (pipe(channel) != 0) return 0;
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        malloc_trim(0);
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);
        mallopt(M_TRIM_THRESHOLD, 128 * 1024);
        WorkerPool pool(threads);
        benchsupport::resetPeakResident();
        const double start = benchsupport::statusBytes("VmRSS");
        benchsupport::onThreads(pool, [&] { benchmark::DoNotOptimize(meshOnCpu(field, cellSize, maxCells)); });
        const double peak = benchsupport::statusBytes("VmHWM") - start;
        static_cast<void>(write(channel[1], &peak, sizeof peak));
        _exit(0);
    }
    close(channel[1]);
    double peak = 0;
    if (child < 0 || read(channel[0], &peak, sizeof peak) != sizeof peak) peak = 0;
    close(channel[0]);
    if (child > 0) waitpid(child, nullptr, 0);
    return peak;
}

void meshBlockMinusBore(benchmark::State& state, MeshQuality leafQuality, float cellSize, int maxCells) {
    AppLogSettings::setOverride(AppLogLevel::error);
    const std::size_t threads = state.range(0) == 0 ? WorkerPool::availableProcessorCount() : 1;
    WorkerPool pool(threads);
    const auto field = blockminusbore::field(leafQuality);
    Run last;

    const double peak = peakBytesOfOneRun(threads, *field, cellSize, maxCells);

    double seconds = 0;
    for (auto _ : state) {
        last = Run();
        const auto begin = std::chrono::steady_clock::now();
        benchsupport::onThreads(pool, [&] { last = meshOnCpu(*field, cellSize, maxCells); });
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        benchmark::DoNotOptimize(last.mesh.indices.data());
    }
    const MeshValidationReport report = MeshValidation::validate(last.mesh);
    const bool watertight = report.componentCount == 1 && report.boundaryEdgeCount == 0 &&
                            report.nonManifoldEdgeCount == 0;
    if (!watertight) state.SkipWithError(("not watertight: " + report.summary()).c_str());
    state.counters["threads"] = static_cast<double>(threads);
    state.counters["ms"] = 1000 * seconds / static_cast<double>(state.iterations());
    state.counters["triangles"] = static_cast<double>(last.mesh.triangleCount());
    state.counters["grid_points"] = static_cast<double>(last.gridPoints);
    state.counters["watertight"] = watertight ? 1 : 0;
    state.counters["peak_MB"] = peak / 1e6;
    state.counters["bytes_per_point"] = peak / static_cast<double>(last.gridPoints);
    AppLogSettings::setOverride(std::nullopt);
}

void preset(benchmark::State& state, MeshQuality quality) {
    meshBlockMinusBore(state, quality, MeshQualities::cellSize(quality), MeshQualities::maxCells(quality));
}

void overrideCell(benchmark::State& state, float cellSize) {
    meshBlockMinusBore(state, MeshQuality::standard, cellSize, 320);
}

}  // namespace

// Argument 1: one thread; 0: every core.
BENCHMARK_CAPTURE(preset, preview, MeshQuality::preview)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(preset, standard, MeshQuality::standard)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(preset, high, MeshQuality::high)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(preset, ultra, MeshQuality::ultra)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(overrideCell, cell_0_5, 0.5f)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(overrideCell, cell_0_25, 0.25f)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(overrideCell, cell_0_1, 0.1f)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
