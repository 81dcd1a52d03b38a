// `brenmoorcad render` of an example at standard quality without the Python
// child it waits for, whose start-up is most of a small render's wall time:
// the render's own work (the model, the commands, the meshes, the checks and
// the 3MF file written). The script's "BMCAD1 " records are taken once,
// before the timing, from the example run with the program's Python
// modules; each iteration is a process forked from this one, which renders
// them into a fresh model through the command line's own runner, as `render`
// does, and ends: every cache a render fills (distance grids, tables made on
// first use, the worker threads) starts empty, as in a render of its own.
// Reported: wall time per render and the child's processor time (user and
// system), `cpuMs`. Build the same file against another tree to set a build
// before a change beside it (the runner's interface is older than this
// benchmark).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "Commands/CADScriptExecutor.hpp"
#include "Commands/PythonRunner.hpp"
#include "Document/DocumentSession.hpp"
#include "HeadlessRunner.hpp"
#include "Platform/ProcessTuning.hpp"
#include "Utilities/MainQueue.hpp"

using namespace brenmoor;

namespace {

namespace fs = std::filesystem;

fs::path example(const std::string& name) { return fs::path(BRENMOOR_SOURCE_DIR) / "examples" / (name + ".py"); }

// What the script prints on standard output, its "BMCAD1 " records, run as
// a render runs it.
std::optional<std::string> recordsOf(const fs::path& script) {
    std::ifstream file(script);
    const std::string source{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (!file && !file.eof()) return std::nullopt;
    try {
        return PythonRunner::run({.script = source,
                                  .modulePath = fs::path(BRENMOOR_SOURCE_DIR) / "python",
                                  .workingDirectory = script.parent_path(),
                                  .scriptPath = script.string()});
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The script run of a render, with the records in Python's place.
ScriptRunOutcome replayed(HeadlessRenderModel& model, const std::string& records) {
    const std::shared_ptr<CADScriptExecutor>& executor = model.session->scriptExecutor();
    executor->setMeshesExportedBodiesOnly(true);
    std::optional<ScriptRunEnd> end;
    executor->execute(records, true, false, [&end](const ScriptRunEnd& runEnd) { end = runEnd; });
    while (!MainQueue::runUntil([&end] { return end.has_value(); }, std::chrono::milliseconds(1000))) {
    }
    ScriptRunOutcome outcome;
    outcome.succeeded = end->succeeded;
    outcome.lastError = executor->lastError();
    return outcome;
}

// One render in a child process: its exit code, wall time and processor time.
struct ChildRender {
    int code = -1;
    double wallSeconds = 0;
    double cpuSeconds = 0;
};

ChildRender renderInChild(const fs::path& script, const fs::path& output,
                          const HeadlessRunnerEnvironment& environment) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        MainQueue::markCurrentThreadAsMain();
        ProcessTuning::startRender();
        std::_Exit(HeadlessRunner::run(script, output, MeshQuality::standard, environment));
    }
    ChildRender render;
    int status = 0;
    rusage usage{};
    if (child > 0 && ::wait4(child, &status, 0, &usage) == child && WIFEXITED(status)) {
        render.code = WEXITSTATUS(status);
    }
    render.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * t.tv_usec; };
    render.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    return render;
}

void renderRecorded(benchmark::State& state, const std::string& name) {
    const fs::path script = example(name);
    const std::optional<std::string> records = recordsOf(script);
    if (!records) {
        state.SkipWithError("the script's records could not be read");
        for (auto _ : state) {
        }
        return;
    }
    HeadlessRunnerEnvironment environment;
    environment.standardOutput = [](std::string_view) {};
    environment.standardError = [](std::string_view) {};
    environment.scriptRun = [&records](
                                HeadlessRenderModel& model, const std::string&) { return replayed(model, *records); };
    const fs::path output = fs::temp_directory_path() / ("bench-recorded-" + name + ".3mf");
    double cpuSeconds = 0;
    for (auto _ : state) {
        const ChildRender render = renderInChild(script, output, environment);
        if (render.code != 0) {
            state.SkipWithError("the render failed");
            break;
        }
        state.SetIterationTime(render.wallSeconds);
        cpuSeconds += render.cpuSeconds;
    }
    state.counters["cpuMs"] = benchmark::Counter(1000 * cpuSeconds, benchmark::Counter::kAvgIterations);
    fs::remove(output);
}

void registerRenders() {
    for (const std::string name : {"plate_with_holes", "smooth_union", "revolved_ring"}) {
        benchmark::RegisterBenchmark(
            ("recorded/" + name).c_str(), [name](benchmark::State& state) { renderRecorded(state, name); })
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
    }
}

const bool registered = (registerRenders(), true);

}  // namespace
