/*
 * Runs CAD commands through an executor bound to a new design and checks what they leave behind:
 * elements, constraints and variable refs in the design, names in the execution context, and the
 * text of failures, warnings and log entries. A test usually executes commands that bind names,
 * then reads those names back through the context and compares the objects with what the design
 * holds. Many tests record a count or the next variable ref before an operation and compare it
 * afterwards, so that snapshot has to come after the setup and before the step under test.
 * Failures are compared as complete strings, so rewording a message in the executor or the solver
 * handling means changing the expected text here too.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <future>
#include <locale>
#include <map>
#include <thread>

#include "Commands/CADCommandError.hpp"
#include "Commands/CADCommandExecutor.hpp"
#include "Commands/CADCommandParser.hpp"
#include "Design/Constraints/LinearExpressionConstraint.hpp"
#include "Design/Constraints/PointOnPlane.hpp"
#include "Design/Design.hpp"
#include "ExecutorTestSupport.hpp"
#include "LogCapture.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"

using namespace brenmoor;

namespace {

using Termination = LevenbergMarquardtSolver::TerminationReason;

// The predicate is an abbreviated template parameter, so a lambda can be passed directly while T
// is deduced from the snapshot. An empty list gives 0.
template <typename T>
std::size_t countOf(const ListSnapshot<T>& list, auto predicate) {
    std::size_t count = 0;
    for (const auto& item : list) count += predicate(item) ? 1 : 0;
    return count;
}

// Counts by dynamic cast, so a constraint of a class derived from C counts as well. Callers
// compare the number before and after a step, which keeps them independent of constraints that
// earlier steps added.
template <typename C>
std::size_t constraintsOfType(const Design& design) {
    return countOf(design.constraints(), [](const auto& c) { return std::dynamic_pointer_cast<C>(c) != nullptr; });
}

// GoogleTest constructs a new fixture object for each test, so bindings, warnings and design
// contents never carry over from one test to the next. The members depend on each other in
// declaration order: the executor takes the design and the context reference comes from the
// executor, so reordering them would use a member before it is initialised.
class CADCommandExecutorTest : public ::testing::Test {
protected:
    std::shared_ptr<Design> design = Design::create();
    CADCommandExecutor executor{design};
    CADCommandContext& context = executor.context();

    // Executes the command and returns the failure as text, with its category prefix where it has
    // one, such as "Invalid reference: ". Failures that do not come from a command go through
    // failureOf directly.
    std::string failure(const CADCommand& command) {
        return failureOf([&] { executor.execute(command); });
    }
};

// ---- Context --------------------------------------------------------------

TEST_F(CADCommandExecutorTest, StandardPlanesAreBoundAndTheCurrentPlaneStartsAtXY) {
    // The position in the array is also the expected position in the reference system: xy is 0, yz
    // is 1 and zx is 2. Other tests here rely on the same order when they index list().
    for (int index = 0; index < 3; ++index) {
        const char* name = std::array{"xy", "yz", "zx"}[index];
        EXPECT_EQ(context.variable<Plane3D>(name), design->referenceSystem().list()[index]) << name;
    }
    // No sketch has been selected at this point, so this is the plane a new context begins with.
    EXPECT_EQ(context.currentPlane(), design->referenceSystem().list()[0]);
}

TEST_F(CADCommandExecutorTest, TheUntypedVariablesFollowEveryBindingAndRemoval) {
    // Looks the name up afresh on each call and returns a copy, so a result does not depend on the
    // map staying unchanged. An empty optional means that the name is not bound at all.
    const auto held = [&](const std::string& name) -> std::optional<CADUntypedValue> {
        const auto& values = context.variableValues();
        const auto found = values.find(name);
        return found == values.end() ? std::nullopt : std::optional(found->second);
    };
    const auto before = context.variableValues().size();
    const auto ref = design->variables().makeVarRef(2.0);
    context.setScalarVariable("w", ref);
    ASSERT_TRUE(held("w"));
    EXPECT_EQ(std::get<ScalarVariableBinding>(*held("w")).ref, ref);
    // Declared as a pointer to the base class because the std::get below needs exactly the
    // shared_ptr<Element3D> alternative of the variant.
    const std::shared_ptr<Element3D> point = Point3D::create(design, 1, 2, 3);
    context.setVariable("w", point);
    EXPECT_EQ(std::get<std::shared_ptr<Element3D>>(*held("w")), point);
    context.removeVariable("w");
    EXPECT_FALSE(held("w"));
    // The same name was bound twice and removed once. Returning to the starting size shows that
    // the second binding replaced the first instead of adding an entry.
    EXPECT_EQ(context.variableValues().size(), before);
}

TEST_F(CADCommandExecutorTest, TheElementNameIndexHoldsTheUntypedVariablesCurves) {
    // Copies the index into a plain map so that it can be compared with curves() in one step. On
    // the way it checks that the object id stored beside each element pointer still matches the
    // element, which would expose an entry left stale by a rebinding.
    const auto indexed = [&]() {
        std::map<std::string, const Element2D*> entries;
        for (const auto& [name, indexed] : context.elementNameIndex()) {
            EXPECT_EQ(indexed.objectId, indexed.element->objectId()) << name;
            entries.emplace(name, indexed.element);
        }
        return entries;
    };
    // Every name bound to a 2D element other than a point.
    const auto curves = [&]() {
        std::map<std::string, const Element2D*> entries;
        for (const auto& [name, value] : context.variableValues()) {
            const auto* element = std::get_if<std::shared_ptr<Element2D>>(&value);
            // A scalar or 3D value fails the get_if and a 2D point fails the second test, so
            // neither enters the expected map. The expectation is rebuilt from the variables on
            // each call and thus follows each change made below.
            if (element && !dynamic_cast<const Point2D*>(element->get())) entries.emplace(name, element->get());
        }
        return entries;
    };
    const auto line = Line2D::create(Point2D::create(0, 0), Point2D::create(1, 0));
    // Three kinds of binding go in: a scalar, a line and a 2D point. Just the line "l" may show up
    // in the index.
    context.setScalarVariable("w", design->variables().makeVarRef(2.0));
    context.setVariable("l", std::shared_ptr<Element2D>(line));
    context.setVariable("p", std::shared_ptr<Element2D>(line->point1));
    EXPECT_EQ(indexed(), curves());
    EXPECT_EQ(indexed().at("l"), line.get());
    EXPECT_EQ(indexed().count("w"), 0u);
    EXPECT_EQ(indexed().count("p"), 0u);
    // A rebinding and a removal reach the index as they reach the variables.
    const auto other = Line2D::create(Point2D::create(0, 0), Point2D::create(0, 1));
    // "w" held a scalar until now, so this covers a name that enters the index by changing its
    // kind, while "l" leaves it by removal.
    context.setVariable("w", std::shared_ptr<Element2D>(other));
    context.removeVariable("l");
    EXPECT_EQ(indexed(), curves());
    EXPECT_EQ(indexed().at("w"), other.get());
    EXPECT_EQ(indexed().count("l"), 0u);
    // Bindings made while the index stands: a point joins the variables
    // only, a curve rebound to a point leaves the index, a new curve joins it.
    context.setVariable("q", std::shared_ptr<Element2D>(other->point2));
    EXPECT_EQ(indexed(), curves());
    context.setVariable("w", std::shared_ptr<Element2D>(other->point1));
    EXPECT_EQ(indexed(), curves());
    EXPECT_EQ(indexed().count("w"), 0u);
    // "l" was removed earlier, so this also shows that a removed name can come back into the
    // index.
    context.setVariable("l", std::shared_ptr<Element2D>(line));
    EXPECT_EQ(indexed(), curves());
    EXPECT_EQ(indexed().at("l"), line.get());
}

TEST_F(CADCommandExecutorTest, PlaneNamesResolveIgnoringCaseAndUnknownNamesKeepTheirSpelling) {
    // resolvePlane returns a pair of the index in the reference system and the plane. The standard
    // names match in any mix of case.
    for (const char* name : {"xy", "Xy", "XY"})
        EXPECT_EQ(CommandExecutionContext::resolvePlane(name, *design).first, 0);
    EXPECT_EQ(CommandExecutionContext::resolvePlane("zX", *design).first, 2);
    // The message repeats "Top" as it was typed, not a lower-cased form, and says outright that
    // there are no sketch planes yet.
    EXPECT_EQ(failureOf([&] { CommandExecutionContext::resolvePlane("Top", *design); }),
              "Invalid reference: Unknown plane: Top (planes are xy, yz and zx; there are no sketch planes)");

    const auto top = Plane3D::create(design, Point3D::create(design, 0, 0, 5), Vector3D::create(design, 0, 0, 1));
    // add returns the index that resolvePlane must later report for this plane.
    const int index = design->referenceSystem().add(top, "Top");
    // This name differs from the previous one in case alone. Lookups ignore case, so the plane
    // added first wins, and even the exact spelling "TOP" finds the plane called "Top".
    design->referenceSystem().add(
        Plane3D::create(design, Point3D::create(design, 0, 0, 9), Vector3D::create(design, 0, 0, 1)), "TOP");
    for (const char* name : {"top", "TOP", "Top"}) {
        const auto [found, plane] = CommandExecutionContext::resolvePlane(name, *design);
        EXPECT_EQ(found, index) << name;
        EXPECT_EQ(plane, top) << name;
    }
    // A misspelt name is told which names exist.
    EXPECT_EQ(failureOf([&] { CommandExecutionContext::resolvePlane("xz", *design); }),
              "Invalid reference: Unknown plane: xz (planes are xy, yz, zx and the sketch planes: Top, TOP)");
}

TEST_F(CADCommandExecutorTest, CurrentPlaneLooksTheSketchNameUpExactly) {
    // The sketch name is kept as typed. The plane bound to "xy" and the fallback for unknown names
    // are the same object, so this check alone cannot tell a match from a miss.
    executor.execute(CADCommand::WithSketch{"XY"});
    EXPECT_EQ(context.currentSketchName(), "XY");
    EXPECT_EQ(context.currentPlane(), design->referenceSystem().list()[0]);
    executor.execute(CADCommand::WithSketch{"yz"});
    EXPECT_EQ(context.currentPlane(), design->referenceSystem().list()[1]);
    // Selecting an unknown sketch does not fail, and currentPlane falls back to the first standard
    // plane. The error comes later, when a 2D point is drawn on such a sketch.
    executor.execute(CADCommand::WithSketch{"misspelt"});
    EXPECT_EQ(context.currentPlane(), design->referenceSystem().list()[0]);
}

TEST_F(CADCommandExecutorTest, TypedLookupsConvertOnlyAlongTheClassTree) {
    // A Vector3D can be looked up as a Point3D, but a Point3D cannot be looked up as a Vector3D.
    // Custom planes depend on the second half of this rule, because it stops a plain point from
    // serving as a normal.
    const auto vector = Vector3D::create(design, 0, 0, 1);
    const auto point = Point3D::create(design, 1, 2, 3);
    context.setVariable("v", vector);
    context.setVariable("p", point);
    EXPECT_EQ(context.variable<Point3D>("v"), vector);
    EXPECT_EQ(context.variable<Vector3D>("v"), vector);
    EXPECT_EQ(context.variable<Point3D>("p"), point);
    EXPECT_EQ(context.variable<Vector3D>("p"), nullptr);
    EXPECT_EQ(context.variable<Plane3D>("p"), nullptr);
    // An unbound name and a binding of the wrong type both give a null pointer, so a caller cannot
    // tell the two apart from the result.
    EXPECT_EQ(context.variable<Point3D>("missing"), nullptr);

    // Rebinding a point's name to a plane replaces the point.
    context.setSymbol("p", CADSymbolValue(design->referenceSystem().list()[1]));
    EXPECT_EQ(context.variable<Point3D>("p"), nullptr);
    // None of the bindings above was a scalar, so the scalar view of the context stays empty.
    EXPECT_TRUE(context.allScalarVariables().empty());
}

TEST_F(CADCommandExecutorTest, ElementResolutionOfPoints) {
    // One command binds two names: "p" for the 2D point and "p_3d" for its 3D twin. Resolving "p"
    // as a 2D element gives null because points are excluded there, while resolving it as a 3D
    // element leads to the twin.
    executor.execute(CADCommand::Point2D{"p", 1, 2});
    EXPECT_EQ(context.resolveElement2D("p"), nullptr);
    EXPECT_EQ(context.resolveElement3D("p"), context.variable<Point3D>("p_3d"));
    // The comparison above would also hold for two null pointers, so this line is what proves that
    // the twin exists.
    EXPECT_NE(context.resolveElement3D("p"), nullptr);
}

TEST_F(CADCommandExecutorTest, AnUnsupportedValueIsLoggedAndKeepsTheOldBinding) {
    LogCapture log;
    executor.execute(CADCommand::Point3D{"p", 1, 2, 3});
    const auto point = context.variable<Point3D>("p");
    // A bare double is not a bindable value; scalars enter the context as variable refs. The call
    // logs and returns without throwing, and the point bound earlier stays.
    context.setVariable("p", CADUntypedValue(2.5));
    EXPECT_EQ(context.variable<Point3D>("p"), point);
    EXPECT_TRUE(log.contains("setVariable('p'): unsupported CAD symbol value type Double; ignoring"));
}

// ---- Dispatch ---------------------------------------------------------------

TEST_F(CADCommandExecutorTest, ComponentCommandsAreRejected) {
    const std::string expected =
        "Execution failed: Component command must be handled by the script-executor frame router";
    // The three commands share one message, so the rejection does not depend on the arguments they
    // carry.
    EXPECT_EQ(failure(CADCommand::ComponentBegin{"c", std::nullopt}), expected);
    EXPECT_EQ(failure(CADCommand::ComponentEnd{}), expected);
    EXPECT_EQ(failure(CADCommand::Mate{"i", "a", "t"}), expected);
}

// The sketch edits need a sketch model, which this executor lacks.
TEST_F(CADCommandExecutorTest, SketchEditsWithoutASketchModelFail) {
    const std::vector<std::pair<CADCommand, std::string>> cases{
        {CADCommand::Trim{"l", {1, 2}}, "No design context available"},
        {CADCommand::Fillet{"f", "l1", "l2", 1}, "No design context available"},
        {CADCommand::Mirror{{"a"}, "axis"}, "No design context available"},
    };
    // Taken before the loop so that one comparison at the end covers the three failures together.
    const auto elements = design->elements().size();
    for (const auto& [command, expected] : cases) EXPECT_EQ(failure(command), expected);
    EXPECT_EQ(design->elements().size(), elements) << "nothing was made";
}

TEST_F(CADCommandExecutorTest, CommentAndLabelOffsetChangeNothing) {
    const auto elements = design->elements().size();
    const auto symbols = context.variableValues().size();
    executor.execute(CADCommand::Comment{"# just a note"});
    executor.execute(CADCommand::LabelOffset{"d", 1, 2});
    EXPECT_EQ(design->elements().size(), elements);
    EXPECT_EQ(context.variableValues().size(), symbols);
}

TEST_F(CADCommandExecutorTest, Point3DMakesAFixedPointAndRebindsItsName) {
    const auto elements = design->elements().size();
    // A point takes three consecutive refs, one for each coordinate, so the next free ref must
    // move on by exactly 3.
    const auto firstRef = design->variables().nextRef();
    executor.execute(CADCommand::Point3D{"p", 1, 2, 3});
    ASSERT_EQ(design->elements().size(), elements + 1);
    const auto first = context.variable<Point3D>("p");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->toVector(), Eigen::Vector3d(1, 2, 3));
    EXPECT_EQ(design->variables().nextRef(), offsetRef(firstRef, 3));
    for (const VarRef ref : first->allRefs()) EXPECT_TRUE(design->variables().isVariableFixed(ref));

    // Reusing a name creates a second point and moves the binding to it. The first point stays in
    // the design, which is why the element count ends at two above the start and not one.
    executor.execute(CADCommand::Point3D{"p", 4, 5, 6});
    const auto second = context.variable<Point3D>("p");
    EXPECT_NE(second, first);
    EXPECT_EQ(second->toVector(), Eigen::Vector3d(4, 5, 6));
    EXPECT_EQ(design->elements().size(), elements + 2);
}

TEST_F(CADCommandExecutorTest, SolverWarningsAreListedOnce) {
    executor.execution().recordSolverWarning("w");
    executor.execution().recordSolverWarning("w");
    executor.execution().recordSolverWarning("v");
    // A repeated warning is dropped and the rest keep the order of their first appearance: w, w, v
    // becomes w, v.
    EXPECT_EQ(executor.execution().solverWarnings(), (std::vector<std::string>{"w", "v"}));
    executor.execution().clearSolverWarnings();
    EXPECT_TRUE(executor.execution().solverWarnings().empty());
}

// ---- Points and lines ------------------------------------------------------

TEST_F(CADCommandExecutorTest, Point2DBindsThePointAndItsTwinHeldOnThePlane) {
    // Uses yz instead of the default plane, so that a twin wrongly held on xy would be noticed
    // below.
    executor.execute(CADCommand::WithSketch{"yz"});
    executor.execute(CADCommand::Point2D{"p", 2, 3});
    const auto point = context.variable<Point2D>("p");
    const auto twin = context.variable<Point3D>("p_3d");
    ASSERT_NE(point, nullptr);
    ASSERT_NE(twin, nullptr);
    // The 2D point refers to its twin through a weak pointer, so it has to be locked before
    // comparing and does not keep the twin alive by itself.
    EXPECT_EQ(point->point3D.lock(), twin);
    EXPECT_EQ(point->scriptSymbolName, "p");

    // Counting as well as comparing catches a twin that is tied to the plane twice, which the
    // comparisons inside the loop would let through.
    std::size_t holding = 0;
    for (const auto& constraint : design->constraints()) {
        if (auto onPlane = std::dynamic_pointer_cast<PointOnPlane>(constraint)) {
            ++holding;
            EXPECT_EQ(onPlane->point, twin);
            EXPECT_EQ(onPlane->plane, design->referenceSystem().list()[1]);
        }
    }
    EXPECT_EQ(holding, 1u);
}

TEST_F(CADCommandExecutorTest, Point2DNeedsASketchName) {
    // Having no sketch name is different from having an unknown one: here the command reports a
    // missing design context, whereas an unknown name gives the plane error.
    context.setCurrentSketch(std::nullopt);
    EXPECT_EQ(failure(CADCommand::Point2D{"p", 1, 2}), "No design context available");
    EXPECT_EQ(context.variable<Point2D>("p"), nullptr);
}

TEST_F(CADCommandExecutorTest, Point2DOnAnUnknownSketchFailsWithThePlaneError) {
    // This command succeeds although no such plane exists; the name is first checked when the
    // point is drawn.
    executor.execute(CADCommand::WithSketch{"Side"});
    EXPECT_EQ(failure(CADCommand::Point2D{"p", 1, 2}),
              "Invalid reference: Unknown plane: Side (planes are xy, yz and zx; there are no sketch planes)");
}

TEST_F(CADCommandExecutorTest, LinesFindOnlyPointsOfTheirOwnDimension) {
    executor.execute(CADCommand::Point3D{"a", 0, 0, 0});
    executor.execute(CADCommand::Point3D{"b", 1, 0, 0});
    executor.execute(CADCommand::Point2D{"c", 0, 0});
    executor.execute(CADCommand::Point2D{"d", 1, 1});
    // Snapshots are taken once the four points exist, so that the failing line commands can be
    // shown to add no element, constraint or name.
    const auto elements = design->elements().size();
    const auto constraints = design->constraints().size();
    const auto symbols = context.variableValues().size();

    EXPECT_EQ(failure(CADCommand::Line2D{"l", "a", "b", false}), "Invalid reference: Cannot find 2D points a or b");
    // The twins "c_3d" and "d_3d" exist, yet the command does not fall back to them when given the
    // 2D names. A 3D line needs names bound to 3D points.
    EXPECT_EQ(failure(CADCommand::Line3D{"l", "c", "d"}), "Invalid reference: Cannot find points c or d");
    EXPECT_EQ(design->elements().size(), elements);
    EXPECT_EQ(design->constraints().size(), constraints);
    EXPECT_EQ(context.variableValues().size(), symbols);

    executor.execute(CADCommand::Line3D{"m", "a", "b"});
    const auto line3 = context.variable<Line3D>("m");
    ASSERT_NE(line3, nullptr);
    EXPECT_EQ(line3->p1, context.variable<Point3D>("a"));
    EXPECT_EQ(design->elements().size(), elements + 1);
}

TEST_F(CADCommandExecutorTest, AConstructionLine2DBindsItsTwin) {
    executor.execute(CADCommand::Point2D{"a", 0, 0});
    executor.execute(CADCommand::Point2D{"b", 3, 4});
    // Creating the endpoints has already put their twins on the plane. The line's twin reuses
    // those twins, so this count must not change when the line is made.
    const auto pointsOnPlane = constraintsOfType<PointOnPlane>(*design);
    executor.execute(CADCommand::Line2D{"l", "a", "b", true});
    const auto line = context.variable<Line2D>("l");
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->isConstruction);
    EXPECT_EQ(line->point1, context.variable<Point2D>("a"));
    const auto twin = context.variable<Line3D>("l_3d");
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(line->line3D.lock(), twin);
    EXPECT_EQ(twin->p1, context.variable<Point3D>("a_3d"));
    // Unlike a point, a line is returned when its name is resolved as a 2D element.
    EXPECT_EQ(context.resolveElement2D("l"), line);
    EXPECT_EQ(constraintsOfType<PointOnPlane>(*design), pointsOnPlane);
}

// ---- Planes and variables -----------------------------------------------------

TEST_F(CADCommandExecutorTest, FixedAndDrivingTogetherIsRefused) {
    // An unchanged next ref shows that the flags are checked before a variable is allocated, so
    // the refused command leaves neither a variable nor a binding.
    const auto next = design->variables().nextRef();
    EXPECT_EQ(failure(CADCommand::ScalarVariable{"w", 2.0, true, true}),
              "Execution failed: variable 'w' cannot be both fixed and driving: a driving variable is already pinned "
              "during solves but stays editable");
    EXPECT_EQ(design->variables().nextRef(), next);
    EXPECT_FALSE(context.scalarVariable("w"));
}

TEST_F(CADCommandExecutorTest, ScalarVariablesTakeTheirFlagsAndRedeclaringMakesANewOne) {
    struct Case {
        bool isFixed, isDriving;
    };
    // These are the three flag combinations that are accepted; the fourth is refused in the test
    // above. Leaving out the value gives a variable that starts at 0.
    for (const Case c : {Case{false, true}, Case{true, false}, Case{false, false}}) {
        executor.execute(CADCommand::ScalarVariable{"w", std::nullopt, c.isFixed, c.isDriving});
        const auto binding = context.scalarVariable("w");
        ASSERT_TRUE(binding);
        EXPECT_EQ(binding->name, "w");
        EXPECT_EQ(design->variables().variableValue(binding->ref), 0.0);
        EXPECT_EQ(design->variables().isVariableFixed(binding->ref), c.isFixed);
        EXPECT_EQ(design->variables().isVariableDriving(binding->ref), c.isDriving);
    }
    // Refs are copied out because the binding for "w" is about to be replaced, and the two have to
    // be compared afterwards.
    const auto first = context.scalarVariable("w")->ref;
    executor.execute(CADCommand::ScalarVariable{"w", 7.5, false, false});
    const auto second = context.scalarVariable("w")->ref;
    EXPECT_NE(first, second);
    EXPECT_EQ(design->variables().variableValue(second), 7.5);
    // "w" was declared four times, but the context keeps one binding for it, namely the latest.
    EXPECT_EQ(context.allScalarVariables().size(), 1u);
}

TEST_F(CADCommandExecutorTest, PlanesBindStandardOrCustomPlanes) {
    executor.execute(CADCommand::Plane{"front", PlaneType::zx()});
    EXPECT_EQ(context.variable<Plane3D>("front"), design->referenceSystem().list()[2]);

    executor.execute(CADCommand::Point3D{"o", 0, 0, 4});
    // "n" has the coordinates of a usable normal but is a point, not a vector, so the plane is
    // refused. Type decides here, not the numbers.
    executor.execute(CADCommand::Point3D{"n", 0, 0, 1});
    EXPECT_EQ(failure(CADCommand::Plane{"raised", PlaneType::custom("o", "n")}),
              "Invalid reference: Origin or normal not found for custom plane");

    context.setVariable("up", Vector3D::create(design, 0, 0, 1));
    // A custom plane is bound as a name in the context but not added to the reference system, so
    // this count stays the same. For the same reason resolvePlane, which searches the design and
    // not the context, does not know "raised".
    const auto planes = design->referenceSystem().list().size();
    executor.execute(CADCommand::Plane{"raised", PlaneType::custom("o", "up")});
    const auto raised = context.variable<Plane3D>("raised");
    ASSERT_NE(raised, nullptr);
    EXPECT_EQ(raised->origin, context.variable<Point3D>("o"));
    EXPECT_EQ(design->referenceSystem().list().size(), planes);
    EXPECT_EQ(failureOf([&] { CommandExecutionContext::resolvePlane("raised", *design); }),
              "Invalid reference: Unknown plane: raised (planes are xy, yz and zx; there are no sketch planes)");

    // A 2D point drawn with the custom plane as the current sketch stays on it.
    executor.execute(CADCommand::WithSketch{"raised"});
    // currentPlane finds the sketch name among the context's bindings, which is how a plane
    // outside the reference system can still be the current one.
    EXPECT_EQ(context.currentPlane(), raised);
}

// ---- Solving --------------------------------------------------------------------

TEST_F(CADCommandExecutorTest, ANonConvergedSolveWarnsAndTheRunGoesOn) {
    // The report holds the reason, the iteration count, the residual error and an optional
    // message. The residual 0.000123456 appears as 0.000123 in the warning.
    const LevenbergMarquardtSolver::SolveReport report{Termination::maxIterations, 200, 0.000123456, std::nullopt};
    const std::string expected =
        "Constraint solver did not converge while ensuring convergence (residual error 0.000123 after 200 "
        "iterations). Geometry may not satisfy all constraints.";
    LogCapture log;
    executor.execution().applySolveReport(report, "ensuring convergence");
    {
        // A decimal comma in the user's locale must not reach the message.
        const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
        // setlocale returns null and changes nothing when the locale is not installed. The second
        // report then runs under the old locale, so the test still passes but does not exercise
        // the decimal comma. The earlier name was copied into a string because a later setlocale
        // call may overwrite the buffer it came from.
        const bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
        executor.execution().applySolveReport(report, "ensuring convergence");
        if (switched) std::setlocale(LC_NUMERIC, previous.c_str());
    }
    // The same report was applied twice. The warning list keeps a single entry, while the log
    // receives the message both times.
    EXPECT_EQ(executor.execution().solverWarnings(), std::vector<std::string>{expected});
    EXPECT_EQ(log.take(AppLogCategory::solver), (std::vector<std::string>{expected, expected}));
}

TEST_F(CADCommandExecutorTest, AFailedUpdateEndsTheCommand) {
    // With no message in the report, the failure text falls back to a generic phrase; the second
    // report shows its own message used instead. The phrase after "while" is the one the caller
    // passes in.
    const LevenbergMarquardtSolver::SolveReport noMessage{Termination::updateFailed, 3, 1, std::nullopt};
    EXPECT_EQ(failureOf([&] { executor.execution().applySolveReport(noMessage, "ensuring convergence"); }),
              "Execution failed: Constraint solver failed while ensuring convergence: Unknown solver update failure.");
    const LevenbergMarquardtSolver::SolveReport withMessage{Termination::updateFailed, 3, 1, "singular step"};
    EXPECT_EQ(failureOf([&] { executor.execution().applySolveReport(withMessage, "applying constraint distance"); }),
              "Execution failed: Constraint solver failed while applying constraint distance: singular step");
    // A failed update is thrown and not also recorded as a warning, unlike a solve that merely
    // runs out of iterations.
    EXPECT_TRUE(executor.execution().solverWarnings().empty());
}

TEST_F(CADCommandExecutorTest, EnsureConvergenceOnAnEmptyDesignIsLogged) {
    LogCapture log;
    executor.execute(CADCommand::EnsureConvergence{});
    EXPECT_EQ(log.take(AppLogCategory::constraint), std::vector<std::string>{"Constraint convergence ensured."});
    EXPECT_TRUE(executor.execution().solverWarnings().empty());
}

// ---- Dimension values ---------------------------------------------------------------

TEST_F(CADCommandExecutorTest, DimensionValuesBindToScriptVariables) {
    executor.execute(CADCommand::ScalarVariable{"w", 3.0, false, false});
    const VarRef w = context.scalarVariable("w")->ref;

    // Each of these spellings reduces to w itself, so the dimension shares the variable's ref. No
    // new variable is allocated and no constraint is needed.
    for (const char* text : {"w", "(w)", "1*w"}) {
        const auto next = design->variables().nextRef();
        const auto result = executor.execution().resolveDimensionValue(CADUntypedValue(std::string(text)), *design);
        EXPECT_EQ(result.ref, w) << text;
        EXPECT_EQ(design->variables().nextRef(), next) << text;
    }

    const auto linear = constraintsOfType<LinearExpressionConstraint>(*design);
    // With w at 3 this gives 2*3+5 = 11, stored in a new variable. A linear constraint ties it to
    // w, and it is left unfixed so that it can move when w does. The original expression text is
    // kept in the result.
    const auto tied = executor.execution().resolveDimensionValue(CADUntypedValue(std::string("2*w+5")), *design);
    EXPECT_NE(tied.ref, w);
    EXPECT_EQ(design->variables().variableValue(tied.ref), 11.0);
    EXPECT_FALSE(design->variables().isVariableFixed(tied.ref));
    EXPECT_EQ(constraintsOfType<LinearExpressionConstraint>(*design), linear + 1);
    EXPECT_EQ(tied.expression, "2*w+5");

    // Once w is fixed the same expression is a constant. The result is still 11, but its variable
    // is fixed and no second constraint is added, so the count stays at linear + 1.
    design->variables().fixVar(w);
    const auto fixed = executor.execution().resolveDimensionValue(CADUntypedValue(std::string("2*w+5")), *design);
    EXPECT_EQ(design->variables().variableValue(fixed.ref), 11.0);
    EXPECT_TRUE(design->variables().isVariableFixed(fixed.ref));
    EXPECT_EQ(constraintsOfType<LinearExpressionConstraint>(*design), linear + 1);
}

TEST_F(CADCommandExecutorTest, DimensionValuesThatCannotBeBound) {
    // Compared at the end to show that neither failure, the unknown name nor the unsupported type,
    // uses up a variable ref.
    const auto next = design->variables().nextRef();
    EXPECT_EQ(
        failureOf([&] { executor.execution().resolveDimensionValue(CADUntypedValue(std::string("q+1")), *design); }),
        "Invalid reference: Unknown variable 'q'.");
    EXPECT_EQ(failureOf([&] { executor.execution().resolveDimensionValue(CADUntypedValue(true), *design); }),
              "Invalid reference: Unsupported dimension value: true");
    EXPECT_EQ(design->variables().nextRef(), next);
}

// ---- Script lines and the main thread ----------------------------------------

TEST_F(CADCommandExecutorTest, FailuresNameTheScriptLine) {
    // The script text is a single physical line, so the 7 expected below can come only from the
    // "line" field of the record.
    const auto record =
        CADCommandParser().parseScript(R"(BMCAD1 {"op":"line2d","name":"l","args":{"0":"a","1":"b"},"line":7})");
    ASSERT_EQ(record.size(), 1u);
    try {
        executor.execute(record[0]);
        // Reached only if execute returns without throwing. The test catches the error object
        // itself because it needs the kind and the script line as well as the text.
        FAIL() << "the line has no points";
    } catch (const CADCommandError& error) {
        EXPECT_EQ(error.kind(), CADCommandError::Kind::invalidReference);
        EXPECT_EQ(error.scriptLine(), 7);
        EXPECT_EQ(error.locatedDescription(), "Script line 7: Invalid reference: Cannot find 2D points a or b");
    }

    const auto text = CADCommandParser().parseScript("# header\n\nl = line(a, b)\n");
    ASSERT_EQ(text.back().scriptLine(), 3);
    try {
        executor.execute(text.back());
        FAIL() << "the line has no points";
    } catch (const CADCommandError& error) {
        EXPECT_EQ(error.scriptLine(), 3);
    }
}

TEST_F(CADCommandExecutorTest, ExecuteRefusesOtherThreads) {
    const auto elements = design->elements().size();
    // launch::async forces a separate thread, where the default policy could run the lambda on the
    // calling thread inside get(). The failure is turned into text on the worker, and get() waits
    // for it, so the design is read afterwards with no other thread running.
    const std::string failure = std::async(std::launch::async, [&] {
                                    return failureOf([&] { executor.execute(CADCommand::Point3D{"p", 1, 2, 3}); });
                                }).get();
    EXPECT_EQ(failure, "Execution failed: Command executor used off the main thread");
    // The refusal comes before the command has any effect: no point is added and "p" stays
    // unbound.
    EXPECT_EQ(design->elements().size(), elements);
    EXPECT_EQ(context.variable<Point3D>("p"), nullptr);
}

}  // namespace
