/*
 * Checks how a new command list is compared with the last completed run to choose between a full
 * replay, rerunning only the affected body commands, and a solve with new values. Both lists are
 * parsed from text, signatures are taken from the new one, and IncrementalExecutionPlanner::plan()
 * receives them with the previous run and the live document's fingerprint. The large table matches
 * the plan's summary text, while the later tests open the plan's variant to see the commands,
 * value edits and recorded literals it carries.
 */
#include <gtest/gtest.h>

#include "CommandTestSupport.hpp"
#include "Commands/CommandDependencyGraph.hpp"
#include "Commands/CommandStatementParser.hpp"
#include "Commands/CompletedRun.hpp"
#include "Commands/IncrementalExecutionPlanner.hpp"

using namespace brenmoor;

namespace {

using PlannerTest = ParserTest;
using PlannerLines = std::vector<std::string>;

// The parse result is dereferenced without a check, so each line passed in has to parse to a
// command.
std::vector<CADCommand> plannerCommands(const PlannerLines& lines) {
    std::vector<CADCommand> commands;
    for (const auto& line : lines) commands.push_back(*CommandStatementParser::parseCommand(line));
    return commands;
}

// An empty before stands for no earlier run. The previous run is stored with an empty fingerprint,
// which equals the default liveFingerprint, so document drift arises only when a case passes
// another value.
ExecutionPlan planFor(const std::optional<PlannerLines>& before, const PlannerLines& after,
                      const std::string& liveFingerprint = "") {
    std::optional<CompletedRun> previous;
    if (before) {
        auto commands = plannerCommands(*before);
        previous = CompletedRun{std::move(commands), ""};
    }
    const auto commands = plannerCommands(after);
    return IncrementalExecutionPlanner::plan(
        commands, CommandDependencyGraph::signatures(commands), previous, liveFingerprint);
}

// Tests address these lines by index: 1 is the driving variable w, 3 is p2, and 8 is the distance
// constraint that reads w. Lines appended by plannerWith() start at 9. Inserting or reordering a
// line here shifts all of these.
const PlannerLines plannerSketch{
    "with_sketch(xy)",     "w = variable(10, driving=true)",
    "p1 = point2d(0, 0)",  "p2 = point2d(10, 0)",
    "p3 = point2d(0, 5)",  "l1 = line2d(p1, p2)",
    "l2 = line2d(p2, p3)", "l3 = line2d(p3, p1)",
    "distance(p1, p2, w)",
};

// Takes lines by value, so the shared sketch stays unchanged while each case builds its own list.
PlannerLines plannerWith(PlannerLines lines, const PlannerLines& more) {
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

const std::string plannerB1 = "b1 = extrude(xy, region=region(loop=[l1, l2, l3]), distance=5)";
// Differs from plannerB1 in the distance alone, 6 instead of 5, so a plan between the two has a
// single changed extrude.
const std::string plannerB1Edited = "b1 = extrude(xy, region=region(loop=[l1, l2, l3]), distance=6)";
const std::string plannerB2 = "b2 = extrude(xy, region=region(loop=[l1, l2, l3]), distance=2)";

}  // namespace

TEST_F(PlannerTest, PlansAndTheirReasons) {
    const auto base = plannerWith(plannerSketch, {plannerB1, plannerB2});
    auto editedPoint = base;
    editedPoint[3] = "p2 = point2d(10, 1)";
    // w is read by the distance constraint at index 8, so changing 10 to 12 is expected to need a
    // solve but no replay.
    auto editedW = base;
    editedW[1] = "w = variable(12, driving=true)";
    auto editedSketch = plannerSketch;
    editedSketch[1] = editedW[1];
    // This body takes its distance from w, which lets the cases follow a value edit into a body.
    // That still plans as a solve, but once a section reads the body the same edit must replay
    // everything.
    const std::string wideBody = "k = extrude(xy, region=region(loop=[l1, l2, l3]), distance=w)";
    // With fixed=false in place of driving=true, a change of the value from 10 to 12 is no longer
    // a value edit and falls back to a full replay.
    auto freeW = base;
    freeW[1] = "w = variable(10, fixed=false)";
    auto freeWEdited = freeW;
    freeWEdited[1] = "w = variable(12, fixed=false)";
    const auto inComponent = plannerWith(plannerSketch, {"component_begin(name=a)", plannerB1, "component_end()"});
    const auto inComponentEdited =
        plannerWith(plannerSketch, {"component_begin(name=a)", plannerB1Edited, "component_end()"});
    auto deletedConstraint = base;
    deletedConstraint.erase(deletedConstraint.begin() + 8);
    // p3 moved from the xy sketch to the top one: every command still matches.
    const auto twoSketches =
        PlannerLines{"with_sketch(xy)", "p = point2d(1, 1)", "with_sketch(top)", "q = point2d(2, 2)"};
    // The same four lines as above, but p now comes after with_sketch(top). Comparing commands one
    // by one finds no change, so only their order reveals that p belongs to another sketch.
    const auto pointMoved =
        PlannerLines{"with_sketch(xy)", "with_sketch(top)", "p = point2d(1, 1)", "q = point2d(2, 2)"};
    // Three extrudes sharing the name box. Editing the second from 6 to 7 would be a plain body
    // change under a unique name, but a name defined twice forces a full replay.
    const std::string box5 = "box = extrude(xy, region=region(loop=[l1, l2, l3]), distance=5)";
    const std::string box6 = "box = extrude(xy, region=region(loop=[l1, l2, l3]), distance=6)";
    const std::string box7 = "box = extrude(xy, region=region(loop=[l1, l2, l3]), distance=7)";

    struct Case {
        const char* label;
        std::optional<PlannerLines> before;
        PlannerLines after;
        // In a bodies plan the number counts commands to rerun, while the brackets list body
        // names. A colour change therefore reads "1 command(s) []": set_color runs again but no
        // body is rebuilt or removed. Editing b1 also pulls in the union u that reads it, giving
        // "2 command(s) [b1, u]", and leaves b2 alone.
        std::string summary;
        std::string liveFingerprint = "";
    } cases[] = {
        {"first run", std::nullopt, base, "full replay (no prior successful run)"},
        {"bodies added by hand", base, base, "full replay (document state drifted since last run)", "b1,b2,b3"},
        {"unchanged", base, base, "incremental bodies — 0 command(s) [], removing []"},
        {"one extrude's distance", base, plannerWith(plannerSketch, {plannerB1Edited, plannerB2}),
         "incremental bodies — 1 command(s) [b1], removing [b1]"},
        {"an extrude read by a boolean", plannerWith(base, {"u = bool_union(b1, b2)"}),
         plannerWith(plannerSketch, {plannerB1Edited, plannerB2, "u = bool_union(b1, b2)"}),
         "incremental bodies — 2 command(s) [b1, u], removing [b1, u]"},
        {"colour only", plannerWith(base, {"set_color(b1, red)"}), plannerWith(base, {"set_color(b1, blue)"}),
         "incremental bodies — 1 command(s) [], removing []"},
        {"last body deleted", base, plannerWith(plannerSketch, {plannerB1}),
         "incremental bodies — 0 command(s) [], removing [b2]"},
        {"body added at the end", base, plannerWith(base, {"b3 = extrude(xy, region=region(loop=[l1]), distance=1)"}),
         "incremental bodies — 1 command(s) [b3], removing [b3]"},
        {"a sketch point", base, editedPoint,
         "full replay (changed non-body or component-scoped command point2D 'p2')"},
        {"a constraint deleted", base, deletedConstraint,
         "full replay (removed non-body or component-scoped command constraint)"},
        {"an extrude inside a component", inComponent, inComponentEdited,
         "full replay (changed non-body or component-scoped command extrude 'b1')"},
        {"a driving value read by a constraint and bodies", base, editedW, "incremental solve — 1 value edit(s)"},
        {"a driving value read by a body", plannerWith(plannerSketch, {wideBody}),
         plannerWith(editedSketch, {wideBody}), "incremental solve — 1 value edit(s)"},
        {"a driving value reaching a section", plannerWith(plannerSketch, {wideBody, "s = section(body=k, plane=xy)"}),
         plannerWith(editedSketch, {wideBody, "s = section(body=k, plane=xy)"}),
         "full replay (changed non-body or component-scoped command scalarVariable 'w')"},
        {"a free variable's value", freeW, freeWEdited,
         "full replay (changed non-body or component-scoped command scalarVariable 'w')"},
        {"a value edit and an added command", base, plannerWith(editedW, {"p9 = point2d(3, 3)"}),
         "full replay (changed non-body or component-scoped command scalarVariable 'w')"},
        {"an update's values", plannerWith(base, {"update(p3: {x: 1, y: 2})"}),
         plannerWith(base, {"update(p3: {x: 4, y: 5})"}), "incremental solve — 1 value edit(s)"},
        {"an update of other properties", plannerWith(base, {"update(p3: {x: 1})"}),
         plannerWith(base, {"update(p3: {y: 2})"}),
         "full replay (changed non-body or component-scoped command updateObjects '—')"},
        {"a name defined twice", plannerWith(plannerSketch, {box5, box6}), plannerWith(plannerSketch, {box5, box7}),
         "full replay (name 'box' is defined more than once)"},
        {"a command moved to another sketch", twoSketches, pointMoved, "full replay (commands reordered)"},
        // Two old twins, one new: the later twin is matched, so nothing
        // counts as moved and the earlier twin is the deleted one.
        {"the higher old twin is matched", PlannerLines{"q = point2d(1, 1)", "p = point2d(0, 0)", "q = point2d(1, 1)"},
         PlannerLines{"p = point2d(0, 0)", "q = point2d(1, 1)"},
         "full replay (removed non-body or component-scoped command point2D)"},
        {"equal twins never count as a swap", PlannerLines{"q = point2d(1, 1)", "q = point2d(1, 1)"},
         PlannerLines{"q = point2d(1, 1)", "q = point2d(1, 1)"}, "incremental bodies — 0 command(s) [], removing []"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(planFor(c.before, c.after, c.liveFingerprint).summary(), c.summary);
    }
}

TEST_F(PlannerTest, PlansCarryTheirCommands) {
    const auto base = plannerWith(plannerSketch, {plannerB1, plannerB2, "u = bool_union(b1, b2)"});
    const auto bodies =
        planFor(base, plannerWith(plannerSketch, {plannerB1Edited, plannerB2, "u = bool_union(b1, b2)"}));
    // std::get throws if the planner chose another kind of plan, so the test fails here instead of
    // reading the wrong alternative.
    const auto& dirty = std::get<ExecutionPlan::IncrementalBodies>(bodies.value);
    ASSERT_EQ(dirty.dirtyCommands.size(), 2u);
    // Order matters: the extrude has to come before the boolean that uses its body. The unchanged
    // b2 is absent although u reads it too.
    EXPECT_EQ(dirty.dirtyCommands[0].opcode(), "extrude");
    EXPECT_EQ(dirty.dirtyCommands[1].opcode(), "boolean");
    EXPECT_EQ(dirty.removeBodyNames, (std::vector<std::string>{"b1", "u"}));

    auto edited = base;
    edited[1] = "w = variable(12, driving=true)";
    const auto solve = planFor(base, edited);
    const auto& edits = std::get<ExecutionPlan::IncrementalSolve>(solve.value).edits;
    ASSERT_EQ(edits.size(), 1u);
    // The edit carries the new command, with 12, and not the one from the previous run, with 10.
    EXPECT_EQ(edits[0].as<CADCommand::ScalarVariable>().initialValue, 12.0);
}

// A dimension given as a number: the last run found the variable it made
// (command 9 here, under the parameter "2"), so a new number there is that
// variable's new value; anything else about the line still replays.
TEST_F(PlannerTest, ANewNumberOfALiteralDimensionIsAValueEdit) {
    // The sketch fills indices 0 to 8, so the dimension sits at 9 and the extrude at 10.
    const auto base = plannerWith(plannerSketch, {"distance(p2, p3, 4)", plannerB1});
    // "2" is the position of the number in distance(p2, p3, 4), counting from zero. The reference
    // 41 is an arbitrary marker that must come back unchanged in the plan.
    const LiteralDimension recorded{"2", toVarRef(41)};
    // An empty before means base, and at is the index in that previous list under which the
    // literal is recorded. Callers that pass a longer previous list must adjust at to match.
    auto planWithLiteral = [&](const PlannerLines& after, std::optional<LiteralDimension> literal,
                               const PlannerLines& before = {}, std::size_t at = 9) {
        auto commands = plannerCommands(before.empty() ? base : before);
        CompletedRun previous{std::move(commands), ""};
        if (literal) previous.literalDimensions.emplace(at, *literal);
        const auto newCommands = plannerCommands(after);
        return IncrementalExecutionPlanner::plan(
            newCommands, CommandDependencyGraph::signatures(newCommands), previous, "");
    };
    auto edited = [&](const std::string& line) {
        auto lines = base;
        lines[9] = line;
        return lines;
    };
    // Shared by the rows that must not become a value edit. The constraint has no name, so a dash
    // stands in its place.
    const std::string replay = "full replay (changed non-body or component-scoped command constraint '—')";
    // The first row meets all the conditions, and each later row breaks one: no recorded variable,
    // a record under another parameter, a variable where the number was, different points, or a
    // different constraint kind.
    struct Case {
        const char* label;
        PlannerLines after;
        std::optional<LiteralDimension> literal;
        std::string summary;
    } cases[] = {
        {"a new number", edited("distance(p2, p3, 4.5)"), recorded, "incremental solve — 1 value edit(s)"},
        {"no variable recorded", edited("distance(p2, p3, 4.5)"), std::nullopt, replay},
        {"the number under another parameter", edited("distance(p2, p3, 4.5)"), LiteralDimension{"value", toVarRef(41)},
         replay},
        {"a variable in place of the number", edited("distance(p2, p3, w)"), recorded, replay},
        {"other points", edited("distance(p1, p3, 4.5)"), recorded, replay},
        {"another kind", edited("angle(l1, l2, 4.5)"), recorded, replay},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(planWithLiteral(c.after, c.literal).summary(), c.summary);
    }

    // The edit carries the recorded variable and the new number, and every
    // command keeps its place's literal for the run after.
    auto twoEdits = edited("distance(p2, p3, 4.5)");
    // Edits a driving variable and a literal dimension together. One solve has to carry both, with
    // w listed under edits and the 4.5 under literals.
    twoEdits[1] = "w = variable(12, driving=true)";
    const auto plan = planWithLiteral(twoEdits, recorded);
    const auto& solve = std::get<ExecutionPlan::IncrementalSolve>(plan.value);
    // Asserted before indexing, so a plan without literals stops the test here instead of reading
    // past the end.
    ASSERT_EQ(solve.literals.size(), 1u);
    EXPECT_EQ(solve.literals[0].ref, toVarRef(41));
    EXPECT_EQ(solve.literals[0].value, 4.5);
    EXPECT_EQ(solve.edits.size(), 1u);
    EXPECT_EQ(plan.keptLiteralDimensions, (std::unordered_map<std::size_t, LiteralDimension>{{9, recorded}}));

    // A body removed above the line: it keeps its literal at its new place.
    auto withB2 = base;
    // In this previous list b2 takes index 9 and pushes the dimension to 10, which is why 10 is
    // passed as its recorded place below.
    withB2.insert(withB2.begin() + 9, plannerB2);
    const auto bodies = planWithLiteral(base, recorded, withB2, 10);
    EXPECT_EQ(bodies.summary(), "incremental bodies — 0 command(s) [], removing [b2]");
    // The key is the position in the new list: recorded at 10, the dimension moves up to 9 once b2
    // is gone. Keeping the old key would tie the variable to the extrude on the next run.
    EXPECT_EQ(bodies.keptLiteralDimensions, (std::unordered_map<std::size_t, LiteralDimension>{{9, recorded}}));
}
