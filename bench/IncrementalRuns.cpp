// Re-runs after a dimension edit, as the full replay and as the incremental
// path do them, side by side in one run. The script is command text, made
// once by Python beforehand: Python's start costs both paths alike. The time
// reported is the execution step (from the logged plan to "Script executed
// successfully."); whole runs, meshing included, are the counter whole_ms.
//
// BM_WindowRoad*: the window's road, from the edited Python script handed to
// the run to the completion that publishes the meshed model (Python's
// process, parsing, execution and meshing), full run against the run on the
// live model; with warm:1 a Python waits for each run with the module
// imported, as in the window, and each edit comes once it is ready (a person
// takes longer between edits than it takes to start).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "Commands/CADScriptExecutor.hpp"
#include "Commands/PythonTranslationStep.hpp"
#include "ConnectedStripSketch.hpp"
#include "Design/Design.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "ScriptRunLoop.hpp"
#include "Sketch/SketchModel.hpp"
#include "Utilities/AppLogger.hpp"
#include "WarmPythonReady.hpp"

using namespace brenmoor;

namespace {

using IncrementalBenchClock = std::chrono::steady_clock;

std::string replacedOnce(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    if (at == std::string::npos) return {};
    return text.replace(at, from.size(), to);
}

// The command text Python prints for a script; empty when Python fails.
std::string commandTextOf(const std::string& script) {
    const auto folder = std::filesystem::temp_directory_path() / "brenmoor-incremental-bench";
    std::filesystem::create_directories(folder);
    const auto path = folder / "script.py";
    std::ofstream(path) << script;
    const std::string command =
        "PYTHONPATH='" + std::string(BRENMOOR_SOURCE_DIR) + "/python' python3 '" + path.string() + "'";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[65536];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
        if (pclose(pipe) != 0) output.clear();
    }
    std::filesystem::remove_all(folder);
    return output;
}

std::string plateScript() {
    std::ifstream file(std::string(BRENMOOR_SOURCE_DIR) + "/examples/plate_with_holes.py");
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Every timed run is one edit to a value never used before, so that no body
// it rebuilds comes from the mesh cache. `textFor(k)` is the script with the
// k-th value.
void timeEdits(benchmark::State& state, const std::function<std::string(int)>& textFor, bool incremental) {
    if (textFor(0).empty()) {
        state.SkipWithError("the script could not be made");
        return;
    }
    IncrementalBenchClock::time_point planned, executed;
    AppLogSettings::setOverride(AppLogLevel::info);
    AppLogger::setSink([&](AppLogLevel, AppLogCategory, const std::string& message, auto) {
        if (message.starts_with("Execution plan: ")) planned = IncrementalBenchClock::now();
        if (message == "Script executed successfully.") executed = IncrementalBenchClock::now();
    });
    const auto design = Design::create();
    const auto coordinator = BodyMeshGenerationCoordinator::create("bench meshing");
    const auto model = SketchModel::create(design, nullptr, coordinator);
    const auto executor = CADScriptExecutor::create(design, model, coordinator);
    executor->setIncrementalExecutionEnabled(incremental);
    bool ok = runSucceeds(*executor, textFor(0));
    int k = 1;
    double wholeSeconds = 0;
    for (auto _ : state) {
        const std::string text = textFor(k++);
        const auto start = IncrementalBenchClock::now();
        ok = runSucceeds(*executor, text) && ok;
        wholeSeconds += std::chrono::duration<double>(IncrementalBenchClock::now() - start).count();
        state.SetIterationTime(std::chrono::duration<double>(executed - planned).count());
    }
    if (!ok || (executor->lastRunUsedIncremental() || executor->lastRunUsedIncrementalSolve()) != incremental)
        state.SkipWithError("a run failed or took the other path");
    state.counters["whole_ms"] = 1000 * wholeSeconds / static_cast<double>(state.iterations());
    AppLogger::setSink(nullptr);
    AppLogSettings::setOverride(std::nullopt);
}

// The plate example's command text with one literal of the script made a
// marker, then given the k-th value.
std::function<std::string(int)> plateEdits(const std::string& literal, const std::string& value, double first) {
    const std::string marker = "7.0123456789";
    const std::string marked = commandTextOf(
        replacedOnce(plateScript(), literal, replacedOnce(literal, " " + value + ",", " " + marker + ",")));
    return [marked, marker, first](int k) {
        return marked.empty() ? std::string() : replacedOnce(marked, marker, std::to_string(first + 0.01 * k));
    };
}

void BM_PlateBlockHeight(benchmark::State& state) {
    static const auto edits = plateEdits("region(loop=[block_ab, block_bc, block_cd, block_da]), 3,", "3", 3);
    timeEdits(state, edits, state.range(0) != 0);
}

void BM_PlateThickness(benchmark::State& state) {
    static const auto edits = plateEdits("holes=plate_holes), 5,", "5", 5);
    timeEdits(state, edits, state.range(0) != 0);
}

void BM_DrivenSketchWidth(benchmark::State& state) {
    timeEdits(
        state, [](int k) { return ConnectedStripSketch::commandText(500, std::to_string(10 + 0.01 * k)); },
        state.range(0) != 0);
}

// A strip of `cells` rectangles from the origin as a Python script, every
// width a number of its own (the first one `firstWidth`): fully constrained.
std::string literalStripScript(int cells, double firstWidth) {
    auto n = [](int i) { return std::to_string(i); };
    auto bottom = [&](int i) { return i == 0 ? std::string("ref(\"origin_xy\")") : "b" + n(i); };
    std::string text = "from brenmoorcad import *\ncad = ZurizireVEZ()\ncad.with_sketch(\"xy\")\n";
    for (int i = 1; i <= cells; ++i) text += "b" + n(i) + " = cad.point2d(" + n(10 * i) + ", 0)\n";
    for (int i = 0; i <= cells; ++i) text += "t" + n(i) + " = cad.point2d(" + n(10 * i) + ", 6)\n";
    for (int i = 0; i < cells; ++i) {
        text += "s" + n(i) + " = cad.line2d(" + bottom(i) + ", " + bottom(i + 1) + ")\n";
        text += "u" + n(i) + " = cad.line2d(t" + n(i) + ", t" + n(i + 1) + ")\n";
    }
    for (int i = 0; i <= cells; ++i) text += "v" + n(i) + " = cad.line2d(" + bottom(i) + ", t" + n(i) + ")\n";
    for (int i = 0; i < cells; ++i) {
        text += "cad.horizontal(s" + n(i) + ")\ncad.horizontal(u" + n(i) + ")\n";
        text += "cad.length(s" + n(i) + ", " + (i == 0 ? std::to_string(firstWidth) : std::string("10")) + ")\n";
    }
    for (int i = 0; i <= cells; ++i) text += "cad.vertical(v" + n(i) + ")\n";
    return text + "cad.length(v0, 6)\nbar = cad.extrude(\"xy\", region(loop=[s0, v1, rev(u0), rev(v0)]), 4)\n";
}

// Each timed run is the script with the k-th value, handed to the run as
// the window hands it: through Python, to the meshed model.
void timeWindowRoad(benchmark::State& state, const std::function<std::string(int)>& scriptFor) {
    const bool incremental = state.range(0) != 0;
    const bool warm = state.range(1) != 0;
    const auto design = Design::create();
    const auto coordinator = BodyMeshGenerationCoordinator::create("bench meshing");
    const auto model = SketchModel::create(design, nullptr, coordinator);
    const auto executor = CADScriptExecutor::create(design, model, coordinator, nullptr, [] {
        return std::optional<std::filesystem::path>(std::filesystem::path(BRENMOOR_SOURCE_DIR) / "python");
    });
    executor->setIncrementalExecutionEnabled(incremental);
    executor->setKeepsPythonWarm(warm);
    bool ok = runSucceeds(*executor, scriptFor(0), true, true);
    int k = 1;
    for (auto _ : state) {
        const std::string script = scriptFor(k++);
        if (warm) {
            const auto waiting = executor->pythonTranslationStep().warmInterpreter();
            ok = waiting && waitUntilWarmPythonIsReady(*waiting) && ok;
        }
        const auto start = IncrementalBenchClock::now();
        // Up to the completion: what the main queue does after it (the next
        // run's Python started) is no part of this run.
        IncrementalBenchClock::time_point completed;
        const auto end =
            runToEnd(*executor, script, true, true, [&completed] { completed = IncrementalBenchClock::now(); });
        ok = end && end->succeeded && ok;
        state.SetIterationTime(std::chrono::duration<double>(completed - start).count());
    }
    if (!ok || (executor->lastRunUsedIncremental() || executor->lastRunUsedIncrementalSolve()) != incremental)
        state.SkipWithError("a run failed or took the other path");
}

std::function<std::string(int)> plateScriptEdits(const std::string& literal, const std::string& value, double first) {
    return [literal, value, first](int k) {
        return replacedOnce(plateScript(), literal,
                            replacedOnce(literal, " " + value + ",", " " + std::to_string(first + 0.01 * k) + ","));
    };
}

void BM_WindowRoadPlateBlockHeight(benchmark::State& state) {
    timeWindowRoad(state, plateScriptEdits("region(loop=[block_ab, block_bc, block_cd, block_da]), 3,", "3", 3));
}

void BM_WindowRoadPlateThickness(benchmark::State& state) {
    timeWindowRoad(state, plateScriptEdits("holes=plate_holes), 5,", "5", 5));
}

void BM_WindowRoadRectanglesLiteral(benchmark::State& state) {
    timeWindowRoad(state, [](int k) { return literalStripScript(250, 10 + 0.01 * k); });
}

// Argument 0: full replay; 1: incremental. Medians over repetitions.
void incrementalRunArgs(benchmark::internal::Benchmark* bench) {
    bench->ArgName("incremental")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    bench->Repetitions(5)->ReportAggregatesOnly(true);
}

// The same, each with the Python of every run started cold and kept warm.
void windowRoadArgs(benchmark::internal::Benchmark* bench) {
    bench->ArgNames({"incremental", "warm"})->ArgsProduct({{0, 1}, {0, 1}})->UseManualTime();
    bench->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
}

}  // namespace

BENCHMARK(BM_PlateBlockHeight)->Apply(incrementalRunArgs)->Iterations(6);
BENCHMARK(BM_PlateThickness)->Apply(incrementalRunArgs)->Iterations(6);
// A full replay of the strip takes seconds.
BENCHMARK(BM_DrivenSketchWidth)->Apply(incrementalRunArgs)->Iterations(2);
BENCHMARK(BM_WindowRoadPlateBlockHeight)->Apply(windowRoadArgs)->Iterations(3);
BENCHMARK(BM_WindowRoadPlateThickness)->Apply(windowRoadArgs)->Iterations(3);
BENCHMARK(BM_WindowRoadRectanglesLiteral)->Apply(windowRoadArgs)->Iterations(2);
