// Executing recorded scripts: a grid sketch whose every line carries an axis
// and a distance constraint, then a rectangle on another plane extruded into a
// body, executed command by command into a document's sketch model as a
// replay does. Commands per second overall and per kind; the executor must
// stay close to linear in the script's length. The names' hand-over to the
// command logger that ends a run is timed on its own.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "Commands/CADCommandExecutor.hpp"
#include "Commands/CADCommandParser.hpp"
#include "Commands/ConstraintCommandCatalog.hpp"
#include "Design/Constraints/ConstraintRegistry.hpp"
#include "Design/Design.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "Sketch/SketchModel.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/MainQueue.hpp"

using namespace brenmoor;

namespace {

constexpr double kSpacing = 10;

void setUp() {
    ConstraintCommandCatalog::setConstraintNameSource([] {
        std::vector<std::string> names;
        for (const auto& entry : ConstraintRegistry::shared().allConstraints()) names.push_back(entry.name);
        return names;
    });
    AppLogger::setSink(nullptr);
    MainQueue::markCurrentThreadAsMain();
}

std::string record(const std::string& op, const std::string& name, const std::string& args) {
    return "BMCAD1 {\"op\":\"" + op + "\",\"name\":" + (name.empty() ? "null" : "\"" + name + "\"") + ",\"args\":{" +
           args + "}}\n";
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// An n × n grid of points on "xy" at their solved positions, a line between
// each pair of neighbours, and per line an axis constraint and its length.
std::string gridScript(int n) {
    std::string out = record("with_sketch", "", "\"0\":\"xy\"");
    const auto point = [](int i, int j) { return "p" + std::to_string(i) + "_" + std::to_string(j); };
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            out += record("point2d", point(i, j),
                          "\"0\":" + std::to_string(i * kSpacing) + ",\"1\":" + std::to_string(j * kSpacing));
        }
    }
    const auto line = [&](const std::string& name, const std::string& a, const std::string& b, const char* axis) {
        out += record("line2d", name, "\"0\":" + quoted(a) + ",\"1\":" + quoted(b));
        out += record(axis, "", "\"line\":" + quoted(name));
        out += record("distance", "", "\"p0\":" + quoted(a) + ",\"p1\":" + quoted(b) + ",\"distance\":10");
    };
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            if (i + 1 < n)
                line("h" + std::to_string(i) + "_" + std::to_string(j), point(i, j), point(i + 1, j), "horizontal");
            if (j + 1 < n)
                line("v" + std::to_string(i) + "_" + std::to_string(j), point(i, j), point(i, j + 1), "vertical");
        }
    }
    return out;
}

// A 40 × 20 rectangle on "zx", clear of the plane's origin, extruded by 5.
std::string slabScript() {
    std::string out = record("with_sketch", "", "\"0\":\"zx\"");
    const double corners[4][2] = {{10, 10}, {50, 10}, {50, 30}, {10, 30}};
    for (int k = 0; k < 4; ++k) {
        out += record("point2d", "r" + std::to_string(k),
                      "\"0\":" + std::to_string(corners[k][0]) + ",\"1\":" + std::to_string(corners[k][1]));
    }
    for (int k = 0; k < 4; ++k) {
        out +=
            record("line2d", "s" + std::to_string(k),
                   "\"0\":" + quoted("r" + std::to_string(k)) + ",\"1\":" + quoted("r" + std::to_string((k + 1) % 4)));
    }
    return out +
           record("extrude", "slab", "\"0\":\"zx\",\"region\":{\"loop\":[\"s0\",\"s1\",\"s2\",\"s3\"]},\"distance\":5");
}

// Constraints count per type: an axis constraint and a dimension differ.
std::string kindLabel(const CADCommand& command) {
    if (command.kind() == CADCommand::Case::constraint) return command.as<CADCommand::Constraint>().type;
    return caseName(command.kind());
}

void BM_ExecuteGrid(benchmark::State& state) {
    setUp();
    const int n = static_cast<int>(state.range(0));
    const auto commands = CADCommandParser().parseScript(gridScript(n) + slabScript());
    const auto coordinator = BodyMeshGenerationCoordinator::create("bench meshing", 1);
    using Clock = std::chrono::steady_clock;
    std::map<std::string, std::pair<double, std::size_t>> byKind;  // seconds, count
    double syncSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto design = Design::create();
        auto model = SketchModel::create(design, nullptr, coordinator);
        model->replay().setExecutingScript(true);
        auto executor = std::make_unique<CADCommandExecutor>(design, model);
        state.ResumeTiming();
        for (const auto& command : commands) {
            const auto start = Clock::now();
            executor->execute(command);
            auto& [seconds, count] = byKind[kindLabel(command)];
            seconds += std::chrono::duration<double>(Clock::now() - start).count();
            ++count;
        }
        state.PauseTiming();
        if (design->bodies().extrudedBodies().size() != 1) state.SkipWithError("the slab was not extruded");
        const auto start = Clock::now();
        executor->constraints().syncVariablesToCommandLogger();
        syncSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        executor.reset();
        model.reset();
        design.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(commands.size()));
    state.counters["commands"] = static_cast<double>(commands.size());
    state.counters["commands/s"] =
        benchmark::Counter(static_cast<double>(commands.size()), benchmark::Counter::kIsIterationInvariantRate);
    for (const auto& [kind, entry] : byKind) {
        state.counters[kind + "/s"] = static_cast<double>(entry.second) / entry.first;
    }
    state.counters["name sync ms"] = 1000 * syncSeconds / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(BM_ExecuteGrid)->Arg(16)->Arg(36)->Arg(72)->Unit(benchmark::kMillisecond)->Iterations(1);
