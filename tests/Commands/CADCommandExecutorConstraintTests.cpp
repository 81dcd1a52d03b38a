/*
 * Runs constraint and update commands against a small sketch and reads the constraints, variables
 * and point positions they leave. A constraint command turns its text parameters into numbers,
 * scalar variables or 3D elements, picks the ones its type needs, adds the constraint and solves,
 * so a test can check both what was built and where the points went. Sketch commands name 2D
 * objects, but the constraints hold on their 3D twins, bound under the same name with _3d added.
 * Update commands write values into the variables before solving. The last test covers how a body
 * is looked up by name.
 */
#include <gtest/gtest.h>

#include "Commands/CADCommandError.hpp"
#include "Commands/CADCommandExecutor.hpp"
#include "ConstraintLists.hpp"
#include "Design/Constraints/AngleConstraint.hpp"
#include "Design/Constraints/HorizontalConstraint.hpp"
#include "Design/Constraints/ParallelConstraint.hpp"
#include "Design/Constraints/PointPointDistance.hpp"
#include "Design/Constraints/RadiusConstraint.hpp"
#include "Design/Constraints/VerticalConstraint.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Sphere3D.hpp"
#include "ExecutorTestSupport.hpp"
#include "LogCapture.hpp"

using namespace brenmoor;

namespace {

using Raw = ConstraintCommands::RawConstraintParameters;

// Two sketch points a, b on XY joined by line ab, a second line cd, and a
// driving scalar variable w = 25.
class ConstraintCommandTest : public ::testing::Test {
protected:
    std::shared_ptr<Design> design = Design::create();
    CADCommandExecutor executor{design};
    CADCommandContext& context = executor.context();

    // Points come before the lines that name them. ab is 30 long and lies along x; cd runs from
    // (0,10) to (20,15), so it is about 20.6 long and neither horizontal nor vertical. The
    // constraints below therefore have something to move.
    void SetUp() override {
        executor.execute(CADCommand::Point2D{"a", 0, 0});
        executor.execute(CADCommand::Point2D{"b", 30, 0});
        executor.execute(CADCommand::Point2D{"c", 0, 10});
        executor.execute(CADCommand::Point2D{"d", 20, 15});
        executor.execute(CADCommand::Line2D{"ab", "a", "b", false});
        executor.execute(CADCommand::Line2D{"cd", "c", "d", false});
        executor.execute(CADCommand::ScalarVariable{"w", 25.0, false, true});
    }

    std::string failure(const std::string& type, const Raw& parameters) {
        return failureOf([&] { executor.execute(CADCommand::Constraint{type, parameters}); });
    }
    std::shared_ptr<Point3D> point(const std::string& name) { return context.variable<Point3D>(name + "_3d"); }
    std::shared_ptr<Line3D> line(const std::string& name) { return context.variable<Line3D>(name + "_3d"); }
    // Measured between the 3D twins, as those are what the constraints refer to.
    double distance(const std::string& p, const std::string& q) {
        return (point(p)->toVector() - point(q)->toVector()).norm();
    }
};

TEST_F(ConstraintCommandTest, DistanceByPositionOrByNameBindsANewFixedVariableAndSolves) {
    // Three spellings of one constraint. In the last, p0 names the line ab, which is no point, so
    // the search goes on to key 0, and the value is already a number instead of text. The
    // constraints pile up in one design, which works because all three ask for 40.
    for (const Raw& parameters :
         {Raw{{"0", "a"}, {"1", "b"}, {"2", "40"}}, Raw{{"p0", "a"}, {"p1", "b"}, {"distance", "40"}},
          Raw{{"p0", "ab"}, {"0", "a"}, {"p1", "b"}, {"value", 40.0}}}) {
        SCOPED_TRACE(parameters.begin()->first);
        const auto before = constraintsOf<PointPointDistance>(*design).size();
        executor.execute(CADCommand::Constraint{"distance", parameters});
        const auto made = constraintsOf<PointPointDistance>(*design);
        ASSERT_EQ(made.size(), before + 1);
        EXPECT_EQ(made.back()->p0, point("a"));
        EXPECT_EQ(made.back()->p1, point("b"));
        // The number gets a variable of its own, held fixed so that the solver moves the points
        // and leaves the 40 alone.
        EXPECT_EQ(design->variables().variableValue(made.back()->refDist), 40.0);
        EXPECT_TRUE(design->variables().isVariableFixed(made.back()->refDist));
        EXPECT_NEAR(distance("a", "b"), 40, 1e-6);
    }
}

TEST_F(ConstraintCommandTest, LengthHoldsTheLineEndPointsAndAScalarValueDrivesItsOwnVariable) {
    // If the next free reference is the same afterwards, no variable was made for the length: w
    // itself is the dimension, and cd has to grow from about 20.6 to 25.
    const auto next = design->variables().nextRef();
    executor.execute(CADCommand::Constraint{"length", {{"line", "cd"}, {"length", "w"}}});
    const auto made = constraintsOf<PointPointDistance>(*design);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->p0, line("cd")->p1);
    EXPECT_EQ(made[0]->p1, line("cd")->p2);
    EXPECT_EQ(made[0]->refDist, context.scalarVariable("w")->ref);
    EXPECT_EQ(design->variables().nextRef(), next);
    EXPECT_NEAR(distance("c", "d"), 25, 1e-6);
}

TEST_F(ConstraintCommandTest, AngleAndRadiusBuildTheirConstraints) {
    executor.execute(CADCommand::Constraint{"angle", {{"0", "ab"}, {"1", "cd"}, {"2", "30"}}});
    const auto angles = constraintsOf<AngleConstraint>(*design);
    ASSERT_EQ(angles.size(), 1u);
    // The angle is stored in degrees, just as it was written. With no plane named, the XY plane of
    // the current sketch is taken.
    EXPECT_EQ(design->variables().variableValue(angles[0]->refAngle), 30.0);
    EXPECT_EQ(angles[0]->plane, design->referenceSystem().list()[0]);

    const auto circle =
        Circle3D::create(design, Sphere3D::create(design, point("a"), 3), design->referenceSystem().list()[0]);
    context.setVariable("circle", circle);
    // An expression linear in w is accepted: 2 * 25 makes 50, and the circle grows from its radius
    // of 3.
    executor.execute(CADCommand::Constraint{"radius", {{"circle", "circle"}, {"radius", "2*w"}}});
    const auto radii = constraintsOf<RadiusConstraint>(*design);
    ASSERT_EQ(radii.size(), 1u);
    EXPECT_NEAR(circle->radius(), 50, 1e-6);
}

TEST_F(ConstraintCommandTest, FailuresNameWhatIsMissing) {
    const auto arc = Arc2D::create(
        context.variable<Point2D>("a"), context.variable<Point2D>("b"), context.variable<Point2D>("c"), false);
    context.setVariable("arc", arc);  // no 3D circle, no sketch model to make one
    // A name that leads to the wrong kind of object counts as missing, as with the point given for
    // a line or the arc that has no circle. The text nan is not read as a number and so is looked
    // up as a variable, and w*w is refused where 2*w is taken, since a dimension has to be linear
    // in its variables.
    struct Case {
        std::string type;
        Raw parameters;
        std::string expected;
    } cases[] = {
        {"foo", {{"line", "ab"}}, "Invalid reference: Unknown constraint type: foo"},
        {"distance",
         {{"p0", "a"}, {"p1", "b"}},
         "Invalid reference: Missing dimension value parameter (distance or value or 2)"},
        {"distance", {{"p0", "a"}, {"distance", "4"}}, "Invalid reference: Distance constraint requires p0 and p1"},
        {"length", {{"line", "a"}, {"value", "4"}}, "Invalid reference: Length constraint requires line parameter"},
        {"pointlinedistance", {{"point", "a"}}, "Invalid reference: Point-line distance requires point and line"},
        {"radius",
         {{"circle", "arc"}, {"radius", "2"}},
         "Invalid reference: Radius constraint requires circle parameter"},
        {"angle", {{"line1", "ab"}, {"angle", "2"}}, "Invalid reference: Angle constraint requires two lines"},
        {"distance", {{"p0", "a"}, {"p1", "b"}, {"distance", "nan"}}, "Invalid reference: Unknown variable 'nan'."},
        {"distance",
         {{"p0", "a"}, {"p1", "b"}, {"distance", "w*w"}},
         "Invalid reference: Invalid dimension expression 'w*w': Nonlinear expression is not supported (product of "
         "variables)"},
        {"parallel", {{"line1", "ab"}}, "Missing parameters: line1 and line2 required"},
    };
    for (const auto& c : cases) EXPECT_EQ(failure(c.type, c.parameters), c.expected) << c.type;
    EXPECT_TRUE(design->constraints().size() > 0);  // the sketch's own plane holds
    EXPECT_TRUE(constraintsOf<PointPointDistance>(*design).empty());
}

TEST_F(ConstraintCommandTest, ARemovedElementIsRefusedBeforeTheTypeIsLookedAt) {
    // The line leaves the design after its name was bound, so the command can tell a removed
    // object from a name that was never there.
    design->removeElementOnly(line("ab"));
    const std::string expected =
        "Invalid reference: Constraint 'parallel' references 'ab', which no longer exists — an earlier operation "
        "(e.g. a fillet or trim) removed it. Reference the surviving geometry instead.";
    EXPECT_EQ(failure("parallel", {{"line1", "ab"}, {"line2", "cd"}}), expected);
    // An unknown type with a living element gives the unknown type error, as foo does above; here
    // the removed element is reported first.
    EXPECT_EQ(failure("unknownkind", {{"line1", "ab"}}),
              "Invalid reference: Constraint 'unknownkind' references 'ab', which no longer exists — an earlier "
              "operation (e.g. a fillet or trim) removed it. Reference the surviving geometry instead.");
    EXPECT_TRUE(constraintsOf<ParallelConstraint>(*design).empty());
}

TEST_F(ConstraintCommandTest, TextArgumentsBecomeWhatTheyName) {
    // Text becomes a number only if all of it is one finite value. Hex and exponents count, so
    // 0x10 is 16, but a space at either end, nan, inf and the overflowing 1e999 stay text. Other
    // text is tried as a name: a scalar becomes a binding, a sketch object its 3D twin and yz a
    // reference plane. Numbers pass through.
    const auto adapted = executor.constraints().adaptedConstraintPayload({{"a", "1e3"},
                                                                          {"b", "0x10"},
                                                                          {"c", " 5"},
                                                                          {"d", "5 "},
                                                                          {"e", "nan"},
                                                                          {"f", "inf"},
                                                                          {"g", "1e999"},
                                                                          {"h", "w"},
                                                                          {"i", "ab"},
                                                                          {"j", "a"},
                                                                          {"k", "yz"},
                                                                          {"l", 2.5}});
    EXPECT_EQ(std::get<double>(adapted.at("a")), 1000);
    EXPECT_EQ(std::get<double>(adapted.at("b")), 16);
    for (const char* key : {"c", "d", "e", "f", "g"})
        EXPECT_TRUE(std::holds_alternative<std::string>(adapted.at(key))) << key;
    EXPECT_EQ(std::get<ScalarVariableBinding>(adapted.at("h")).name, "w");
    EXPECT_EQ(std::get<std::shared_ptr<Element3D>>(adapted.at("i")), line("ab"));
    EXPECT_EQ(std::get<std::shared_ptr<Element3D>>(adapted.at("j")), point("a"));
    EXPECT_EQ(std::get<std::shared_ptr<Element3D>>(adapted.at("k")), design->referenceSystem().list()[1]);
    EXPECT_EQ(std::get<double>(adapted.at("l")), 2.5);
}

TEST_F(ConstraintCommandTest, HorizontalAndVerticalTakeTheCurrentPlaneUnlessOneIsNamed) {
    executor.execute(CADCommand::Constraint{"horizontal", {{"line", "ab"}}});
    executor.execute(CADCommand::Constraint{"vertical", {{"line", "cd"}, {"plane", "yz"}}});
    const auto horizontal = constraintsOf<HorizontalConstraint>(*design);
    const auto vertical = constraintsOf<VerticalConstraint>(*design);
    ASSERT_EQ(horizontal.size(), 1u);
    ASSERT_EQ(vertical.size(), 1u);
    EXPECT_EQ(horizontal[0]->plane, design->referenceSystem().list()[0]);
    EXPECT_EQ(vertical[0]->plane, design->referenceSystem().list()[1]);

    // The default follows the sketch in force when the command runs, not the one the line was
    // drawn in: cd was drawn on XY.
    executor.execute(CADCommand::WithSketch{"zx"});
    executor.execute(CADCommand::Constraint{"horizontal", {{"line", "cd"}}});
    EXPECT_EQ(constraintsOf<HorizontalConstraint>(*design).back()->plane, design->referenceSystem().list()[2]);
}

TEST_F(ConstraintCommandTest, ASolveThatCannotSucceedKeepsTheConstraintAndItsVariable) {
    // The same two points cannot be 40 and 10 apart at once, and both values are fixed. The failed
    // solve becomes a warning in place of an error, and the second constraint stays with its
    // variable at 10.
    executor.execute(CADCommand::Constraint{"distance", {{"p0", "a"}, {"p1", "b"}, {"distance", "40"}}});
    executor.execute(CADCommand::Constraint{"distance", {{"p0", "a"}, {"p1", "b"}, {"distance", "10"}}});
    const auto made = constraintsOf<PointPointDistance>(*design);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(design->variables().variableValue(made[1]->refDist), 10.0);
    EXPECT_EQ(executor.execution().solverWarnings().size(), 1u);
}

// ---- Update objects -----------------------------------------------------------

class UpdateObjectsTest : public ConstraintCommandTest {
protected:
    // One outer entry per object, with the properties to write inside it. Both maps are sorted by
    // key, whatever order the caller uses.
    std::string update(const std::map<std::string, std::map<std::string, double>>& changes) {
        return failureOf([&] { executor.execute(CADCommand::UpdateObjects{changes}); });
    }
};

TEST_F(UpdateObjectsTest, ValuesAndCoordinatesAreWrittenThenSolved) {
    const VarRef w = context.scalarVariable("w")->ref;
    design->variables().markVarDriving(w);
    LogCapture log;
    EXPECT_EQ(update({{"w", {{"value", 3}}}, {"d", {{"x", 7}, {"y", 8}}}}), "");
    EXPECT_EQ(design->variables().variableValue(w), 3.0);
    EXPECT_NEAR(point("d")->x(), 7, 1e-9);
    EXPECT_NEAR(point("d")->y(), 8, 1e-9);
    // d comes before w though w was given first, because the map orders its keys. take also
    // removes what it returns, so the next call sees new messages only.
    EXPECT_EQ(log.take(AppLogCategory::command), std::vector<std::string>{"Updated objects: d, w"});

    // A command with no changes is still accepted and gets its log entry.
    EXPECT_EQ(update({}), "");
    EXPECT_EQ(log.take(AppLogCategory::command), std::vector<std::string>{"Updated objects: "});
}

TEST_F(UpdateObjectsTest, FixedCoordinatesAreDroppedAndCirclesTakeARadius) {
    // A point made by the Point3D command is fixed, so a new x is ignored without an error, and
    // the circle in the same command is still updated.
    executor.execute(CADCommand::Point3D{"fixed", 1, 2, 3});
    const auto circle =
        Circle3D::create(design, Sphere3D::create(design, point("a"), 3), design->referenceSystem().list()[0]);
    context.setVariable("circle", circle);
    EXPECT_EQ(update({{"fixed", {{"x", 9}}}, {"circle", {{"radius", 4.5}}}}), "");
    EXPECT_EQ(context.variable<Point3D>("fixed")->x(), 1);
    EXPECT_EQ(circle->radius(), 4.5);
}

TEST_F(UpdateObjectsTest, RefusedChanges) {
    // The errors speak of Line3D and Point3D though the script made 2D objects: the names lead to
    // the twins before the property is checked.
    EXPECT_EQ(update({{"ab", {{"x", 1}}}}), "Invalid reference: Invalid property 'x' for Line3D");
    EXPECT_EQ(update({{"a", {{"radius", 1}}}}), "Invalid reference: Invalid property 'radius' for Point3D");
    EXPECT_EQ(
        update({{"w", {{"x", 1}}}}), "Invalid reference: Variable 'w' only supports the 'value' property, got 'x'");
    EXPECT_EQ(update({{"zz", {{"x", 1}}}}), "Invalid reference: Object 'zz' not found in script context or current UI");
}

// ---- Body resolution ----------------------------------------------------------

TEST_F(ConstraintCommandTest, BodiesAreFoundOnlyThroughTheirBoundNames) {
    const auto body = ExtrudedBody::create(
        Uuid::generate(), "box", SketchProfile{0, {{0, 0}, {1, 0}, {1, 1}}, std::nullopt, std::nullopt, std::nullopt},
        design->variables().makeVarRef(1), ExtrusionDirection::positive);
    design->bodies().addBody(body);
    // Being in the design under the name box is not enough, as the lookup goes through the
    // context.
    EXPECT_EQ(executor.execution().resolveBody("box"), nullptr);
    EXPECT_EQ(failureOf([&] { executor.execution().resolveBodySDF("box"); }),
              "Invalid reference: Body 'box' not found or has no SDF");

    context.setVariable("box", body);
    EXPECT_EQ(executor.execution().resolveBody("box"), body);
    // resolveBody is content with a body that has no field; resolveBodySDF is not, and its message
    // is the same as for a missing body.
    EXPECT_EQ(failureOf([&] { executor.execution().resolveBodySDF("box"); }),
              "Invalid reference: Body 'box' not found or has no SDF");
    body->setSdf(body->makeSDF(*design));
    EXPECT_EQ(executor.execution().resolveBodySDF("box"), body->sdf());

    // Rebinding hides the body although the design still holds it.
    context.setVariable("box", point("a"));
    EXPECT_EQ(executor.execution().resolveBody("box"), nullptr);
    EXPECT_EQ(failureOf([&] { executor.execution().resolveBodySDF("a"); }),
              "Invalid reference: Body 'a' not found or has no SDF");
}

}  // namespace
