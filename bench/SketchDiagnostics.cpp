// The diagnosis of the generated sketches of the solver benchmark, after a
// solve: the rank test over the free variables must stay interactive and
// must not take longer than the solve itself. Arguments: shape (0 chain,
// 1 grid, 2 conflicting grid) and size, as in the solver benchmark.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>
#include <set>

#include "Design/Constraints/Constraint.hpp"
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

// The rank test alone, on the Jacobian the diagnosis builds: rows that touch
// a free variable, columns for the free variables.
void rankOfSketch(benchmark::State& state) {
    AppLogger::setSink(nullptr);
    Sketch sketch = makeSketch(static_cast<Shape>(state.range(0)), static_cast<int>(state.range(1)));
    sketch.design->optimizeConstraints(200, 1e-8);
    std::lock_guard lock(sketch.design->stateLock());
    std::set<VarRef> free;
    for (const auto& c : sketch.design->constraints()) {
        c->update();
        for (auto ref : c->allRefs()) {
            if (!sketch.design->variables().fixedRefs().count(ref) &&
                !sketch.design->variables().drivingRefs().count(ref))
                free.insert(ref);
        }
    }
    std::vector<std::pair<VarRef, int>> refToIndex;
    for (auto ref : free) refToIndex.emplace_back(ref, static_cast<int>(refToIndex.size()));
    std::vector<const JacobianRow*> rows;
    for (const auto& c : sketch.design->constraints()) {
        for (const auto& row : c->jacobianRows()) {
            if (std::any_of(row.begin(), row.end(), [&](const auto& e) { return free.count(e.first) > 0; })) {
                rows.push_back(&row);
            }
        }
    }
    std::optional<int> rank;
    for (auto _ : state) {
        rank = SketchDiagnosticsService::jacobianRank(rows, refToIndex, static_cast<int>(refToIndex.size()));
        benchmark::DoNotOptimize(rank);
    }
    state.counters["rows"] = static_cast<double>(rows.size());
    state.counters["columns"] = static_cast<double>(refToIndex.size());
    state.counters["rank"] = rank.value_or(-1);
}

void sizes(benchmark::internal::Benchmark* b) {
    // 200 and 12: the largest of each shape that the dense test still takes.
    for (int size : {5, 50, 200, 500, 2500}) b->Args({chain, size});
    for (int size : {2, 6, 12, 18, 41}) b->Args({grid, size});
    for (int size : {4, 12}) b->Args({conflicting, size});
    b->ArgNames({"shape", "size"});
}

}  // namespace

BENCHMARK(diagnoseSketch)->Apply(sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(rankOfSketch)->Apply(sizes)->Unit(benchmark::kMillisecond);
