// Point and line commands of a replay, executed into a document's sketch
// model (its factory names and stores every element) and, beside them,
// straight into the design as a headless run does. Each of n pairs of points
// is joined by a line; a fresh design per iteration, made outside the timing.
// The rate per command shows whether adding to a growing sketch stays flat.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ReplayBench.hpp"

using namespace brenmoor;

namespace {

std::vector<CADCommand> pointsAndLines(int pairs) {
    std::vector<CADCommand> script;
    for (int i = 0; i < pairs; ++i) {
        const std::string n = std::to_string(i);
        const double x = 10.0 * (i % 100), y = 10.0 * (i / 100);
        script.emplace_back(CADCommand::Point2D{"a" + n, x, y});
        script.emplace_back(CADCommand::Point2D{"b" + n, x + 5, y + 2});
        script.emplace_back(CADCommand::Line2D{"l" + n, "a" + n, "b" + n});
    }
    return script;
}

void runReplay(benchmark::State& state, bool withSketchModel) {
    bench::timeReplay(state, pointsAndLines(static_cast<int>(state.range(0))), withSketchModel);
}

void BM_SketchModelRoad(benchmark::State& state) { runReplay(state, true); }
BENCHMARK(BM_SketchModelRoad)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_DirectRoad(benchmark::State& state) { runReplay(state, false); }
BENCHMARK(BM_DirectRoad)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
