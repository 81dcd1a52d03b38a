// A design script of 10,000 records (and, for the fixed costs, one of none) through the Python runner, against the
// same script run by python3 with its output sent to /dev/null. The runner's
// own share (private folder, script file, process group, three threads, the
// pipes, the decoding) should stay under 5 % + 5 ms of the Python process.
// The third case runs plain python3 in the runner's environment: its private
// bytecode prefix stays empty (no bytecode is written), so Python compiles
// every module it imports, the standard library's included.
//
// pythonSide/rectangles:N and pythonSide/plate: the Python process alone for
// the separate-rectangles sketch (14 calls a rectangle) and the plate example,
// through the runner as every run goes, medians of 5; kept:0 compiles the
// long script anew each run, kept:1 finds its pieces kept from the last. child_cpu_ms is the
// process's CPU time; us_per_call is that time less an import-only script's,
// per record written. compile_us_per_call is the part of it spent compiling
// the script as the bootstrap does (in pieces when it is long): a process
// that only compiles it so, less one that only reads it, per record.
//
// pythonSideWarm/…: the same scripts given to a Python kept ready (started
// and the module imported ahead, as the window does), wall time from the
// hand-over to the output; us_per_call is that time less an empty script's,
// per record. Each run finds the pieces its previous run kept, as the
// window's re-runs of a document do.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "Commands/PythonRun.hpp"
#include "Commands/PythonRunner.hpp"
#include "Commands/WarmPythonInterpreter.hpp"
#include "Platform/PrivateFolder.hpp"
#include "Platform/Subprocess.hpp"
#include "RectangleSketch.hpp"
#include "WarmPythonReady.hpp"

using namespace brenmoor;
namespace fs = std::filesystem;

namespace {

const fs::path& modules() {
    static const fs::path folder = fs::path(BRENMOOR_SOURCE_DIR) / "python";
    return folder;
}

// Squares of four points and four lines, one call per line, as a recorded
// script is written: one record per call.
std::string designScript(int records) {
    std::string out = "from brenmoorcad import *\ncad = ZurizireVEZ()\ncad.with_sketch(\"xy\")\n";
    for (int square = 0; 8 * square + 1 < records; ++square) {
        const std::string s = std::to_string(square);
        const std::string x = std::to_string(square % 100 * 12);
        const std::string y = std::to_string(square / 100 * 12);
        const char* corners[4][2] = {{"0", "0"}, {"10", "0"}, {"10", "10"}, {"0", "10"}};
        for (int k = 0; k < 4; ++k) {
            out += "p" + s + "_" + std::to_string(k) + " = cad.point2d(" + x + " + " + corners[k][0] + ", " + y +
                   " + " + corners[k][1] + ")\n";
        }
        for (int k = 0; k < 4; ++k) {
            out += "l" + s + "_" + std::to_string(k) + " = cad.line2d(p" + s + "_" + std::to_string(k) + ", p" + s +
                   "_" + std::to_string((k + 1) % 4) + ")\n";
        }
    }
    return out;
}

// CPU seconds of every child reaped so far: on a busy machine the wall
// time of a child varies far more than the work it does.
double childrenCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void reportChildrenCpu(benchmark::State& state, double before) {
    state.counters["child_cpu_ms"] =
        benchmark::Counter((childrenCpuSeconds() - before) * 1e3 / static_cast<double>(state.iterations()));
}

std::map<std::string, std::string> inheritedEnvironment() {
    std::map<std::string, std::string> out;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        if (equals != std::string::npos) out[text.substr(0, equals)] = text.substr(equals + 1);
    }
    return out;
}

void runThroughRunner(benchmark::State& state) {
    PrivateTemporaryFolder work(fs::temp_directory_path(), "bench-work-");
    const auto script = designScript(static_cast<int>(state.range(0)));
    std::size_t bytes = 0;
    const double cpu = childrenCpuSeconds();
    for (auto _ : state) {
        bytes = PythonRunner::run({.script = script, .modulePath = modules(), .workingDirectory = work.path()}).size();
    }
    state.counters["output_MB"] = static_cast<double>(bytes) / 1e6;
    reportChildrenCpu(state, cpu);
}
BENCHMARK(runThroughRunner)->Arg(10000)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// python3 script.py > /dev/null, with or without the runner's environment.
void runPlainPython(benchmark::State& state, bool runnerEnvironment) {
    PrivateTemporaryFolder work(fs::temp_directory_path(), "bench-work-");
    const auto script = work.createFile("script.py", designScript(static_cast<int>(state.range(0))));
    auto environment = inheritedEnvironment();
    environment["PYTHONPATH"] = modules().string();
    environment["PYTHONDONTWRITEBYTECODE"] = "1";
    if (runnerEnvironment) {
        const auto prefix = PythonRunner::bytecodeCacheFolder();
        PrivateCacheFolder::prepare(prefix);
        environment = PythonRunner::subprocessEnvironment(modules(), work.path(), prefix);
    }
    const auto python = PythonRunner::findPython3();
    if (!python) {
        state.SkipWithError("python3 is not installed");
        return;
    }
    const double cpu = childrenCpuSeconds();
    for (auto _ : state) {
        Subprocess child({.executable = *python,
                          .arguments = {script.string()},
                          .workingDirectory = work.path(),
                          .environment = environment,
                          .standardOutput = Subprocess::Output::discard,
                          .standardError = Subprocess::Output::discard});
        if (!child.wait().succeeded()) state.SkipWithError("python3 failed");
    }
    reportChildrenCpu(state, cpu);
}
BENCHMARK_CAPTURE(runPlainPython, toDevNull, false)
    ->Arg(10000)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3);
BENCHMARK_CAPTURE(runPlainPython, inRunnerEnvironment, true)
    ->Arg(10000)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3);

// Forgets the compiled pieces of long scripts kept from earlier runs.
void forgetKeptPieces() {
    std::error_code error;
    for (fs::directory_iterator entry(PythonRunner::bytecodeCacheFolder(), error), end; !error && entry != end;
         entry.increment(error)) {
        if (entry->path().filename().string().starts_with("pieces-")) fs::remove_all(entry->path(), error);
    }
}

// CPU milliseconds of one run of `script` through the runner, and what it
// printed; without kept pieces unless `kept`.
std::pair<double, std::string> pythonProcessRun(const std::string& script, const fs::path& folder, bool kept) {
    if (!kept) forgetKeptPieces();
    const double before = childrenCpuSeconds();
    auto output = PythonRunner::run({.script = script, .modulePath = modules(), .workingDirectory = folder});
    return {(childrenCpuSeconds() - before) * 1e3, std::move(output)};
}

// Least CPU milliseconds of three runs of `script`.
double leastCpuMs(const std::string& script, const fs::path& folder, bool kept) {
    double least = 1e9;
    for (int k = 0; k < 3; ++k) least = std::min(least, pythonProcessRun(script, folder, kept).first);
    return least;
}

// With `kept`, a long script's compiled pieces come from an earlier run of
// it, as for a script run again after an edit elsewhere; without, every
// run compiles them.
void pythonSide(benchmark::State& state, const std::string& script, bool kept) {
    PrivateTemporaryFolder work(fs::temp_directory_path(), "bench-work-");
    // The fixed cost: starting Python and importing the module.
    const double importMs = leastCpuMs("from brenmoorcad import *\ncad = ZurizireVEZ()\n", work.path(), kept);
    // The folder's path holds no quote or backslash: it is ours.
    const auto design = work.createFile("design.py", script);
    const std::string read =
        "from brenmoorcad._launch import compiled\nsource = open('" + design.string() + "', 'rb').read()\n";
    const double compileMs =
        leastCpuMs(read + "compiled(source, 'design.py')\n", work.path(), kept) - leastCpuMs(read, work.path(), kept);
    double totalMs = 0;
    std::size_t records = 0;
    for (auto _ : state) {
        auto [ms, output] = pythonProcessRun(script, work.path(), kept);
        totalMs += ms;
        records = static_cast<std::size_t>(std::count(output.begin(), output.end(), '\n'));
    }
    const double perRun = totalMs / static_cast<double>(state.iterations());
    state.counters["child_cpu_ms"] = perRun;
    state.counters["import_ms"] = importMs;
    state.counters["calls"] = static_cast<double>(records);
    state.counters["us_per_call"] = records == 0 ? 0.0 : (perRun - importMs) * 1e3 / static_cast<double>(records);
    state.counters["compile_us_per_call"] = records == 0 ? 0.0 : compileMs * 1e3 / static_cast<double>(records);
}

void pythonSideRectangles(benchmark::State& state) {
    pythonSide(state, RectangleSketch::pythonScript(static_cast<int>(state.range(0))), state.range(1) != 0);
}
BENCHMARK(pythonSideRectangles)
    ->Name("pythonSide/rectangles")
    ->ArgNames({"", "kept"})
    ->ArgsProduct({{250, 2000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void pythonSidePlate(benchmark::State& state) {
    std::ifstream in(fs::path(BRENMOOR_SOURCE_DIR) / "examples" / "plate_with_holes.py");
    const std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    pythonSide(state, script, true);
}
BENCHMARK(pythonSidePlate)
    ->Name("pythonSide/plate")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Wall milliseconds from handing `script` to a ready Python to its output,
// and what it printed; none when no Python could be kept ready.
std::optional<std::pair<double, std::string>> warmRun(const std::string& script, const fs::path& folder) {
    WarmPythonInterpreter warm;
    warm.setEnabled(true);
    PythonRunRequest request{.script = script, .modulePath = modules(), .workingDirectory = folder};
    warm.prepare(request);
    if (!warm.waiting() || !waitUntilWarmPythonIsReady(*warm.waiting())) return std::nullopt;
    const auto start = std::chrono::steady_clock::now();
    const auto run = warm.take(request);
    if (!run) return std::nullopt;
    auto output = run->takeResult();
    return std::pair{
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(), std::move(output)};
}

void pythonSideWarm(benchmark::State& state, const std::string& script) {
    PrivateTemporaryFolder work(fs::temp_directory_path(), "bench-work-");
    double fixedMs = 1e9;
    for (int k = 0; k < 3; ++k) {
        if (const auto empty = warmRun("from brenmoorcad import *\ncad = ZurizireVEZ()\n", work.path())) {
            fixedMs = std::min(fixedMs, empty->first);
        }
    }
    double totalMs = 0;
    std::size_t records = 0;
    for (auto _ : state) {
        const auto run = warmRun(script, work.path());
        if (!run) {
            state.SkipWithError("no Python could be kept ready");
            return;
        }
        totalMs += run->first;
        state.SetIterationTime(run->first / 1e3);
        records = static_cast<std::size_t>(std::count(run->second.begin(), run->second.end(), '\n'));
    }
    const double perRun = totalMs / static_cast<double>(state.iterations());
    state.counters["fixed_ms"] = fixedMs;
    state.counters["calls"] = static_cast<double>(records);
    state.counters["us_per_call"] = records == 0 ? 0.0 : (perRun - fixedMs) * 1e3 / static_cast<double>(records);
}

void pythonSideWarmRectangles(benchmark::State& state) {
    pythonSideWarm(state, RectangleSketch::pythonScript(static_cast<int>(state.range(0))));
}
BENCHMARK(pythonSideWarmRectangles)
    ->Name("pythonSideWarm/rectangles")
    ->Arg(250)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void pythonSideWarmPlate(benchmark::State& state) {
    std::ifstream in(fs::path(BRENMOOR_SOURCE_DIR) / "examples" / "plate_with_holes.py");
    pythonSideWarm(state, std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}
BENCHMARK(pythonSideWarmPlate)
    ->Name("pythonSideWarm/plate")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
