// Point and line commands of a replay, executed into a document's sketch
// model (its factory names and stores every element) and, beside them,
// straight into the design as a headless run does. Each of n pairs of points
// is joined by a line; a fresh design per iteration, made outside the timing.
// The rate per command shows whether adding to a growing sketch stays flat.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "Commands/CADCommandExecutor.hpp"
#include "Design/Design.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "Sketch/SketchModel.hpp"
#include "SketchModelTestAccess.hpp"
#include "Utilities/AppLogger.hpp"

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
    AppLogger::setSink(nullptr);
    const auto script = pointsAndLines(static_cast<int>(state.range(0)));
    const auto coordinator = BodyMeshGenerationCoordinator::create("bench meshing", 1);
    for (auto _ : state) {
        state.PauseTiming();
        auto design = Design::create();
        std::shared_ptr<SketchModel> model;
        if (withSketchModel) {
            model = SketchModel::create(design, nullptr, coordinator);
            SketchModelTestAccess::setExecutingScript(*model, true);
        }
        auto executor = std::make_unique<CADCommandExecutor>(design, model);
        state.ResumeTiming();
        for (const auto& command : script) executor->execute(command);
        state.PauseTiming();
        executor.reset();
        model.reset();
        design.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(script.size()));
}

void BM_SketchModelRoad(benchmark::State& state) { runReplay(state, true); }
BENCHMARK(BM_SketchModelRoad)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_DirectRoad(benchmark::State& state) { runReplay(state, false); }
BENCHMARK(BM_DirectRoad)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
