// `brenmoorcad render` of two examples at standard quality, the executable
// run as a user runs it: wall time per render (report the median of the five
// repetitions) and the child's peak resident memory. bench/hidden_shell.py
// exports a cube beside a hidden shell and renders beside the cube alone.
// With BRENMOOR_OLD_EXECUTABLE naming another build's brenmoorcad (or
// several, separated by ':'), those programs render the same scripts in the
// same run ("old/...", "old2/..."); --benchmark_enable_random_interleaving
// alternates their repetitions. BRENMOOR_BASELINE_EXECUTABLE names one
// more ("baseline/..."), such as a build of this program without the window
// (static, no module to load) to set the window's cost beside. "startup"
// times `render --help`: the program's start alone. Peers measured on the
// development machine for the same models: OpenSCAD 2021.01 takes 31.2 s and
// 203 MB for the plate, 0.05 s for the ring. Where openscad is installed
// (Debian's package), it renders the same models (bench/peers/*.scad) to 3MF
// in the same run, so that both are timed on one machine side by side.
// "long_spline" extrudes a closed spline through 5,000 points, an outline
// traced from a drawing, and "huge_spline" one through 100,000 (the sketch
// phase is linear in the points: twenty times the points, not four hundred
// times the time); "long_polygon" the same ring as 50,000 lines.
// "blended_star" (bench/blended_star.py) joins a 400-point star to a plate
// with a smooth union: a blend with an operand read through a distance grid,
// most of the plate beyond that grid.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ChildRun.hpp"

namespace {

namespace fs = std::filesystem;

using benchsupport::ChildRun;
using benchsupport::runProgram;

// Times one child per iteration: wall time, and the largest peak resident
// memory of the repetition's children.
void timeChild(benchmark::State& state, const std::vector<std::string>& arguments) {
    long peakKB = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ChildRun run = runProgram(arguments);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!run.succeeded()) {
            state.SkipWithError("the render failed");
            break;
        }
        peakKB = std::max(peakKB, run.maxResidentKB);
    }
    state.counters["childPeakMB"] = static_cast<double>(peakKB) / 1024.0;
}

fs::path outputFor(const std::string& name) { return fs::temp_directory_path() / ("bench-render-" + name + ".3mf"); }

void renderScript(benchmark::State& state, const std::string& executable, const std::string& name,
                  const fs::path& script) {
    const fs::path output = outputFor(name);
    timeChild(state, {executable, "render", script.string(), "-o", output.string()});
    fs::remove(output);
}

fs::path example(const std::string& name) { return fs::path(BRENMOOR_SOURCE_DIR) / "examples" / (name + ".py"); }

// The hidden-shell script up to its shell: the cube alone.
fs::path cubeAlone() {
    std::ifstream in(fs::path(BRENMOOR_SOURCE_DIR) / "bench" / "hidden_shell.py");
    std::stringstream text;
    text << in.rdbuf();
    const std::string script = text.str();
    const fs::path path = fs::temp_directory_path() / "bench-render-cube_alone.py";
    std::ofstream(path) << script.substr(0, script.find("grown = "));
    return path;
}

// An outline traced from a drawing: a wavy ring of radius 40 ± 3 through
// `count` points, extruded 5, as one closed spline (goal at 5,000 points:
// 2 s) or as a closed polygon of lines.
fs::path longOutline(const std::string& name, int count, bool spline) {
    const fs::path path = fs::temp_directory_path() / ("bench-render-" + name + ".py");
    std::ofstream script(path);
    script << "# brenmoorcad-format: 1\nimport math\nfrom brenmoorcad import *\ncad = ZurizireVEZ()\n\n"
              "cad.with_sketch(\"xy\")\n"
           << "n = " << count << "\n"
           << "def at(k):\n"
              "    angle = 2 * math.pi * k / n\n"
              "    radius = 40 + 3 * math.sin(7 * angle)\n"
              "    return radius * math.cos(angle), radius * math.sin(angle)\n"
              "points = [cad.point2d(*at(k)) for k in range(n)]\n";
    if (spline) {
        script << "outline = cad.spline2d(points, closed=True)\n"
                  "part = cad.extrude(\"xy\", region(loop=[outline]), 5)\n";
    } else {
        script << "sides = [cad.line2d(points[k], points[(k + 1) % n]) for k in range(n)]\n"
                  "part = cad.extrude(\"xy\", region(loop=sides), 5)\n";
    }
    return path;
}

constexpr const char* openscad = "/usr/bin/openscad";

void renderWithOpenSCAD(benchmark::State& state, const std::string& name, const fs::path& peer) {
    const fs::path output = outputFor(name + "-openscad");
    timeChild(state, {openscad, "-o", output.string(), peer.string()});
    fs::remove(output);
}

void registerRenders() {
    const auto timed = [](benchmark::internal::Benchmark* run) {
        return run->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
    };
    const std::vector<std::pair<std::string, fs::path>> scripts = {
        {"plate_with_holes", example("plate_with_holes")},
        {"revolved_ring", example("revolved_ring")},
        {"hidden_shell", fs::path(BRENMOOR_SOURCE_DIR) / "bench" / "hidden_shell.py"},
        {"cube_alone", cubeAlone()},
        {"long_spline", longOutline("long_spline", 5000, true)},
        {"huge_spline", longOutline("huge_spline", 100000, true)},
        {"long_polygon", longOutline("long_polygon", 50000, false)},
        {"blended_star", fs::path(BRENMOOR_SOURCE_DIR) / "bench" / "blended_star.py"},
    };
    std::vector<std::pair<std::string, std::string>> programs = {{"render", BRENMOOR_EXECUTABLE}};
    if (const char* old = std::getenv("BRENMOOR_OLD_EXECUTABLE")) {
        std::stringstream list(old);
        for (std::string path; std::getline(list, path, ':');) {
            if (path.empty()) continue;
            programs.emplace_back(programs.size() == 1 ? "old" : "old" + std::to_string(programs.size()), path);
        }
    }
    if (const char* baseline = std::getenv("BRENMOOR_BASELINE_EXECUTABLE"); baseline && *baseline) {
        programs.emplace_back("baseline", baseline);
    }
    // A start is short and noisy on a loaded machine: more repetitions.
    for (const auto& [label, executable] : programs) {
        timed(benchmark::RegisterBenchmark((label + "/startup").c_str(), [executable](benchmark::State& state) {
            timeChild(state, {executable, "render", "--help"});
        }))->Repetitions(30);
    }
    for (const auto& [name, script] : scripts) {
        for (const auto& [label, executable] : programs) {
            timed(benchmark::RegisterBenchmark(
                (label + "/" + name).c_str(), [executable, name, script](benchmark::State& state) {
                    renderScript(state, executable, name, script);
                }));
        }
        const fs::path peer = fs::path(BRENMOOR_SOURCE_DIR) / "bench" / "peers" / (name + ".scad");
        if (::access(openscad, X_OK) == 0 && fs::exists(peer)) {
            timed(benchmark::RegisterBenchmark(("openscad/" + name).c_str(), [name, peer](benchmark::State& state) {
                renderWithOpenSCAD(state, name, peer);
            }));
        }
    }
}

const bool registered = (registerRenders(), true);

}  // namespace
