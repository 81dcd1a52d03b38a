// The sketch model's background solve of a 5,000-constraint sketch (the chain
// of 2,500 points and the 41 × 41 grid of the generated sketches), beside the
// synchronous solve of the same sketch in the same run. Run it on one core
// (taskset -c N) so that the solve and the main thread share it, as on a
// small machine. Counters, in milliseconds:
// - syncSolve: the synchronous solve (the baseline) and its mean iteration;
// - requestReturn: optimizeConstraintsAsync until it returns (goal ≤ 1 % of
//   syncSolve), and requestCpu the main thread's processor time in it (the
//   rest, the solving thread or others ran in its place);
//   requestReturnMedian_pct: the median return of all eleven requests (this
//   one and the ten edits'), less at the mercy of one preemption;
// - probeLateMax: the latest a main-queue probe due every 2 ms ran while the
//   solve was in flight (goal ≤ 16); mainStepMax: the longest drain of the
//   main queue meanwhile and mainStepCpu the processor time in it (the rest
//   waited for the design's lock or the processor); applyMax: the longest
//   drain after the solve, the task that applies its result;
// - editLockWaitMax: the longest an edit on the main thread waited for the
//   design's lock mid-solve (goal ≤ 1.5 × meanIteration), and of that wait
//   editLockWaitForProcessor the time the main thread, free to go on, waited
//   for a processor (others' work on a loaded machine, or the solve's);
// - tenEdits: from the last of ten edits 20 ms apart, each followed by a
//   request, until the last request's completion ran (goal ≤ 2 × syncSolve:
//   the edits alone span 180 ms, more than twice the grid's baseline, so the
//   goal counts from the last edit); tenEditsFromFirst from the first edit;
//   finalDrift: how far a synchronous solve then moves any variable (goal
//   ≤ 1e-6: the state applied is the solve of the final design), and
//   finalError_log10: the decimal logarithm of the constraints' total error
//   in the applied state (≤ -6: solved).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ConstraintLists.hpp"
#include "Design/Design.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "Design/OptimizationService.hpp"
#include "GeneratedSketches.hpp"
#include "Sketch/SketchModel.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/MainQueue.hpp"

using namespace brenmoor;
using namespace brenmoor::bench;

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

OptimizationSettings backgroundSettings() {
    OptimizationSettings settings;
    settings.maxIterations = 200;
    settings.convergenceThreshold = 1e-8;
    return settings;
}

void restart(const Sketch& sketch) {
    sketch.design->variables().replaceVariableState(sketch.start, sketch.fixedRefs, sketch.drivingRefs);
}

// What the main loop saw, in milliseconds.
struct MainLoopTimes {
    // The latest a probe ran while the solve was in flight.
    double probeLate = 0;
    // The longest drain of the main queue while the solve was in flight, and
    // the main thread's processor time in it (the rest is waiting, for the
    // design's lock or for the processor).
    double stepMax = 0;
    double stepCpu = 0;
    // The longest drain after the solve: applying its result.
    double applyMax = 0;
};

double mainThreadCpuMilliseconds() {
    timespec time{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_nsec) / 1e6;
}

// How long the calling thread has waited for a processor while it could
// run, in milliseconds (the scheduler's own count).
double processorWaitMilliseconds() {
    std::ifstream file("/proc/thread-self/schedstat");
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // The time on a processor, then the time waiting for one, in nanoseconds.
    const auto gap = text.find(' ');
    unsigned long long waited = 0;
    if (gap != std::string::npos) std::from_chars(text.data() + gap + 1, text.data() + text.size(), waited);
    return static_cast<double>(waited) / 1e6;
}

// What one request cost the main thread.
struct RequestCost {
    double clock = 0;  // milliseconds until it returned
    double cpu = 0;    // the thread's processor time in it
};

template <typename Request>
RequestCost timeRequest(Request request) {
    const auto begin = Clock::now();
    const double cpu = mainThreadCpuMilliseconds();
    request();
    return {millisecondsBetween(begin, Clock::now()), mainThreadCpuMilliseconds() - cpu};
}

// Pumps the main queue as the command line's loop does, with a probe due
// every 2 ms, until done() holds, and times each drain.
template <typename Done, typename InFlight>
MainLoopTimes runMainLoop(Done done, InFlight inFlight) {
    MainLoopTimes times;
    auto due = Clock::now();
    while (!done()) {
        due += std::chrono::milliseconds(2);
        std::this_thread::sleep_until(due);
        const bool measured = inFlight();
        MainQueue::post([&times, due, measured] {
            if (measured) times.probeLate = std::max(times.probeLate, millisecondsBetween(due, Clock::now()));
        });
        const auto begin = Clock::now();
        const double cpu = mainThreadCpuMilliseconds();
        MainQueue::drain();
        const double took = millisecondsBetween(begin, Clock::now());
        if (!measured) {
            times.applyMax = std::max(times.applyMax, took);
        } else if (took > times.stepMax) {
            times.stepMax = took;
            times.stepCpu = mainThreadCpuMilliseconds() - cpu;
        }
    }
    return times;
}

// The driving length of the sketch's first line.
VarRef firstLength(const Sketch& sketch) {
    VarRef first{};
    bool found = false;
    for (VarRef ref : sketch.drivingRefs) {
        if (!found || rawRef(ref) < rawRef(first)) first = ref;
        found = true;
    }
    return first;
}

void backgroundSolve(benchmark::State& state) {
    AppLogger::setSink(nullptr);
    const auto shape = static_cast<Shape>(state.range(0));
    const Sketch sketch = makeSketch(shape, shape == chain ? 2500 : 41);
    auto model = SketchModel::create(sketch.design, nullptr, BodyMeshGenerationCoordinator::create("bench", 1));
    auto service = model->optimizationService();
    const VarRef length = firstLength(sketch);
    const double startLength = sketch.design->variables().variableValue(length).value_or(10);

    double syncSolve = 0, meanIteration = 0, requestReturn = 0, probeLateMax = 0, editLockWaitMax = 0;
    double editLockWaitForProcessor = 0;
    double requestCpu = 0, tenEditsFromFirst = 0, requestReturnMedian = 0;
    double tenEdits = 0, finalDrift = 0, finalError = 0, mainStepMax = 0, mainStepCpu = 0, applyMax = 0;
    for (auto _ : state) {
        // The baseline: the same solve on this thread.
        restart(sketch);
        auto begin = Clock::now();
        auto report = service->optimize(backgroundSettings(), "baseline", false);
        syncSolve = millisecondsBetween(begin, Clock::now());
        meanIteration = syncSolve / std::max(report.iterations, 1);

        // One request: its return, the main queue and edits while it solves.
        restart(sketch);
        bool applied = false;
        begin = Clock::now();
        const auto request =
            timeRequest([&] { model->solving().optimizeConstraintsAsync(true, [&] { applied = true; }); });
        requestCpu = request.cpu;
        requestReturn = request.clock;
        std::vector<double> returns{request.clock};
        int edits = 0;
        auto nextEdit = begin + std::chrono::milliseconds(5);
        const auto times = runMainLoop(
            [&] {
                if (service->isBackgroundSolveInFlight() && Clock::now() >= nextEdit && edits < 20) {
                    // A value edit that leaves the structure alone: the solve goes on.
                    const double processorWait = processorWaitMilliseconds();
                    auto asked = Clock::now();
                    std::lock_guard lock(sketch.design->stateLock());
                    const double waited = millisecondsBetween(asked, Clock::now());
                    if (waited > editLockWaitMax) {
                        editLockWaitMax = waited;
                        editLockWaitForProcessor = processorWaitMilliseconds() - processorWait;
                    }
                    sketch.design->variables().setVariableValue(length, startLength);
                    ++edits;
                    nextEdit = Clock::now() + std::chrono::milliseconds(7);
                }
                return applied;
            },
            [&] { return service->isBackgroundSolveInFlight(); });
        probeLateMax = times.probeLate;
        mainStepMax = times.stepMax;
        mainStepCpu = times.stepCpu;
        applyMax = times.applyMax;

        // Ten edits 20 ms apart, each followed by a request.
        restart(sketch);
        int completed = 0;
        begin = Clock::now();
        int made = 0;
        auto due = begin;
        auto lastEdit = begin;
        runMainLoop(
            [&] {
                if (made < 10 && Clock::now() >= due) {
                    lastEdit = Clock::now();
                    sketch.design->variables().setVariableValue(length, startLength + 0.5 * (made + 1));
                    returns.push_back(timeRequest([&] {
                                          model->solving().optimizeConstraintsAsync(true, [&] { ++completed; });
                                      }).clock);
                    ++made;
                    due += std::chrono::milliseconds(20);
                }
                return completed == 10;
            },
            [] { return false; });
        tenEdits = millisecondsBetween(lastEdit, Clock::now());
        tenEditsFromFirst = millisecondsBetween(begin, Clock::now());
        std::nth_element(returns.begin(), returns.begin() + returns.size() / 2, returns.end());
        requestReturnMedian = returns[returns.size() / 2];
        finalError = totalConstraintError(*sketch.design);
        const auto settings = backgroundSettings();
        finalDrift = synchronousSolveDrift(*sketch.design, settings.maxIterations, settings.convergenceThreshold);
    }
    state.SetLabel("tenEdits from the last edit, tenEditsFromFirst from the first");
    state.counters["constraints"] = static_cast<double>(sketch.design->constraints().size());
    state.counters["syncSolve_ms"] = syncSolve;
    state.counters["meanIteration_ms"] = meanIteration;
    state.counters["requestReturn_ms"] = requestReturn;
    state.counters["requestReturn_pct"] = 100 * requestReturn / syncSolve;
    state.counters["requestCpu_ms"] = requestCpu;
    state.counters["requestReturnMedian_pct"] = 100 * requestReturnMedian / syncSolve;
    state.counters["probeLateMax_ms"] = probeLateMax;
    state.counters["mainStepMax_ms"] = mainStepMax;
    state.counters["mainStepCpu_ms"] = mainStepCpu;
    state.counters["applyMax_ms"] = applyMax;
    state.counters["editLockWaitMax_ms"] = editLockWaitMax;
    state.counters["editLockWait_per_iteration"] = editLockWaitMax / meanIteration;
    state.counters["editLockWaitForProcessor_ms"] = editLockWaitForProcessor;
    state.counters["tenEdits_ms"] = tenEdits;
    state.counters["tenEdits_per_syncSolve"] = tenEdits / syncSolve;
    state.counters["tenEditsFromFirst_ms"] = tenEditsFromFirst;
    state.counters["tenEditsFromFirst_per_syncSolve"] = tenEditsFromFirst / syncSolve;
    state.counters["finalDrift"] = finalDrift;
    // The console shows a counter below 1e-24 without its prefix (8.9e-25 as
    // "885.976"), so the error goes out as its decimal logarithm.
    state.counters["finalError_log10"] = std::log10(std::max(finalError, 1e-300));
}

}  // namespace

BENCHMARK(backgroundSolve)->Arg(chain)->Arg(grid)->ArgName("shape")->Iterations(1)->Unit(benchmark::kMillisecond);
