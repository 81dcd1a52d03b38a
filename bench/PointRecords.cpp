// Point records of a long script replayed into a document's sketch model,
// as a render executes them: 10^5, twice that (the time per doubling should
// stay near 2, adding to a sketch is constant time) and 10^6. The goal: 10^6
// in under 10 s and under 1 GB ("peak_rss_mb", the process's peak so far).
//
// BM_FarPointRecordRun: whole runs of 20,000, 160,000 and 10^6 points of
// which every other one lies beyond the ±10,000 mm a sketch converts back
// from 3D, at the default log level (their warnings written): 8 times the
// points should take at most 8 times as long. BM_NearPointRecordRun: the same
// runs with every point in range.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <memory>
#include <string>
#include <vector>

#include "Commands/CADScriptExecutor.hpp"
#include "Design/Design.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "ReplayBench.hpp"
#include "ScriptRunLoop.hpp"
#include "Sketch/SketchModel.hpp"
#include "Utilities/AppLogger.hpp"

using namespace brenmoor;

namespace {

std::vector<CADCommand> pointRecords(int count) {
    std::vector<CADCommand> script;
    script.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        script.emplace_back(CADCommand::Point2D{"p" + std::to_string(i), 0.5 * (i % 1000), 0.5 * (i / 1000)});
    }
    return script;
}

double peakResidentMegabytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_PointRecordReplay(benchmark::State& state) {
    bench::timeReplay(state, pointRecords(static_cast<int>(state.range(0))), true);
    state.counters["peak_rss_mb"] = peakResidentMegabytes();
}
BENCHMARK(BM_PointRecordReplay)->Arg(100000)->Arg(200000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kSecond);

std::string pointScript(int count, bool withFarPoints) {
    std::string text = "with_sketch(xy)\n";
    text.reserve(static_cast<std::size_t>(count) * 32);
    for (int i = 0; i < count; ++i) {
        const int far = withFarPoints && i % 2 == 0 ? 20000 : 0;
        text += "p" + std::to_string(i) + " = point2d(" + std::to_string(far + i % 1000) + ", " +
                std::to_string(i / 1000) + ")\n";
    }
    return text;
}

void timePointRecordRun(benchmark::State& state, bool withFarPoints) {
    AppLogger::setSink(nullptr);
    AppLogSettings::setOverride(AppLogLevel::info);
    const std::string script = pointScript(static_cast<int>(state.range(0)), withFarPoints);
    const auto coordinator = BodyMeshGenerationCoordinator::create("bench meshing", 1);
    for (auto _ : state) {
        state.PauseTiming();
        auto design = Design::create();
        auto model = SketchModel::create(design, nullptr, coordinator);
        auto executor = CADScriptExecutor::create(design, model, coordinator);
        state.ResumeTiming();
        // A skipped run may not touch the timer again: leave the loop at once.
        if (!runSucceeds(*executor, script)) {
            state.SkipWithError("the run failed");
            break;
        }
        state.PauseTiming();
        executor.reset();
        model.reset();
        design.reset();
        state.ResumeTiming();
    }
    AppLogSettings::setOverride(std::nullopt);
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["peak_rss_mb"] = peakResidentMegabytes();
}

void BM_FarPointRecordRun(benchmark::State& state) { timePointRecordRun(state, true); }
BENCHMARK(BM_FarPointRecordRun)->Arg(20000)->Arg(160000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kSecond);

void BM_NearPointRecordRun(benchmark::State& state) { timePointRecordRun(state, false); }
BENCHMARK(BM_NearPointRecordRun)->Arg(20000)->Arg(160000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
