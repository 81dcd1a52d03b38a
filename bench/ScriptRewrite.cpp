// The script buffer's token walks over a long recorded script: the names it
// declares (asked for by every line written through the ref rule), a rename
// and the merge of a drag's update lines. Edits are interactive, so each must
// stay far below a frame even for scripts of thousands of lines.
#include <benchmark/benchmark.h>

#include <string>

#include "Commands/CADScriptBuffer.hpp"

using namespace brenmoor;

namespace {

// A recorded script of about the given number of lines.
std::string recordedScript(int lines) {
    std::string out = "# brenmoorcad-format: 1\nfrom brenmoorcad import *\ncad = ZurizireVEZ()\n\n"
                      "cad.with_sketch(\"xy\")\nw = cad.variable(5, fixed=False)\n";
    for (int i = 0; i < lines; ++i) {
        const std::string n = std::to_string(i);
        switch (i % 5) {
            case 0: out += "p" + n + " = cad.point2d(" + n + ".25, -" + n + ")\n"; break;
            case 1: out += "l" + n + " = cad.line2d(p" + std::to_string(i - 1) + ", p" + n + ")\n"; break;
            case 2:
                out += "cad.distance(p0=p" + std::to_string(i - 2) + ", p1=p" + n + ", distance=2 * w + 3)\n";
                break;
            case 3: out += "cad.update({p" + std::to_string(i - 3) + ": {\"x\": 1.5, \"y\": -2}})\n"; break;
            default:
                out += "b" + n +
                       " = cad.extrude(\"xy\", region(loop=[l1, rev(ref(\"größe\")), c3], inside=(1, 2)), w)"
                       "  # body\n";
                break;
        }
    }
    return out;
}

void declaredSymbols(benchmark::State& state) {
    CADScriptBuffer buffer;
    buffer.loadFromScript(recordedScript(static_cast<int>(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(buffer.declaredScriptSymbols());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(declaredSymbols)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void renameVariable(benchmark::State& state) {
    CADScriptBuffer buffer;
    buffer.loadFromScript(recordedScript(static_cast<int>(state.range(0))));
    bool forth = true;
    for (auto _ : state) {
        buffer.replaceTokenInCommands(forth ? "w" : "größe1", forth ? "größe1" : "w");
        forth = !forth;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(renameVariable)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void mergeDragUpdates(benchmark::State& state) {
    CADScriptBuffer buffer;
    buffer.loadFromScript(recordedScript(1000));
    int step = 0;
    for (auto _ : state) {
        buffer.appendCommand("cad.update({p1: {\"x\": " + std::to_string(++step % 100) +
                             ", \"y\": 2}, p2: {\"x\": 0, "
                             "\"y\": 0}})");
        buffer.compactTrailingUpdates();
    }
}
BENCHMARK(mergeDragUpdates)->Unit(benchmark::kMicrosecond);

}  // namespace
