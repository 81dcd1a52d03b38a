// The steps of a script run over 10,000 generated records of points and
// lines: parsing the command text on a worker, validating the commands, and
// the whole run of the command text into a design (parse, validation, replay,
// no solve, no body). Per-record cost is reported as the time per item; the
// main queue is served here as the command line's loop serves it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "Commands/CADCommand.hpp"
#include "Commands/CADCommandParser.hpp"
#include "Commands/CADScriptBackgroundSteps.hpp"
#include "Commands/CADScriptExecutor.hpp"
#include "Commands/CADScriptValidator.hpp"
#include "Design/Design.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "ScriptRunLoop.hpp"
#include "Utilities/AppLogger.hpp"

using namespace brenmoor;

namespace {

constexpr int kRecords = 10000;

std::string pointsAndLines() {
    std::string out = "BMCAD1 {\"op\":\"with_sketch\",\"args\":{\"0\":\"xy\"},\"line\":1}\n";
    for (int i = 0; i < kRecords - 1; ++i) {
        const std::string n = std::to_string(i);
        const std::string line = ",\"line\":" + std::to_string(i + 2) + "}\n";
        // Each line joins the two points before it, so the records also replay.
        if (i % 2 == 0 || i == 1) {
            out += "BMCAD1 {\"op\":\"point2d\",\"name\":\"p" + n + "\",\"args\":{\"0\":" + n + ".5,\"1\":-" + n + "}" +
                   line;
        } else {
            out += "BMCAD1 {\"op\":\"line2d\",\"name\":\"l" + n + "\",\"args\":{\"0\":\"p" + std::to_string(i - 1) +
                   "\",\"1\":\"p" + std::to_string(i - 3) + "\"}" + line;
        }
    }
    return out;
}

void BM_ParseInBackground(benchmark::State& state) {
    AppLogger::setSink(nullptr);
    const std::string text = pointsAndLines();
    for (auto _ : state) {
        bool done = false;
        CADScriptBackgroundSteps::parseScriptInBackground(
            text, [&](std::vector<CADCommand> commands, std::exception_ptr) {
                if (commands.size() != kRecords)
                    state.SkipWithError("the stream did not parse to one command per record");
                done = true;
            });
        serveMainQueueUntil([&done] { return done; });
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_ParseInBackground)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same parse on the calling thread: the difference is the hand-over's cost.
void BM_ParseOnCallingThread(benchmark::State& state) {
    AppLogger::setSink(nullptr);
    const std::string text = pointsAndLines();
    for (auto _ : state) benchmark::DoNotOptimize(CADCommandParser().parseScript(text));
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_ParseOnCallingThread)->Unit(benchmark::kMillisecond);

void BM_Validate(benchmark::State& state) {
    AppLogger::setSink(nullptr);
    const std::vector<CADCommand> commands = CADCommandParser().parseScript(pointsAndLines());
    for (auto _ : state) CADScriptValidator::validate(commands);
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_Validate)->Unit(benchmark::kMillisecond);

void BM_ValidateInBackground(benchmark::State& state) {
    AppLogger::setSink(nullptr);
    const auto commands =
        std::make_shared<const std::vector<CADCommand>>(CADCommandParser().parseScript(pointsAndLines()));
    for (auto _ : state) {
        bool done = false;
        CADScriptBackgroundSteps::validateCommandsInBackground(commands, [&](std::exception_ptr) { done = true; });
        serveMainQueueUntil([&done] { return done; });
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_ValidateInBackground)->Unit(benchmark::kMillisecond)->UseRealTime();

// A run of the command text into a fresh design each time (made outside
// the timing).
void runEach(benchmark::State& state, const std::string& commandText, std::int64_t commands) {
    AppLogger::setSink(nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        auto executor = CADScriptExecutor::create(Design::create(), {}, BodyMeshGenerationCoordinator::create("bench"));
        state.ResumeTiming();
        bool done = false;
        executor->execute(commandText, true, false, [&](const ScriptRunEnd& end) {
            if (!end.succeeded) state.SkipWithError("the run failed");
            done = true;
        });
        serveMainQueueUntil([&done] { return done; });
        state.PauseTiming();
        executor.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * commands);
}

void BM_RunOfCommandText(benchmark::State& state) { runEach(state, pointsAndLines(), kRecords); }
BENCHMARK(BM_RunOfCommandText)->Unit(benchmark::kMillisecond);

// Comments do nothing in the command executor: what remains is the run's
// own cost per command (parsing a comment, routing, timing, one main-queue
// turn per command).
void BM_RunLoopOverhead(benchmark::State& state) {
    std::string comments;
    for (int i = 0; i < kRecords; ++i) comments += "# note\n";
    runEach(state, comments, kRecords);
}
BENCHMARK(BM_RunLoopOverhead)->Unit(benchmark::kMillisecond);

}  // namespace
