/*
 * Checks that rerunning an edited CAD script in one session leaves the same model as running the
 * edited text in a fresh session. The table-driven test runs a first script, empties the captured
 * log, runs the second, then compares the logged execution plan, the executor's two flags and the
 * model view. Scripts are joined from string constants, and the order of joining matters because
 * later fragments read names that earlier ones define. The other tests reach a full replay by
 * different routes: a body added outside the script, incremental execution switched off, and a
 * variable binding removed between runs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Commands/CADCommandExecutor.hpp"
#include "Commands/CADScriptExecutor.hpp"
#include "Design/Bodies/ExtrudedBody.hpp"
#include "Design/Bodies/LoftedBody.hpp"
#include "Design/Bodies/MultiLoftedBody.hpp"
#include "Design/Bodies/RevolvedBody.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "IncrementalModelView.hpp"
#include "LogCapture.hpp"
#include "ScriptRunLoop.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/SketchModel.hpp"
#include "Utilities/AppLogger.hpp"

using namespace brenmoor;
using namespace incremental;

namespace {

// Keeps the script messages that start with the plan prefix and returns what follows it, in logged
// order. A run that logged no plan gives an empty list, so comparing with a one-element list also
// catches a missing or a second plan.
std::vector<std::string> planLines(LogCapture& log) {
    std::vector<std::string> plans;
    for (const auto& message : log.take(AppLogCategory::script)) {
        // rfind with position 0 can match at the very start only, so this is a prefix test. The
        // prefix is 16 characters long with its trailing space; change the text and the 16
        // together.
        if (message.rfind("Execution plan: ", 0) == 0) plans.push_back(message.substr(16));
    }
    return plans;
}

// Two closed outlines in one sketch: l1 to l4 bound a 10 x 6 rectangle, m1 to m3 a triangle with
// corners (20, 0), (24, 0) and (24, 4). No body is made here; the fragments below add them and
// need these line names to exist first.
const std::string kRectangles = "with_sketch(xy)\n"
                                "p1 = point2d(0, 0)\n"
                                "p2 = point2d(10, 0)\n"
                                "p3 = point2d(10, 6)\n"
                                "p4 = point2d(0, 6)\n"
                                "l1 = line2d(p1, p2)\n"
                                "l2 = line2d(p2, p3)\n"
                                "l3 = line2d(p3, p4)\n"
                                "l4 = line2d(p4, p1)\n"
                                "q1 = point2d(20, 0)\n"
                                "q2 = point2d(24, 0)\n"
                                "q3 = point2d(24, 4)\n"
                                "m1 = line2d(q1, q2)\n"
                                "m2 = line2d(q2, q3)\n"
                                "m3 = line2d(q3, q1)\n";
const std::string kB1 = "b1 = extrude(xy, region=region(loop=[l1, l2, l3, l4]), distance=5)\n";
// Differs from kB1 in the distance alone, 5 against 7, so swapping one for the other changes
// exactly one command.
const std::string kB1Taller = "b1 = extrude(xy, region=region(loop=[l1, l2, l3, l4]), distance=7)\n";
// Built on the m lines, sharing none with b1, so an edit of b1 must leave b2 out of the plan.
const std::string kB2 = "b2 = extrude(xy, region=region(loop=[m1, m2, m3]), distance=3)\n";

// A rectangle from the origin whose width is the driving variable w.
std::string drivenRectangle(const std::string& width, bool withHeight) {
    // The points are drawn at 10 x 6 whatever the width, and the constraints then move them. The
    // three points have six coordinates: the horizontals, the verticals and the width fix five,
    // and the height distance the sixth. Without it the sketch stays under-constrained. As w is
    // also the extrusion distance, one edit reaches both the sketch and the body.
    return "with_sketch(xy)\n"
           "w = variable(" +
           width +
           ", driving=true)\n"
           "p2 = point2d(10, 0)\n"
           "p3 = point2d(10, 6)\n"
           "p4 = point2d(0, 6)\n"
           "l1 = line2d(origin_xy, p2)\n"
           "l2 = line2d(p2, p3)\n"
           "l3 = line2d(p3, p4)\n"
           "l4 = line2d(p4, origin_xy)\n"
           "horizontal(line=l1)\n"
           "vertical(line=l2)\n"
           "horizontal(line=l3)\n"
           "vertical(line=l4)\n"
           "distance(origin_xy, p2, w)\n" +
           (withHeight ? "distance(p2, p3, 6)\n" : "") +
           "b1 = extrude(xy, region=region(loop=[l1, l2, l3, l4]), distance=w)\n";
}

// Component "peg", a 10 x 10 post 20 tall with anchors at its base and tip,
// placed three times: moved, turned and mated at once onto a's tip, and
// solved onto the point t.
const std::string kPegBlock = "component_begin(name=peg)\n"
                              "with_sketch(xy)\n"
                              "qa = point2d(0, 0)\n"
                              "qb = point2d(10, 0)\n"
                              "qc = point2d(10, 10)\n"
                              "qd = point2d(0, 10)\n"
                              "qab = line2d(qa, qb)\n"
                              "qbc = line2d(qb, qc)\n"
                              "qcd = line2d(qc, qd)\n"
                              "qda = line2d(qd, qa)\n"
                              "peg = extrude(xy, region=region(loop=[qab, qbc, qcd, qda]), distance=20)\n"
                              "base = point(5, 5, 0)\n"
                              "tip = point(5, 5, 20)\n"
                              "component_export(peg)\n"
                              "component_export_point(base, base)\n"
                              "component_export_point(tip, tip)\n"
                              "component_end()\n";
// Order counts here: b's mate reads a.tip, and c's mate reads t. With a moved by 30 along x, its
// tip lies at (35, 5, 20).
const std::string kPegInstances = "a = instance(peg, translate=(30, 0, 0))\n"
                                  "b = instance(peg, axis=(1, 0, 0), angle=90)\n"
                                  "mate_coincident(b, base, a.tip)\n"
                                  "t = point(0, 0, 50)\n"
                                  "c = instance(peg)\n"
                                  "mate(c, base, t)\n";
// b1 stands outside the component block, so a case can edit it while the block, the instances and
// the mates keep their text.
const std::string kPegs = kRectangles + kB1 + kPegBlock + kPegInstances;

// Replaces the first occurrence only, so `from` must be specific enough to hit the intended
// command first. When it is absent the expectation records the failure without stopping, and the
// replace call then throws std::out_of_range because npos lies past the end.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

class IncrementalRunTest : public ::testing::Test {
protected:
    // The override belongs to the settings, not to the fixture, so it would outlast the test if
    // TearDown did not clear it.
    void SetUp() override { AppLogSettings::setOverride(AppLogLevel::info); }
    void TearDown() override { AppLogSettings::setOverride(std::nullopt); }
    LogCapture log;
};

}  // namespace

// Run A, then B; a fresh document runs B from scratch. The incremental model
// must be the fresh one: bit for bit on the bodies path, within rounding
// after a re-solve.
TEST_F(IncrementalRunTest, ARerunGivesTheModelAFullReplayGives) {
    // u reads both bodies, so an edit of b1 has to bring u into the plan even though u's own text
    // is unchanged.
    const std::string withUnion = kRectangles + kB1 + kB2 + "u = bool_union(b1, b2)\n";
    // The same name is given to two bodies in turn; the case then edits the second, whose distance
    // is the one that reads 6.
    const std::string loop = kRectangles + "box = extrude(xy, region=region(loop=[l1, l2, l3, l4]), distance=5)\n" +
                             "box = extrude(xy, region=region(loop=[m1, m2, m3]), distance=6)\n";
    const std::string twoSketches = "with_sketch(xy)\np = point2d(1, 2)\nwith_sketch(yz)\nq = point2d(3, 4)\n";
    // The update moves p3 before b1 reads the outline. The case swaps the property x for y, so the
    // set of properties changes and not just a value.
    const std::string unconstrained = kRectangles + "update(p3: {x: 11})\n" + kB1;
    // `plan` is the logged text without its prefix. `bodiesPath` is the expected answer of
    // lastRunUsedIncremental, which stays false for an incremental solve as that has a flag of its
    // own. A tolerance of 0 asks for exact equality.
    struct Case {
        const char* label;
        std::string before, after;
        std::string plan;
        bool bodiesPath = false;
        double tolerance = 0;
    } cases[] = {
        {"unchanged", kRectangles + kB1 + kB2, kRectangles + kB1 + kB2,
         "incremental bodies — 0 command(s) [], removing []", true},
        {"one extrude's distance", kRectangles + kB1 + kB2, kRectangles + kB1Taller + kB2,
         "incremental bodies — 1 command(s) [b1], removing [b1]", true},
        {"an extrude read by a boolean", withUnion, replaced(withUnion, kB1, kB1Taller),
         "incremental bodies — 2 command(s) [b1, u], removing [b1, u]", true},
        {"colour only", kRectangles + kB1 + kB2 + "set_color(b1, red)\n",
         kRectangles + kB1 + kB2 + "set_color(b1, blue)\n", "incremental bodies — 1 command(s) [], removing []", true},
        // A removed setting gives the body what its command gave it; a
        // changed cell size remakes the body, whose mesh it decides.
        {"an export mark removed", kRectangles + kB1 + kB2 + "set_export(b1, false)\n", kRectangles + kB1 + kB2,
         "incremental bodies — 1 command(s) [b1], removing [b1]", true},
        {"one of two colours removed", kRectangles + kB1 + "set_color(b1, red)\nset_color(b1, blue)\n",
         kRectangles + kB1 + "set_color(b1, red)\n", "incremental bodies — 1 command(s) [], removing []", true},
        {"the first of two colours changed", kRectangles + kB1 + "set_color(b1, red)\nset_color(b1, blue)\n",
         kRectangles + kB1 + "set_color(b1, green)\nset_color(b1, blue)\n",
         "incremental bodies — 2 command(s) [], removing []", true},
        {"a cell size removed", withUnion + "set_cell_size(u, 1)\n", withUnion,
         "incremental bodies — 1 command(s) [u], removing [u]", true},
        {"a cell size changed under a copy", kRectangles + kB1 + "set_cell_size(b1, 1)\nm = move(b1, dx=30)\n",
         kRectangles + kB1 + "set_cell_size(b1, 0.5)\nm = move(b1, dx=30)\n",
         "incremental bodies — 3 command(s) [b1, m], removing [b1, m]", true},
        {"last body deleted", kRectangles + kB1 + kB2, kRectangles + kB1,
         "incremental bodies — 0 command(s) [], removing [b2]", true},
        {"body added at the end", kRectangles + kB1, kRectangles + kB1 + kB2,
         "incremental bodies — 1 command(s) [b2], removing [b2]", true},
        {"driving variable, fully constrained", drivenRectangle("10", true), drivenRectangle("12", true),
         "incremental solve — 1 value edit(s)", false, 1e-9},
        {"driving variable, under-constrained", drivenRectangle("10", false), drivenRectangle("12", false),
         "full replay (value edit in an under-constrained sketch)"},
        {"a name defined twice", loop, replaced(loop, "distance=6", "distance=7"),
         "full replay (name 'box' is defined more than once)"},
        {"a point moved to another sketch", twoSketches,
         "with_sketch(xy)\nwith_sketch(yz)\np = point2d(1, 2)\nq = point2d(3, 4)\n",
         "full replay (commands reordered)"},
        {"an update of other properties", unconstrained, replaced(unconstrained, "{x: 11}", "{y: 7}"),
         "full replay (changed non-body or component-scoped command updateObjects '—')"},
        {"a sketch point moved", kRectangles + kB1,
         replaced(kRectangles + kB1, "p2 = point2d(10, 0)", "p2 = point2d(11, 0)"),
         "full replay (changed non-body or component-scoped command point2D 'p2')"},
        // Instances and mates: unchanged they are left as they stand, and
        // body commands beside them take the bodies path; any change to
        // them, their block or a mate's target replays fully.
        {"unchanged instances and mates", kPegs, kPegs, "incremental bodies — 0 command(s) [], removing []", true},
        {"an extrude beside instances", kPegs, replaced(kPegs, kB1, kB1Taller),
         "incremental bodies — 1 command(s) [b1], removing [b1]", true},
        {"an instance part's colour", kPegs + "set_color(a, red)\n", kPegs + "set_color(a, blue)\n",
         "incremental bodies — 1 command(s) [], removing []", true},
        {"an instance's placement", kPegs, replaced(kPegs, "translate=(30, 0, 0)", "translate=(40, 0, 0)"),
         "full replay (changed non-body or component-scoped command instance 'a')"},
        {"a coincident mate's offset", kPegs, replaced(kPegs, "a.tip)", "a.tip, offset=(0, 0, 5))"),
         "full replay (changed non-body or component-scoped command mateCoincident '—')"},
        {"a solved mate's target", kPegs, replaced(kPegs, "point(0, 0, 50)", "point(0, 0, 60)"),
         "full replay (changed non-body or component-scoped command point3D 't')"},
        {"an extrude inside the block", kPegs, replaced(kPegs, "distance=20", "distance=25"),
         "full replay (changed non-body or component-scoped command extrude 'peg')"},
        {"a solved mate removed", kPegs, replaced(kPegs, "mate(c, base, t)\n", ""),
         "full replay (removed non-body or component-scoped command mate)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A new session for each case, so no executor state or document carries over from the case
        // before.
        IncrementalSession session;
        ASSERT_TRUE(session.run(c.before)) << session.executor->lastError().value_or("");
        // Has to be read before the second run, as it is the reference for the mesh comparison at
        // the end of the loop.
        const auto meshesBefore = viewOf(session).meshes;
        // Drops what has been logged so far, including the first run's messages and those of the
        // previous case's fresh session. Otherwise their plans would be counted below.
        log.take(AppLogCategory::script);
        ASSERT_TRUE(session.run(c.after)) << session.executor->lastError().value_or("");
        EXPECT_EQ(planLines(log), std::vector<std::string>{c.plan});
        EXPECT_EQ(session.executor->lastRunUsedIncremental(), c.bodiesPath);
        // Derived from the plan text, so a case needs no second flag: one starting with
        // "incremental bodies" or "full replay" expects false here.
        EXPECT_EQ(session.executor->lastRunUsedIncrementalSolve(), c.plan.starts_with("incremental solve"));

        // Started after the plan has been read, because this run writes to the same captured log.
        IncrementalSession fresh;
        ASSERT_TRUE(fresh.run(c.after)) << fresh.executor->lastError().value_or("");
        const auto got = viewOf(session);
        expectSameModel(got, viewOf(fresh), c.tolerance);
        // Picks the three cases whose first script paints b1 red. Their edits touch colour
        // commands alone, so no body is remade and the meshes must equal those from before the
        // rerun.
        if (c.bodiesPath && c.before.find("set_color(b1, red)") != std::string::npos) {
            EXPECT_EQ(got.meshes, meshesBefore) << "a colour keeps every mesh object";
        }
    }
}

TEST_F(IncrementalRunTest, ABodyAddedByHandMakesTheNextRunReplayFully) {
    IncrementalSession session;
    ASSERT_TRUE(session.run(kRectangles + kB1));
    // Goes straight into the design without passing through the executor. The script is then rerun
    // unchanged, which would otherwise give a plan with no commands, so the replay can come from
    // nothing but this body.
    session.design->bodies().addBody(ExtrudedBody::create(
        Uuid(), "by_hand", SketchProfile{0, {{0, 0}, {1, 0}, {1, 1}}, std::nullopt, std::nullopt, std::nullopt},
        session.design->variables().makeVarRef(1), ExtrusionDirection::positive));
    log.take(AppLogCategory::script);
    ASSERT_TRUE(session.run(kRectangles + kB1));
    EXPECT_EQ(planLines(log), std::vector<std::string>{"full replay (document state drifted since last run)"});
    IncrementalSession fresh;
    ASSERT_TRUE(fresh.run(kRectangles + kB1));
    // The fresh document never had the extra body, so equality also shows that the replay removed
    // it.
    expectSameModel(viewOf(session), viewOf(fresh), 0);
}

TEST_F(IncrementalRunTest, SwitchedOffThePlanIsLoggedAndTheRunReplaysFully) {
    IncrementalSession session;
    // Set before the first run and left off, so it governs both runs.
    session.executor->setIncrementalExecutionEnabled(false);
    ASSERT_TRUE(session.run(kRectangles + kB1));
    log.take(AppLogCategory::script);
    ASSERT_TRUE(session.run(kRectangles + kB1Taller));
    const auto messages = log.take(AppLogCategory::script);
    // The prefix is part of the searched text because these are raw messages, not planLines
    // output. The plan is still worked out and logged while switched off; the flag below shows
    // that it was not followed.
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        "Execution plan: incremental bodies — 1 command(s) [b1], removing [b1]"),
              messages.end());
    EXPECT_FALSE(session.executor->lastRunUsedIncremental());
    IncrementalSession fresh;
    ASSERT_TRUE(fresh.run(kRectangles + kB1Taller));
    expectSameModel(viewOf(session), viewOf(fresh), 0);
}

TEST_F(IncrementalRunTest, AValueEditWhoseBindingIsGoneEscalatesToAFullReplay) {
    IncrementalSession session;
    ASSERT_TRUE(session.run(drivenRectangle("10", true)));
    // Takes the binding away behind the executor's back. The edit from 10 to 12 is still planned
    // as an incremental solve, which then finds no variable to update.
    session.executor->executor().context().removeVariable("w");
    log.take(AppLogCategory::script);
    ASSERT_TRUE(session.run(drivenRectangle("12", true))) << session.executor->lastError().value_or("");
    EXPECT_TRUE(log.contains("Incremental solve failed (Invalid reference: Variable 'w' has no live binding/value for "
                             "incremental update); escalating to full replay."));
    // The run succeeded in the end, so the error of the abandoned attempt must not linger.
    EXPECT_FALSE(session.executor->lastError());
    EXPECT_FALSE(session.executor->lastRunUsedIncrementalSolve());
    IncrementalSession fresh;
    ASSERT_TRUE(fresh.run(drivenRectangle("12", true)));
    // Exact equality, where the successful solve in the table above is allowed 1e-9: the model
    // comes from a replay here.
    expectSameModel(viewOf(session), viewOf(fresh), 0);
}
