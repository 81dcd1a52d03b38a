// Replaying a sketch of many separate rectangles, each drawn askew and then
// held horizontal and vertical at 20 × 12 mm by six constraints, then one of
// them extruded: 250, 1,000 and 2,000 rectangles (1,500, 6,000 and 12,000
// constraints). Each constraint command solves only the rectangle it touches,
// so the render grows linearly.
//
// render/N: `brenmoorcad render` of the script, as a user runs it (wall
// time; pin it to one core with taskset). Where BRENMOOR_OLD_EXECUTABLE
// names another build of the program, old/250 renders the same script with it
// in the same run, for comparison (its 1,000 and 2,000 cases take minutes).
// replay/N/whole:W: the script's commands replayed in process, W = 1 with
// every solve taking the whole design; counter maxDifference is the largest
// difference of any design variable between the two ways, 250 rectangles.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ChildRun.hpp"
#include "Commands/CADCommandExecutor.hpp"
#include "Design/Design.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "RectangleSketch.hpp"
#include "Sketch/SketchModel.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/MainQueue.hpp"

using namespace brenmoor;

namespace {

namespace fs = std::filesystem;

fs::path scriptFor(int count) {
    const fs::path path = fs::temp_directory_path() / ("bench-rectangles-" + std::to_string(count) + ".py");
    std::ofstream(path) << RectangleSketch::pythonScript(count);
    return path;
}

void render(benchmark::State& state, const std::string& program) {
    const int count = static_cast<int>(state.range(0));
    const fs::path script = scriptFor(count);
    const fs::path output = fs::temp_directory_path() / ("bench-rectangles-" + std::to_string(count) + ".3mf");
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const bool ok =
            benchsupport::runProgram({program, "render", script.string(), "-o", output.string()}).succeeded();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!ok) {
            state.SkipWithError("the render failed");
            break;
        }
    }
    state.counters["constraints"] = 6.0 * count;
    fs::remove(script);
    fs::remove(output);
}

void BM_Render(benchmark::State& state) { render(state, BRENMOOR_EXECUTABLE); }

void BM_RenderOldProgram(benchmark::State& state) {
    // The first of the programs listed (separated by ':').
    const char* listed = std::getenv("BRENMOOR_OLD_EXECUTABLE");
    const std::string all = listed ? listed : "";
    const std::string program = all.substr(0, all.find(':'));
    if (program.empty() || ::access(program.c_str(), X_OK) != 0) {
        state.SkipWithError("BRENMOOR_OLD_EXECUTABLE names no program");
        for (auto _ : state) {
        }
        return;
    }
    render(state, program);
}

// Every design variable after replaying the rectangles' commands.
std::vector<double> replay(int count, bool wholeDesign, double* seconds) {
    AppLogger::setSink(nullptr);
    MainQueue::markCurrentThreadAsMain();
    std::vector<CADCommand> commands{CADCommand::WithSketch{"xy"}};
    for (int r = 0; r < count; ++r) RectangleSketch::appendCommands(commands, r, 50);
    auto design = Design::create();
    design->solveChangedGroupsOnly = !wholeDesign;
    auto model = SketchModel::create(design, nullptr, BodyMeshGenerationCoordinator::create("bench meshing", 1));
    model->replay().setScriptExecutionMode(true);
    CADCommandExecutor executor(design, model);
    const auto start = std::chrono::steady_clock::now();
    for (const auto& command : commands) executor.execute(command);
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::vector<double> values;
    std::lock_guard lock(design->stateLock());
    for (auto ref : design->variables().vars().keys()) values.push_back(design->variables().vars().valueOrZero(ref));
    return values;
}

void BM_Replay(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const bool wholeDesign = state.range(1) != 0;
    std::vector<double> values;
    for (auto _ : state) {
        double seconds = 0;
        values = replay(count, wholeDesign, &seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["constraints"] = 6.0 * count;
    if (wholeDesign) {
        double seconds = 0;
        const auto grouped = replay(count, false, &seconds);
        double largest = grouped.size() == values.size() ? 0 : INFINITY;
        for (std::size_t i = 0; i < std::min(values.size(), grouped.size()); ++i) {
            largest = std::max(largest, std::abs(values[i] - grouped[i]));
        }
        state.counters["maxDifference"] = largest;
    }
}

}  // namespace

BENCHMARK(BM_Render)->Name("render")->Arg(250)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RenderOldProgram)->Name("old")->Arg(250)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Render)->Name("render")->Arg(1000)->Arg(2000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Replay)
    ->Name("replay")
    ->ArgNames({"rectangles", "whole"})
    ->Args({250, 0})
    ->Args({2000, 0})
    ->Args({250, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
