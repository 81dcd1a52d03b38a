// Executing circle and arc commands on the xy sketch, n of each kind into a
// fresh design per iteration. The points they are drawn on are made outside
// the timing, so the rate is that of the curve commands themselves. Arcs put
// their end on the circle and solve at once, so their rate shows how the
// solve grows with the sketch.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "Commands/CADCommandExecutor.hpp"
#include "Design/Design.hpp"
#include "Utilities/AppLogger.hpp"

using namespace brenmoor;

namespace {

// Curves side by side on a grid, far enough apart never to touch.
Eigen::Vector2d cell(int index) { return {30.0 * (index % 40), 30.0 * (index / 40)}; }

struct CurveScript {
    std::vector<CADCommand> points;
    std::vector<CADCommand> curves;
};

CurveScript circles(int count) {
    CurveScript script;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        const Eigen::Vector2d c = cell(i);
        script.points.emplace_back(CADCommand::Point2D{"c" + n, c.x(), c.y()});
        script.curves.emplace_back(CADCommand::Circle2D{"circle" + n, "c" + n, 5.0 + (i % 7)});
    }
    return script;
}

// Each end lies off the circle through its start, so every arc moves it.
CurveScript arcs(int count) {
    CurveScript script;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        const Eigen::Vector2d c = cell(i);
        script.points.emplace_back(CADCommand::Point2D{"c" + n, c.x(), c.y()});
        script.points.emplace_back(CADCommand::Point2D{"s" + n, c.x() + 10, c.y()});
        script.points.emplace_back(CADCommand::Point2D{"e" + n, c.x() + 3, c.y() + 4});
        script.curves.emplace_back(CADCommand::Arc2D{"arc" + n, "c" + n, "s" + n, "e" + n});
    }
    return script;
}

void runCurves(benchmark::State& state, const CurveScript& script) {
    AppLogger::setSink(nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        auto design = Design::create();
        auto executor = std::make_unique<CADCommandExecutor>(design);
        for (const auto& command : script.points) executor->execute(command);
        state.ResumeTiming();
        for (const auto& command : script.curves) executor->execute(command);
        state.PauseTiming();
        executor.reset();
        design.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(script.curves.size()));
}

void BM_Circles(benchmark::State& state) { runCurves(state, circles(static_cast<int>(state.range(0)))); }
BENCHMARK(BM_Circles)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_Arcs(benchmark::State& state) { runCurves(state, arcs(static_cast<int>(state.range(0)))); }
BENCHMARK(BM_Arcs)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
