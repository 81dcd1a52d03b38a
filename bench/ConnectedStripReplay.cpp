// Replaying one connected, fully constrained strip of squares (drawn 10 mm
// apart, held at a driving width of 10.5, so every constraint command leaves
// work for a solve) at about 250, 1,000 and 2,000 constraints, as a render
// runs its command text: a document's design, a sketch model without a
// logger and a script executor, made outside the timing.
//
// replay/C/perCommand:P: C constraints; P = 1 solves after every constraint
// command (the comparison), P = 0 leaves the solves to the first command
// that reads the geometry and the end of the run. Counters: trueError, how
// far any corner ends from the true strip (b_i at (10.5 i, 0), t_i at
// (10.5 i, 10.5)); warnings, the run's solver warnings; maxDifference, on
// the P = 1 rows, the largest difference of any design variable between the
// two ways. From the 21st square on, a corner drawn at 10 i no longer lies
// beyond its solved neighbour at 10.5 (i - 1), and a solve per command folds
// the strip back there: maxDifference is that fold, trueError tells which
// way is right. The goal: each doubling of C at most 2.3 times slower, 2,000
// constraints in under a second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Commands/CADCommandExecutor.hpp"
#include "Commands/CADScriptExecutor.hpp"
#include "ConnectedStripSketch.hpp"
#include "Design/Design.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "ScriptRunLoop.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/SketchModel.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/MainQueue.hpp"

using namespace brenmoor;

namespace {

// Every design variable after the replay; `seconds` the run's wall time.
std::vector<double> replay(int squares, bool perCommand, double* seconds, bool* succeeded, std::size_t* warnings,
                           double* trueError) {
    AppLogger::setSink(nullptr);
    MainQueue::markCurrentThreadAsMain();
    auto design = Design::create();
    auto coordinator = BodyMeshGenerationCoordinator::create("bench meshing", 1);
    auto model = SketchModel::create(design, nullptr, coordinator);
    auto executor = CADScriptExecutor::create(design, model, coordinator);
    executor->setDefersConstraintSolves(!perCommand);
    const std::string text = ConnectedStripSketch::commandText(squares);
    const auto start = std::chrono::steady_clock::now();
    *succeeded = runSucceeds(*executor, text, true, false);
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    *warnings = executor->executor().execution().solverWarnings().size();
    // How far any corner lies from the true strip: b_i at (10.5 i, 0), t_i at (10.5 i, 10.5).
    *trueError = 0;
    const auto& context = executor->executor().context();
    for (int i = 0; i <= squares; ++i) {
        const auto top = context.variable<Point2D>("t" + std::to_string(i));
        const auto bottom = context.variable<Point2D>(ConnectedStripSketch::bottom(i));
        if (!top || !bottom) {
            *trueError = INFINITY;
            break;
        }
        const Eigen::Vector2d b(10.5 * i, 0), t(10.5 * i, 10.5);
        *trueError = std::max({*trueError, (bottom->p - b).norm(), (top->p - t).norm()});
    }
    std::vector<double> values;
    std::lock_guard lock(design->stateLock());
    for (auto ref : design->variables().vars().keys()) values.push_back(design->variables().vars().valueOrZero(ref));
    return values;
}

void BM_Replay(benchmark::State& state) {
    const int squares = (static_cast<int>(state.range(0)) - 2) / 4;
    const bool perCommand = state.range(1) != 0;
    std::vector<double> values;
    for (auto _ : state) {
        double seconds = 0;
        bool succeeded = false;
        std::size_t warnings = 0;
        double trueError = 0;
        values = replay(squares, perCommand, &seconds, &succeeded, &warnings, &trueError);
        state.counters["warnings"] = static_cast<double>(warnings);
        state.counters["trueError"] = trueError;
        state.SetIterationTime(seconds);
        if (!succeeded) {
            state.SkipWithError("the replay failed");
            return;
        }
    }
    state.counters["constraints"] = ConnectedStripSketch::constraintCount(squares);
    if (perCommand) {
        double seconds = 0;
        bool succeeded = false;
        std::size_t warnings = 0;
        double trueError = 0;
        const auto deferred = replay(squares, false, &seconds, &succeeded, &warnings, &trueError);
        double largest = deferred.size() == values.size() && succeeded ? 0 : INFINITY;
        for (std::size_t i = 0; i < std::min(values.size(), deferred.size()); ++i) {
            largest = std::max(largest, std::abs(values[i] - deferred[i]));
        }
        state.counters["maxDifference"] = largest;
    }
}

}  // namespace

BENCHMARK(BM_Replay)
    ->Name("replay")
    ->ArgNames({"constraints", "perCommand"})
    ->Args({250, 0})
    ->Args({1000, 0})
    ->Args({2000, 0})
    ->Args({250, 1})
    ->Args({1000, 1})
    ->Args({2000, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
