// Commands replayed as a render executes them: a fresh design per iteration,
// a document's sketch model in script mode (or none, straight into the
// design as a headless run does) and an executor, all made and torn down
// outside the timing; only the commands are timed.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "Commands/CADCommandExecutor.hpp"
#include "Design/Design.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "Sketch/SketchModel.hpp"
#include "Utilities/AppLogger.hpp"

namespace brenmoor::bench {

inline void timeReplay(benchmark::State& state, const std::vector<CADCommand>& script, bool withSketchModel) {
    AppLogger::setSink(nullptr);
    const auto coordinator = BodyMeshGenerationCoordinator::create("bench meshing", 1);
    for (auto _ : state) {
        state.PauseTiming();
        auto design = Design::create();
        std::shared_ptr<SketchModel> model;
        if (withSketchModel) {
            model = SketchModel::create(design, nullptr, coordinator);
            model->replay().setScriptExecutionMode(true);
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

}  // namespace brenmoor::bench
