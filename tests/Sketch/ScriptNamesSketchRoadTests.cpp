/*
 * Checks how script names travel between the executor's context, the sketch elements and the
 * command logger. The fixture draws a square with the replay flag on and then clears it, so that
 * constraints run by a test are logged like a user's edits. One group of tests reads the lines
 * that constraints write and the geometry they solve, and another updates objects by name. The
 * rest call syncVariablesToCommandLogger and compare the names it puts on elements, in the
 * logger's registry and in its dimension variables.
 */
#include <gtest/gtest.h>

#include "ChangeCount.hpp"
#include "Commands/CADCommand.hpp"
#include "Commands/CADCommandExecutor.hpp"
#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADDimensionVariableBook.hpp"
#include "Design/Bodies/ExtrudedBody.hpp"
#include "Design/Bodies/RevolvedBody.hpp"
#include "Design/Constraints/RadiusConstraint.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Point3D.hpp"
#include "ExecutorTestSupport.hpp"
#include "LogCapture.hpp"
#include "RecordingSketchModel.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"

using namespace brenmoor;

namespace {

using C = CADCommand;

// An executor replaying into a document's sketch model: a 20 × 20 square
// a b c d on XY with its sides ab bc cd da and a driving scalar w = 20, drawn
// as a replay draws them. Afterwards the model logs edits as the user's own.
class ScriptNamesTest : public ::testing::Test {
protected:
    ScriptNamesTest() {
        model->replay().setExecutingScript(true);
        // The drawing order matters: the update test fetches d from the model as points().at(3).
        for (const auto& [name, x, y] :
             {std::tuple{"a", 0.0, 0.0}, {"b", 20.0, 0.0}, {"c", 20.0, 20.0}, {"d", 0.0, 20.0}}) {
            executor.execute(C::Point2D{name, x, y});
        }
        for (const auto& [name, p1, p2] :
             {std::tuple{"ab", "a", "b"}, {"bc", "b", "c"}, {"cd", "c", "d"}, {"da", "d", "a"}}) {
            executor.execute(C::Line2D{name, p1, p2});
        }
        // w equals the side length, so a distance of w between a and b already holds and moves
        // nothing.
        executor.execute(C::ScalarVariable{"w", 20.0, false, true});
        // Left on, the flag would keep the constraints in the tests from writing their lines.
        model->replay().setExecutingScript(false);
    }

    // This refers to the live list, so a test has to copy the size before it runs a command.
    const std::vector<std::string>& lines() const { return logger().commands(); }
    CADCommandLogger& logger() const { return *model->commandLogger(); }
    std::shared_ptr<Point2D> point(const std::string& name) const { return context.variable<Point2D>(name); }
    // The sketch point links to its 3D twin only weakly, so the result is null once the twin is
    // gone. The name itself must be bound to a 2D point, as it is dereferenced unchecked.
    std::shared_ptr<Point3D> point3D(const std::string& name) const { return point(name)->point3D.lock(); }
    // The name the logger's registry holds for a model object.
    std::optional<std::string> registered(const Element3D& element) const {
        const auto& map = logger().symbolRegistry().variableMap;
        const auto found = map.find(element.objectId());
        return found == map.end() ? std::nullopt : std::optional(found->second);
    }

    // Members are built in this order, and each of the next three needs the ones above it: the
    // model takes the design, the executor takes both, and context refers into the executor.
    std::shared_ptr<Design> design = Design::create();
    std::shared_ptr<RecordingSketchModel> model = RecordingSketchModel::create(design);
    CADCommandExecutor executor{design, model};
    CADCommandContext& context = executor.context();
};

// ---- Constraints ----------------------------------------------------------------

TEST_F(ScriptNamesTest, DimensionsWriteTheirLineOnlyWithUILoggingAndNamedElements) {
    auto before = lines().size();
    // The line must repeat the arguments as the script gave them, with w by name and not as 20.
    executor.execute(C::Constraint{"distance", {{"p0", "a"}, {"p1", "b"}, {"distance", "w"}}});
    ASSERT_EQ(lines().size(), before + 1);
    EXPECT_EQ(lines().back(), "cad.distance(p0=a, p1=b, distance=w)");
    // Numbered keys stand for positional arguments, so they are written without a key.
    executor.execute(C::Constraint{"angle", {{"0", "ab"}, {"1", "bc"}, {"2", "90"}}});
    EXPECT_EQ(lines().back(), "cad.angle(ab, bc, 90)");

    // An element without a script name cannot stand in a line.
    context.setVariable("loose", Point3D::create(design, 5, 5, 0));
    // Counted afresh, because the two constraints above have each added a line.
    before = lines().size();
    executor.execute(C::Constraint{"distance", {{"p0", "a"}, {"p1", "loose"}, {"distance", "10"}}});
    EXPECT_EQ(lines().size(), before);

    model->replay().setExecutingScript(true);  // a replay writes nothing
    executor.execute(C::Constraint{"length", {{"line", "cd"}, {"length", "20"}}});
    EXPECT_EQ(lines().size(), before);
}

TEST_F(ScriptNamesTest, RegistryConstraintsAreLoggedWithTheirElementsOnly) {
    const auto before = lines().size();
    executor.execute(C::Constraint{"horizontal", {{"line", "ab"}}});
    ASSERT_EQ(lines().size(), before + 1);
    EXPECT_EQ(lines().back(), "cad.horizontal(line=ab)");

    model->replay().setExecutingScript(true);
    executor.execute(C::Constraint{"vertical", {{"line", "bc"}}});
    // Still one more than at the start: the line from the horizontal constraint, and none from the
    // replayed vertical one.
    EXPECT_EQ(lines().size(), before + 1);
}

TEST_F(ScriptNamesTest, ASolvedConstraintReachesTheSketchPoints) {
    // The diagonal starts at √800 ≈ 28.3, so the solver really has to move points to reach 40.
    executor.execute(C::Constraint{"distance", {{"p0", "a"}, {"p1", "c"}, {"distance", "40"}}});
    EXPECT_NEAR((point("a")->p - point("c")->p).norm(), 40, 1e-6);
    // Solving may shift any corner, so each sketch position is compared with its 3D twin, and not
    // just a and c.
    for (const char* name : {"a", "b", "c", "d"}) {
        EXPECT_NEAR(point(name)->p.x(), point3D(name)->x(), 1e-9) << name;
        EXPECT_NEAR(point(name)->p.y(), point3D(name)->y(), 1e-9) << name;
    }
}

TEST_F(ScriptNamesTest, AnArcWithoutCircleGetsOneOnTheModelsPlane) {
    const auto arc = Arc2D::create(point("a"), point("b"), point("d"), false);
    context.setVariable("arc", arc);
    // The arc must start without a 3D circle, or the test would not show that the constraint
    // creates one.
    ASSERT_FALSE(arc->arc3D);
    // An empty string means that the command ran without a failure.
    EXPECT_EQ(commandFailure(executor, C::Constraint{"radius", {{"circle", "arc"}, {"radius", "15"}}}), "");
    ASSERT_TRUE(arc->arc3D);
    EXPECT_NEAR(arc->arc3D->radius(), 15, 1e-6);
    bool constrained = false;
    for (const auto& constraint : design->constraints()) {
        if (const auto radius = std::dynamic_pointer_cast<RadiusConstraint>(constraint)) {
            // Compared by pointer: the radius constraint has to hold the very circle the arc was
            // given, and one match among the constraints is enough.
            constrained = constrained || radius->circle == arc->arc3D;
        }
    }
    EXPECT_TRUE(constrained);
}

// ---- Updates --------------------------------------------------------------------

TEST_F(ScriptNamesTest, UpdatesFindSketchNamesTheContextForgotAndSyncEveryPlane) {
    // With both the 2D and the 3D name removed, the context can no longer resolve "d". Only the
    // name stored on the sketch point is left to find it by.
    context.removeVariable("d");
    context.removeVariable("d_3d");
    const auto d = model->points().at(3);
    ASSERT_EQ(d->scriptSymbolName, "d");
    EXPECT_EQ(commandFailure(executor, C::UpdateObjects{{{"d", {{"x", 1}, {"y", 19}}}}}), "");
    EXPECT_NEAR(d->p.x(), 1, 1e-9);
    EXPECT_NEAR(d->p.y(), 19, 1e-9);
    // A name known neither to the context nor to the sketch is still an error.
    EXPECT_EQ(commandFailure(executor, C::UpdateObjects{{{"zz", {{"x", 1}}}}}),
              "Invalid reference: Object 'zz' not found in script context or current UI");
}

// ---- Variable sync --------------------------------------------------------------

TEST_F(ScriptNamesTest, WithoutASketchModelTheSyncOnlyWarns) {
    // Shares the design but gets no model, so the fixture's logger must not learn about v.
    CADCommandExecutor headless{design};
    headless.execute(C::ScalarVariable{"v", 1.0, false, false});
    // Starts after the variable is made, so the warning can be compared as the only message.
    LogCapture log;
    headless.constraints().syncVariablesToCommandLogger();
    EXPECT_EQ(log.messages(),
              std::vector<std::string>{"syncVariablesToCommandLogger skipped because no sketch model is attached."});
    EXPECT_FALSE(logger().dimensionVariables().dimensionVariableRef("v"));
}

TEST_F(ScriptNamesTest, TheLongestNameThenTheFirstInTextOrderWins) {
    // "corner" beats "a" by length. "aa" and "ab" are equally long, so text order picks "aa", and
    // for the same reason "zz" loses to "cd".
    context.setVariable("corner", point("a"));
    context.setVariable("aa", context.variable<Line2D>("ab"));
    context.setVariable("zz", context.variable<Line2D>("cd"));
    // Longer than "b", so it would win if names bound to 3D elements took part.
    context.setVariable("b3", point3D("b"));  // a 3D element names nothing
    executor.constraints().syncVariablesToCommandLogger();
    EXPECT_EQ(point("a")->scriptSymbolName, "corner");
    EXPECT_EQ(logger().existingVariableName(*point("a")), "corner");
    EXPECT_EQ(context.variable<Line2D>("ab")->scriptSymbolName, "aa");
    EXPECT_EQ(context.variable<Line2D>("cd")->scriptSymbolName, "cd");
    EXPECT_EQ(point("b")->scriptSymbolName, "b");
}

TEST_F(ScriptNamesTest, EveryRegistrationCountsAndScalarsAnnounceTheirChange) {
    // Four points and four lines, each in the stored and the published lists
    // of the current plane, and two scalars.
    executor.execute(C::ScalarVariable{"h", 5.0, true, false});
    ChangeCount changes(logger().didChange);
    LogCapture log;
    executor.constraints().syncVariablesToCommandLogger();
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{"Syncing script variables to command logger via 3D object matching...",
                                        "Synced 18 script variables to command logger"}));
    // One signal for the whole sync, not one per scalar.
    EXPECT_EQ(changes.emitted(), 1);
    // The book is asked both ways, from name to reference and from reference to name.
    EXPECT_EQ(logger().dimensionVariables().dimensionVariableRef("w"), context.scalarVariable("w")->ref);
    EXPECT_EQ(logger().dimensionVariables().dimensionVariableName(context.scalarVariable("h")->ref), "h");

    // Registered before or not, they are announced again.
    executor.constraints().syncVariablesToCommandLogger();
    // The count is 1 again and not 2, so a reading covers only the changes since the one before.
    EXPECT_EQ(changes.emitted(), 1);
}

TEST_F(ScriptNamesTest, AnElementWhoseTwinIsGoneIsNeverNamed) {
    // Created outside the model, so it has no 3D twin to be matched by.
    const auto stray = Point2D::create(7, 7);
    context.setVariable("stray", stray);
    LogCapture log;
    executor.constraints().syncVariablesToCommandLogger();
    EXPECT_FALSE(stray->scriptSymbolName);
    // The square's 16 registrations and w make 17; the stray point adds nothing.
    EXPECT_TRUE(log.contains("Synced 17 script variables to command logger"));
}

// The symmetric box has two ends, told apart as "pos" and "neg". The slab grows one way only, so
// its far points carry just "_v" and the corner index.
TEST_F(ScriptNamesTest, ExtrudedTopologyPointsAreNamedAfterTheirBody) {
    model->replay().setExecutingScript(true);
    const RegionIntent square(RegionIntent::Loop{{"ab"}, {"bc"}, {"cd"}, {"da"}}, std::nullopt, {});
    executor.execute(C::Extrude{.name = "box",
                                .planeName = "XY",
                                .regionIntent = square,
                                .distance = 10.0,
                                .direction = ExtrusionDirection::symmetric});
    executor.execute(C::Extrude{.name = "slab",
                                .planeName = "XY",
                                .regionIntent = square,
                                .distance = 2.0,
                                .direction = ExtrusionDirection::positive});
    model->replay().setExecutingScript(false);
    // The replay flag is off again by now, and the points get their registry names from this call.
    executor.constraints().syncVariablesToCommandLogger();
    const auto& box = *design->bodies().extrudedBodies().at(0)->topology();
    const auto& slab = *design->bodies().extrudedBodies().at(1)->topology();
    ASSERT_EQ(box.farEndPoints.size(), 4u);
    // Guards the dereference in the loop, as the negative end is optional.
    ASSERT_TRUE(box.negativeEndPoints);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(registered(*box.farEndPoints[i]), "box_pos_v" + std::to_string(i));
        EXPECT_EQ(registered(*(*box.negativeEndPoints)[i]), "box_neg_v" + std::to_string(i));
        EXPECT_EQ(registered(*slab.farEndPoints[i]), "slab_v" + std::to_string(i));
    }
}

TEST_F(ScriptNamesTest, RevolvedHolesCountFromZeroAndHaveNoNegativeEnd) {
    // Built by hand, because the test needs a topology with holes and a negative end that it
    // controls point by point.
    const auto ring = RevolvedBody::create(
        Uuid::generate(), "ring", SketchProfile{0, {{0, 0}, {1, 0}, {1, 1}}, std::nullopt, std::nullopt, std::nullopt},
        {0, 0}, {0, 1}, design->variables().makeVarRef(360));
    const auto fixed = [&](double x) { return Point3D::create(design, x, 0, 0); };
    BodyTopology topology;
    topology.farEndPoints = {fixed(1)};
    topology.negativeEndPoints = std::vector{fixed(2)};  // not a revolved body's
    // Two holes of different size show that the hole index counts on while the point index starts
    // again at 0 in each hole.
    topology.holeTopologies = std::vector<HoleTopology>{{{fixed(3)}, {}, {}, {}}, {{fixed(4), fixed(5)}, {}, {}, {}}};
    ring->setTopology(topology);
    design->bodies().addBody(ring);
    executor.constraints().syncVariablesToCommandLogger();
    EXPECT_EQ(registered(*topology.farEndPoints[0]), "ring_v0");
    // The points at this end are present in the topology but must stay out of the registry.
    EXPECT_EQ(registered(*(*topology.negativeEndPoints)[0]), std::nullopt);
    EXPECT_EQ(registered(*(*topology.holeTopologies)[0].farEndPoints[0]), "ring_h0_v0");
    EXPECT_EQ(registered(*(*topology.holeTopologies)[1].farEndPoints[0]), "ring_h1_v0");
    EXPECT_EQ(registered(*(*topology.holeTopologies)[1].farEndPoints[1]), "ring_h1_v1");
}

}  // namespace
