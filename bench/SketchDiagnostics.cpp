// The diagnosis of the generated sketches of the solver benchmark, after a
// solve: the rank test over the free variables must stay interactive and
// must not take longer than the solve itself. Arguments: shape (0 chain,
// 1 grid, 2 conflicting grid) and size, as in the solver benchmark.
#include <benchmark/benchmark.h>

#include "Design/SketchDiagnosticsService.hpp"
#include "GeneratedSketches.hpp"
#include "Utilities/AppLogger.hpp"

using namespace brenmoor;
using namespace brenmoor::bench;

namespace {

void diagnoseSketch(benchmark::State& state) {
    AppLogger::setSink(nullptr);
    Sketch sketch = makeSketch(static_cast<Shape>(state.range(0)), static_cast<int>(state.range(1)));
    sketch.design->optimizeConstraints(200, 1e-8);
    std::lock_guard lock(sketch.design->stateLock());
    SketchDiagnostics result;
    for (auto _ : state) {
        result = SketchDiagnosticsService::diagnose(*sketch.design, 1e-8, SketchDiagnosticsService::displayName);
        benchmark::DoNotOptimize(result);
    }
    state.counters["constraints"] = static_cast<double>(sketch.design->constraints().size());
    state.counters["freeVariables"] = result.freeVariableCount;
    state.counters["rank"] = result.rank;
    state.counters["conflicting"] = std::holds_alternative<SketchDiagnostics::Conflicting>(result.classification);
}

void sizes(benchmark::internal::Benchmark* b) {
    for (int size : {5, 50, 500, 2500}) b->Args({chain, size});
    for (int size : {2, 6, 18, 41}) b->Args({grid, size});
    for (int size : {4, 12}) b->Args({conflicting, size});
    b->ArgNames({"shape", "size"});
}

}  // namespace

BENCHMARK(diagnoseSketch)->Apply(sizes)->Unit(benchmark::kMillisecond);
