// The steps of a script run before the model is touched: parsing the command
// text on a worker and validating the commands, over 10,000 generated records
// of points and lines. Per-record cost is reported as the time per item.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Commands/CADCommand.hpp"
#include "Commands/CADCommandParser.hpp"
#include "Commands/CADScriptBackgroundSteps.hpp"
#include "Commands/CADScriptValidator.hpp"
#include "Utilities/AppLogger.hpp"

using namespace brenmoor;

namespace {

constexpr int kRecords = 10000;

std::string pointsAndLines() {
    std::string out = "BMCAD1 {\"op\":\"with_sketch\",\"args\":{\"0\":\"xy\"},\"line\":1}\n";
    for (int i = 0; i < kRecords - 1; ++i) {
        const std::string n = std::to_string(i);
        const std::string line = ",\"line\":" + std::to_string(i + 2) + "}\n";
        if (i % 2 == 0) {
            out += "BMCAD1 {\"op\":\"point2d\",\"name\":\"p" + n + "\",\"args\":{\"0\":" + n + ".5,\"1\":-" + n + "}" +
                   line;
        } else {
            out += "BMCAD1 {\"op\":\"line2d\",\"name\":\"l" + n + "\",\"args\":{\"0\":\"p" + std::to_string(i - 1) +
                   "\",\"1\":\"p" + n + "\"}" + line;
        }
    }
    return out;
}

void BM_ParseInBackground(benchmark::State& state) {
    AppLogger::setSink(nullptr);
    const std::string text = pointsAndLines();
    for (auto _ : state) {
        auto commands = CADScriptBackgroundSteps::parseScriptInBackground(text);
        if (commands.size() != kRecords) state.SkipWithError("the stream did not parse to one command per record");
        benchmark::DoNotOptimize(commands);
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
    const std::vector<CADCommand> commands = CADScriptBackgroundSteps::parseScriptInBackground(pointsAndLines());
    for (auto _ : state) CADScriptValidator::validate(commands);
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_Validate)->Unit(benchmark::kMillisecond);

void BM_ValidateInBackground(benchmark::State& state) {
    AppLogger::setSink(nullptr);
    const std::vector<CADCommand> commands = CADScriptBackgroundSteps::parseScriptInBackground(pointsAndLines());
    for (auto _ : state) CADScriptBackgroundSteps::validateCommandsInBackground(commands);
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_ValidateInBackground)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
