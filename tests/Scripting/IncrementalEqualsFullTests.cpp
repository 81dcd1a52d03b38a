// Generated edits of real scripts: every run on top of earlier ones gives
// the model that a run of the same script from scratch gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "Commands/PythonTranslationStep.hpp"
#include "IncrementalModelView.hpp"
#include "ScriptRunLoop.hpp"
#include "Utilities/AppLogger.hpp"

using namespace brenmoor;
using namespace incremental;
namespace fs = std::filesystem;

namespace {

// Bodies with every setting, set more than once, transformed, offset and
// combined: what the settings of a body reach.
const char* const kSettingsScript = R"(from brenmoorcad import *
cad = ZurizireVEZ()
cad.with_sketch("xy")
a = cad.point2d(0, 0)
b = cad.point2d(10, 0)
c = cad.point2d(10, 6)
d = cad.point2d(0, 6)
ab = cad.line2d(a, b)
bc = cad.line2d(b, c)
cd = cad.line2d(c, d)
da = cad.line2d(d, a)
k = cad.point2d(20, 3)
ring = cad.circle2d(k, 3)
box = cad.extrude("xy", region(loop=[ab, bc, cd, da]), 5)
cad.set_export(box, False)
cad.set_color(box, "blue")
r = cad.extrude("xy", region(loop=[ring]), 4)
cad.set_cell_size(r, 1.5)
moved = cad.move(r, dx=30)
cad.set_color(moved, "red")
cad.set_color(box, "green")
grown = cad.offset(box, 1)
cad.set_export(grown, False)
cad.set_cell_size(grown, 1.5)
u = cad.bool_union(box, r)
cad.set_cell_size(u, 1.5)
cad.set_color(u, "#336699", finish="matte")
cad.set_export(u, True)
)";

std::string fileText(const fs::path& path) {
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The command records Python prints for a script, one per line.
std::vector<std::string> commandRecords(const std::string& script) {
    PythonTranslationStep step([] { return std::optional<fs::path>(fs::path(BRENMOOR_SOURCE_DIR) / "python"); });
    std::optional<std::string> text;
    std::exception_ptr failure;
    step.runPythonScript(script, std::nullopt, "<seed>", [&](std::string commandText, std::exception_ptr error) {
        text = std::move(commandText);
        failure = error;
    });
    serveMainQueueUntil([&] { return text.has_value(); });
    if (!text || failure) return {};
    std::vector<std::string> records;
    std::istringstream lines(*text);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("BMCAD1 ")) records.push_back(line);
    }
    return records;
}

struct Seed {
    std::string name;
    std::vector<std::string> records;
};

std::vector<Seed> seeds() {
    std::vector<Seed> all;
    for (const auto& entry : fs::directory_iterator(fs::path(BRENMOOR_SOURCE_DIR) / "examples")) {
        if (entry.path().extension() == ".py")
            all.push_back({entry.path().filename().string(), commandRecords(fileText(entry.path()))});
    }
    // Twice: most of the settings' cases are here.
    for (int copy = 0; copy < 2; ++copy) all.push_back({"settings", commandRecords(kSettingsScript)});
    std::sort(all.begin(), all.end(), [](const Seed& x, const Seed& y) { return x.name < y.name; });
    return all;
}

const std::unordered_set<std::string>& bodyOps() {
    static const std::unordered_set<std::string> ops{
        "extrude", "revolve", "loft",  "multi_loft", "bool_union", "bool_difference", "bool_intersection", "offset",
        "move",    "rotate",  "scale", "mirror",     "set_export", "set_color",       "set_cell_size"};
    return ops;
}

nlohmann::json recordJson(const std::string& record) { return nlohmann::json::parse(record.substr(7)); }

// The numbers and flags among a record's arguments, where a change is one
// a user might type.
void collectLeaves(nlohmann::json& value, std::vector<nlohmann::json*>& leaves) {
    if (value.is_object() || value.is_array()) {
        for (auto& item : value) collectLeaves(item, leaves);
    } else if (value.is_number() || value.is_boolean()) {
        leaves.push_back(&value);
    }
}

class EditGenerator {
public:
    explicit EditGenerator(unsigned seed) : random_(seed) {}

    // One edit of the records: a line removed, changed or moved; what it
    // did, for the failure's trace.
    std::string apply(std::vector<std::string>& records) {
        if (records.empty()) return "nothing to edit";
        const std::size_t line = pickLine(records);
        const int kind = uniform(0, 9);
        if (kind < 3) {
            const std::string was = records[line];
            records.erase(records.begin() + static_cast<std::ptrdiff_t>(line));
            return "removed " + was;
        }
        if (kind < 8) {
            if (auto changed = change(records[line])) {
                const std::string was = records[line];
                records[line] = *changed;
                return "changed " + was + " to " + records[line];
            }
        }
        const int shift = uniform(-3, 3);
        const std::size_t to = static_cast<std::size_t>(
            std::clamp<long>(static_cast<long>(line) + shift, 0, static_cast<long>(records.size()) - 1));
        const std::string moved = records[line];
        records.erase(records.begin() + static_cast<std::ptrdiff_t>(line));
        records.insert(records.begin() + static_cast<std::ptrdiff_t>(to), moved);
        return "moved " + moved + " to line " + std::to_string(to);
    }

    int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

private:
    // Body lines more often than others: most other edits replay fully.
    std::size_t pickLine(const std::vector<std::string>& records) {
        std::vector<std::size_t> bodyLines;
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (bodyOps().contains(recordJson(records[i]).value("op", ""))) bodyLines.push_back(i);
        }
        if (!bodyLines.empty() && uniform(0, 3) > 0)
            return bodyLines[static_cast<std::size_t>(uniform(0, static_cast<int>(bodyLines.size()) - 1))];
        return static_cast<std::size_t>(uniform(0, static_cast<int>(records.size()) - 1));
    }

    std::optional<std::string> change(const std::string& record) {
        auto json = recordJson(record);
        if (json["op"] == "set_color") {
            static const char* const colours[] = {"red", "blue", "green", "#ffcc00", "#10203080"};
            json["args"]["1"] = colours[uniform(0, 4)];
            return "BMCAD1 " + json.dump();
        }
        std::vector<nlohmann::json*> leaves;
        collectLeaves(json["args"], leaves);
        if (leaves.empty()) return std::nullopt;
        nlohmann::json& leaf = *leaves[static_cast<std::size_t>(uniform(0, static_cast<int>(leaves.size()) - 1))];
        if (leaf.is_boolean()) {
            leaf = !leaf.get<bool>();
        } else if (leaf.is_number_integer()) {
            leaf = leaf.get<long long>() + uniform(1, 3);
        } else {
            static const double factors[] = {0.5, 0.75, 1.25, 2};
            leaf = leaf.get<double>() * factors[uniform(0, 3)];
        }
        return "BMCAD1 " + json.dump();
    }

    std::mt19937 random_;
};

std::string joined(const std::vector<std::string>& records) {
    std::string text;
    for (const auto& record : records) text += record + "\n";
    return text;
}

}  // namespace

// 540 sequences of one to three edits over the examples and a script of
// body settings. After every edit the document runs on top of
// its last run and a fresh document runs the same script: both succeed or
// both fail, and when they succeed the bodies, their settings and meshes,
// the points and the names agree (bit for bit unless the run re-solved).
TEST(IncrementalEqualsFull, GeneratedEditSequencesOfTheExamples) {
    AppLogger::setSink(nullptr);
    const auto all = seeds();
    ASSERT_FALSE(all.empty());
    for (const auto& seed : all) ASSERT_FALSE(seed.records.empty()) << seed.name;
    // Separate caches: a fresh document never takes a mesh an earlier
    // incremental run made.
    const auto incrementalCache = std::make_shared<BodyMeshCache>();
    const auto freshCache = std::make_shared<BodyMeshCache>();
    constexpr int sequences = 540;
    int compared = 0;
    int incremental = 0;
    for (int sequence = 0; sequence < sequences; ++sequence) {
        const Seed& seed = all[static_cast<std::size_t>(sequence) % all.size()];
        EditGenerator edits(static_cast<unsigned>(sequence));
        std::vector<std::string> records = seed.records;
        IncrementalSession session(incrementalCache);
        ASSERT_TRUE(session.run(joined(records))) << seed.name << ": " << session.executor->lastError().value_or("");
        std::string trace = seed.name + " #" + std::to_string(sequence);
        const int steps = edits.uniform(1, 3);
        for (int step = 0; step < steps; ++step) {
            trace += "\n  " + edits.apply(records);
            SCOPED_TRACE(trace);
            const std::string script = joined(records);
            const bool incrementalOk = session.run(script);
            IncrementalSession fresh(freshCache);
            const bool freshOk = fresh.run(script);
            ASSERT_EQ(incrementalOk, freshOk) << "incremental: " << session.executor->lastError().value_or("")
                                              << "\nfresh: " << fresh.executor->lastError().value_or("");
            if (!freshOk) continue;
            ++compared;
            if (session.executor->lastRunUsedIncremental() || session.executor->lastRunUsedIncrementalSolve())
                ++incremental;
            const double tolerance = session.executor->lastRunUsedIncrementalSolve() ? 1e-9 : 0;
            expectSameModel(viewOf(session), viewOf(fresh), tolerance);
            if (::testing::Test::HasFailure()) return;
        }
    }
    // Most edits leave a script that runs: the comparison is not vacuous.
    EXPECT_GT(compared, sequences / 2);
    EXPECT_GT(incremental, 0);
}

namespace {

// A bar held at the origin by its constraints alone, 20 wide and w high,
// with a hole placed and sized by dimensions: nothing in it is free.
const char* const kHeldBar = R"(from brenmoorcad import *
cad = ZurizireVEZ()
cad.with_sketch("xy")
w = cad.variable(12, driving=True)
b = cad.point2d(19, 1.5)
c = cad.point2d(21, 13)
d = cad.point2d(-1, 11)
bottom = cad.line2d(ref("origin_xy"), b)
right = cad.line2d(b, c)
top = cad.line2d(c, d)
left = cad.line2d(d, ref("origin_xy"))
cad.horizontal(bottom)
cad.horizontal(top)
cad.vertical(left)
cad.vertical(right)
cad.length(bottom, 20)
cad.length(left, w)
k = cad.point2d(9, 5)
hole = cad.circle2d(k, 2)
cad.pointlinedistance(k, left, 10)
cad.pointlinedistance(k, bottom, 6)
cad.radius(hole, 2)
bar = cad.extrude("xy", region(loop=[bottom, right, top, left], holes=[[hole]]), 6)
)";

std::string replacedOnce(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    return at == std::string::npos ? std::string() : text.replace(at, from.size(), to);
}

std::string joinedRecords(const std::string& script) { return joined(commandRecords(script)); }

}  // namespace

// A new number in a script's dimension runs on the live model: a body's
// distance rebuilds that body, a dimension of a fully constrained sketch
// (a number or a variable) solves again. Either way the model is the one a
// run from scratch gives; a sketch with free points replays.
TEST(IncrementalEqualsFull, ANewNumberInADimensionGivesTheFullRunsModel) {
    AppLogger::setSink(nullptr);
    const auto examples = fs::path(BRENMOOR_SOURCE_DIR) / "examples";
    const std::string plate = fileText(examples / "plate_with_holes.py");
    const std::string bar = fileText(examples / "constrained_bar.py");
    enum class Path { bodies, solve, replay };
    struct Case {
        const char* label;
        std::string script, from, to;
        Path path;
    } cases[] = {
        {"the plate's block height", plate, "block_da]), 3,", "block_da]), 4.5,", Path::bodies},
        {"the plate's thickness", plate, "holes=plate_holes), 5,", "holes=plate_holes), 4,", Path::bodies},
        {"a literal length", kHeldBar, "cad.length(bottom, 20)", "cad.length(bottom, 26)", Path::solve},
        {"a variable-bound length", kHeldBar, "variable(12,", "variable(15.5,", Path::solve},
        {"a point-line distance", kHeldBar, "cad.pointlinedistance(k, left, 10)", "cad.pointlinedistance(k, left, 7)",
         Path::solve},
        {"a radius", kHeldBar, "cad.radius(hole, 2)", "cad.radius(hole, 1.25)", Path::solve},
        {"a length in a sketch with free points", bar, "cad.length(bottom, 80)", "cad.length(bottom, 90)",
         Path::replay},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string edited = replacedOnce(c.script, c.from, c.to);
        ASSERT_FALSE(edited.empty());
        IncrementalSession session;
        ASSERT_TRUE(session.run(joinedRecords(c.script))) << session.executor->lastError().value_or("");
        const std::string records = joinedRecords(edited);
        ASSERT_TRUE(session.run(records)) << session.executor->lastError().value_or("");
        EXPECT_EQ(session.executor->lastRunUsedIncremental(), c.path == Path::bodies);
        EXPECT_EQ(session.executor->lastRunUsedIncrementalSolve(), c.path == Path::solve);
        IncrementalSession fresh;
        ASSERT_TRUE(fresh.run(records)) << fresh.executor->lastError().value_or("");
        expectSameModel(viewOf(session), viewOf(fresh), c.path == Path::solve ? 1e-9 : 0);

        // The run after keeps finding the dimension: editing it back solves
        // again and gives the first model.
        if (c.path != Path::solve) continue;
        ASSERT_TRUE(session.run(joinedRecords(c.script)));
        EXPECT_TRUE(session.executor->lastRunUsedIncrementalSolve());
        IncrementalSession first;
        ASSERT_TRUE(first.run(joinedRecords(c.script)));
        expectSameModel(viewOf(session), viewOf(first), 1e-9);
    }
}
