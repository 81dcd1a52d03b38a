// Parsing the command stream of a large script run, in both modes. The
// parser must never be the slow step of a run.
#include <benchmark/benchmark.h>

#include <string>

#include "Commands/CADCommandParser.hpp"
#include "Commands/ConstraintCommandCatalog.hpp"
#include "Utilities/AppLogger.hpp"

using namespace brenmoor;

namespace {

// Builds two synthetic streams of 100,000 lines, one of call-style text and one of BMCAD1 JSON
// records, and times a full parse of each. Both cycle through the same five kinds of command by i
// % 5, so each kind fills 20,000 lines. Each benchmark hands its stream to parseStream, which
// installs the constraint names before the timed loop and sets the rates after it. The commands
// are parsed but not executed.
constexpr int kLines = 100000;

void installConstraintNames() {
    ConstraintCommandCatalog::setConstraintNameSource([] {
        // A fixed list stands in for the constraint registry; of these names the streams use only
        // distance.
        return std::vector<std::string>{"distance", "parallel", "horizontal", "radius", "angle"};
    });
    AppLogger::setSink(nullptr);
}

// A sketch-heavy stream: points, lines, circles, constraints and a body now and then.
std::string textStream() {
    std::string out;
    out.reserve(kLines * 40);
    for (int i = 0; i < kLines; ++i) {
        const std::string n = std::to_string(i);
        switch (i % 5) {
            case 0: out += "p" + n + " = point2d(" + n + ".25, -" + n + ")\n"; break;
            case 1:
                out += "l" + n + " = line2d(p" + std::to_string(i - 1) + ", p" + n + ", construction=false)\n";
                break;
            case 2: out += "c" + n + " = circle2d(center=p" + std::to_string(i - 2) + ", radius=2.5)\n"; break;
            // For i = 3 this gives "distance(p0, q3) = 2*w + 3". No line defines q3 or w, which is
            // enough for a stream that is only parsed.
            case 3: out += "distance(p" + std::to_string(i - 3) + ", q" + n + ") = 2*w + 3\n"; break;
            default:
                out += "b" + n + " = extrude(xy, region=region(loop=[l1, -l2, c3], inside=(1, 2)), distance=10)\n";
                break;
        }
    }
    return out;
}

std::string recordStream() {
    std::string out;
    out.reserve(kLines * 80);
    for (int i = 0; i < kLines; ++i) {
        const std::string n = std::to_string(i);
        // Closes the args' record with its line number, which starts at 3 for i = 0.
        const std::string line = ",\"line\":" + std::to_string(i + 3) + "}\n";
        switch (i % 5) {
            case 0:
                out += "BMCAD1 {\"op\":\"point2d\",\"name\":\"p" + n + "\",\"args\":{\"0\":" + n + ".25,\"1\":-" + n +
                       "}" + line;
                break;
            case 1:
                out += "BMCAD1 {\"op\":\"line2d\",\"name\":\"l" + n + "\",\"args\":{\"0\":\"p1\",\"1\":\"p2\"}" + line;
                break;
            case 2:
                out += "BMCAD1 {\"op\":\"circle2d\",\"name\":\"c" + n +
                       "\",\"args\":{\"center\":\"p1\",\"radius\":2.5}" + line;
                break;
            case 3:
                out +=
                    "BMCAD1 {\"op\":\"distance\",\"name\":null,\"args\":{\"0\":\"p1\",\"1\":\"p2\",\"2\":\"2*w + 3\"}" +
                    line;
                break;
            default:
                // The pair ["l2",-1] is the record's form of the text stream's -l2.
                out += "BMCAD1 {\"op\":\"extrude\",\"name\":\"b" + n +
                       "\",\"args\":{\"0\":\"xy\",\"region\":{\"loop\":[\"l1\",[\"l2\",-1],\"c3\"],\"inside\":[1,2]},"
                       "\"distance\":10}" +
                       line;
                break;
        }
    }
    return out;
}

void parseStream(benchmark::State& state, const std::string& stream) {
    installConstraintNames();
    std::size_t commands = 0;
    for (auto _ : state) {
        // The result lives inside the loop body, so freeing the commands is timed along with
        // parsing them.
        const auto parsed = CADCommandParser().parseScript(stream);
        commands = parsed.size();
        benchmark::DoNotOptimize(parsed.data());
    }
    state.counters["commands"] = static_cast<double>(commands);
    // The item rate counts input lines, not parsed commands; the commands counter shows how many
    // came back from the last parse.
    state.SetItemsProcessed(state.iterations() * kLines);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(stream.size()));
}

void BM_ParseTextLines(benchmark::State& state) {
    // Static, because the library may call this function several times while it settles the
    // iteration count; the text is built only once.
    static const std::string stream = textStream();
    parseStream(state, stream);
}

void BM_ParseRecords(benchmark::State& state) {
    static const std::string stream = recordStream();
    parseStream(state, stream);
}

}  // namespace

BENCHMARK(BM_ParseTextLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseRecords)->Unit(benchmark::kMillisecond);
