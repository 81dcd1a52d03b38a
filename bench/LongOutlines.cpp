// `brenmoorcad render` of long outlines, as a user traces them from a
// drawing: a closed spline through 5,000 and 20,000 points and a closed
// polygon of 50,000 lines, each extruded at standard quality. Wall time per
// render (report the median of the repetitions; the goal for the 5,000-point
// spline is 2 s) and the child's peak resident memory. With
// BRENMOOR_OLD_EXECUTABLE naming another build's brenmoorcad, it renders the
// same scripts in the same run ("old/...").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "ChildRun.hpp"

namespace {

namespace fs = std::filesystem;

using benchsupport::ChildRun;
using benchsupport::runProgram;

// A wavy ring of radius 40 ± 3 through `count` points, drawn as one closed
// spline or as a closed polygon of lines, extruded 5.
fs::path outlineScript(const std::string& name, int count, bool spline) {
    const fs::path path = fs::temp_directory_path() / ("bench-outline-" + name + ".py");
    std::ofstream script(path);
    script << "# brenmoorcad-format: 1\nimport math\nfrom brenmoorcad import *\ncad = ZurizireVEZ()\n\n"
           << "cad.with_sketch(\"xy\")\n"
           << "n = " << count << "\n"
           << "def at(k):\n"
           << "    angle = 2 * math.pi * k / n\n"
           << "    radius = 40 + 3 * math.sin(7 * angle)\n"
           << "    return radius * math.cos(angle), radius * math.sin(angle)\n"
           << "points = [cad.point2d(*at(k)) for k in range(n)]\n";
    if (spline) {
        script << "outline = cad.spline2d(points, closed=True)\n"
               << "part = cad.extrude(\"xy\", region(loop=[outline]), 5)\n";
    } else {
        script << "sides = [cad.line2d(points[k], points[(k + 1) % n]) for k in range(n)]\n"
               << "part = cad.extrude(\"xy\", region(loop=sides), 5)\n";
    }
    return path;
}

void renderScript(benchmark::State& state, const std::string& executable, const std::string& name,
                  const fs::path& script) {
    const fs::path output = fs::temp_directory_path() / ("bench-outline-" + name + ".3mf");
    long peakKB = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const ChildRun run = runProgram({executable, "render", script.string(), "-o", output.string()});
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!run.succeeded()) {
            state.SkipWithError("the render failed");
            break;
        }
        peakKB = std::max(peakKB, run.maxResidentKB);
    }
    state.counters["childPeakMB"] = static_cast<double>(peakKB) / 1024.0;
    fs::remove(output);
}

void registerRenders() {
    const std::vector<std::pair<std::string, fs::path>> scripts = {
        {"spline_5000", outlineScript("spline_5000", 5000, true)},
        {"spline_20000", outlineScript("spline_20000", 20000, true)},
        {"lines_50000", outlineScript("lines_50000", 50000, false)},
    };
    std::vector<std::pair<std::string, std::string>> programs = {{"render", BRENMOOR_EXECUTABLE}};
    if (const char* old = std::getenv("BRENMOOR_OLD_EXECUTABLE"); old && *old) programs.emplace_back("old", old);
    for (const auto& [name, script] : scripts) {
        for (const auto& [label, executable] : programs) {
            benchmark::RegisterBenchmark(
                (label + "/" + name).c_str(),
                [executable, name, script](benchmark::State& state) { renderScript(state, executable, name, script); })
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1)
                ->Repetitions(3);
        }
    }
}

const bool registered = (registerRenders(), true);

}  // namespace
