/*
 * Drives a CADCommandLogger through its writers, runs the Python script it builds, and parses the
 * record stream that the script prints. What must survive the trip is the sequence of opcodes, or
 * in the plane test the names of the line starts, so a test fails when the logger writes something
 * Python rejects or the parser reads differently. The tests share a fixture that owns the design
 * and the sketch points, and each makes its own logger. Order matters throughout: an element has
 * to be logged or named before a later call can refer to it.
 */
#include <gtest/gtest.h>

#include "CommandTestSupport.hpp"
#include "Commands/CADBodyCommandWriter.hpp"
#include "Commands/CADDimensionVariableBook.hpp"
#include "Commands/CADSketchEditWriter.hpp"
#include "Design/Bodies/ExtrudedBody.hpp"
#include "Design/Constraints/HorizontalConstraint.hpp"
#include "Design/Constraints/PointPointDistance.hpp"
#include "Design/Elements/Line3D.hpp"
#include "LoggerTestSupport.hpp"
#include "PythonScriptSupport.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Utilities/Uuid.hpp"

using namespace brenmoor;

namespace {

using PythonScriptSupport::hasPython;
using PythonScriptSupport::runScript;

// Each entry is a curve name and whether the loop walks that curve backwards. The optional point
// becomes the sole witness; without it the witness list stays empty.
RegionIntent loopOf(std::initializer_list<std::pair<const char*, bool>> entries,
                    std::optional<Eigen::Vector2d> inside = std::nullopt) {
    RegionIntent::Loop loop;
    for (const auto& [name, reversed] : entries) loop.push_back({name, reversed});
    std::vector<Eigen::Vector2d> witnesses;
    if (inside) witnesses.push_back(*inside);
    return RegionIntent(loop, std::nullopt, witnesses);
}

// Builds on ParserTest, whose parse turns the script's output into commands. Tests hand
// runAndParse a finished logger and compare the opcodes it returns.
class LoggedScriptRoundTripTest : public ParserTest {
protected:
    void SetUp() override {
        ParserTest::SetUp();
        MainQueue::markCurrentThreadAsMain();
        // Comes last because GTEST_SKIP returns from SetUp at once; the test body then does not
        // run, so a machine without Python reports a skip and not a failure.
        if (!hasPython()) GTEST_SKIP() << "python3 is not installed";
    }

    // Gives the 2D point a 3D twin on the XY plane, which the constraint and drag calls need. The
    // fixture keeps a reference, so a test may dereference the result directly, as in *point(20,
    // 5), and the object outlives the statement.
    std::shared_ptr<Point2D> point(double x, double y) {
        auto p = Point2D::create(x, y);
        p->convert2Dto3D(
            design, design->referenceSystem().xy(), design->referenceSystem().xy()->localFrame().sketch2world);
        keep.push_back(p);
        return p;
    }

    // Runs the logger's script and reads the stream back; returns the opcodes.
    std::vector<std::string> runAndParse(const CADCommandLogger& logger) {
        const std::string script = logger.scriptText();
        const auto run = runScript(script);
        // A non-fatal check, since the ASSERT macros cannot be used in a function that returns a
        // value. Parsing goes on after a failed run, so the report can also show what was wrong
        // with the output.
        EXPECT_EQ(run.status, 0) << script << "\n--- stderr ---\n" << run.errors;
        std::vector<std::string> opcodes;
        try {
            // The whole output is parsed before the first opcode is stored. If parse throws, the
            // list comes back empty and the caller's comparison fails too, next to the message
            // with script and output.
            for (const auto& command : parse(run.output)) opcodes.push_back(command.opcode());
        } catch (const CADCommandError& error) {
            ADD_FAILURE() << error.description() << "\n" << script << "\n--- output ---\n" << run.output;
        }
        return opcodes;
    }

    std::shared_ptr<Design> design = Design::create();
    // Owns the points for the whole test; the 2D side reaches its 3D twin through a weak pointer,
    // so tests lock it before use.
    std::vector<std::shared_ptr<Point2D>> keep;
};

TEST_F(LoggedScriptRoundTripTest, SketchEditsRunAndReadBack) {
    auto logger = CADCommandLogger::create();
    auto line = Line2D::create(point(0, 0), point(10, 0));
    // The end points already have 3D twins, but the line needs its own: the horizontal constraint
    // further down locks line3D and stops the test if it is empty.
    line->convert2Dto3D(
        design, design->referenceSystem().xy(), design->referenceSystem().xy()->localFrame().sketch2world);
    logger->sketchEdits().tryLogLine2D(*line);
    auto circle = Circle2D::create(point(20, 0), 5);
    circle->isConstruction = true;
    logger->sketchEdits().tryLogCircle2D(*circle);
    // Reuses the circle's centre, which already has a name by now. The arc therefore adds two
    // point2D records, for its ends, and not three.
    auto arc = Arc2D::create(circle->center, point(25, 0), point(20, 5), true);
    logger->sketchEdits().tryLogArc2D(*arc);
    auto ellipse = Ellipse2D::create(point(-3, 10), point(3, 10), point(0, 12));
    logger->sketchEdits().tryLogEllipse2D(*ellipse);
    auto spline = Spline2D::create({point(0, 20), point(5, 25), point(10, 20)}, true);
    logger->sketchEdits().tryLogSpline2D(*spline);
    auto tangentLine = Line2D::create(point(10, 5), point(30, 5));
    // The tangent point gets no point2D record of its own: the expected list has two before the
    // line2D, one for each end of the line, and then circleTangentPoint.
    logger->sketchEdits().tryLogCircleTangentPoint(*point(20, 5), *circle, *tangentLine);
    logger->sketchEdits().tryLogEllipseTangentPoint(
        *point(0, 12), *ellipse, *Line2D::create(point(-5, 12), point(5, 12)));

    auto p0 = line->point1->point3D.lock();
    auto p1 = line->point2->point3D.lock();
    auto distance = PointPointDistance::create(design, p0, p1, design->variables().makeVarRef(10));
    // The lambda answers the writer's questions about parameters by name and returns nullopt for
    // names it does not know. Its return type is spelled out because the branches yield an
    // element, a number and nullopt, from which no common type could be deduced.
    logger->sketchEdits().tryLogConstraint(
        *distance, [&](const std::string& name) -> std::optional<ConstraintParameterValue> {
            if (name == "p0") return std::shared_ptr<Element3D>(p0);
            if (name == "p1") return std::shared_ptr<Element3D>(p1);
            if (name == "distance") return 10.0;
            return std::nullopt;
        });
    auto line3D = line->line3D.lock();
    ASSERT_TRUE(line3D);
    auto horizontal = HorizontalConstraint::create(design, line3D);
    logger->sketchEdits().tryLogConstraint(
        *horizontal, [&](const std::string& name) -> std::optional<ConstraintParameterValue> {
            if (name == "line") return std::shared_ptr<Element3D>(line3D);
            return std::nullopt;
        });

    // Dereferencing the name is valid because the line was logged at the start of the test. An
    // element that was never logged would have no name to give.
    logger->sketchEdits().logTrim(*logger->existingVariableName(*line), {2.5, 0});
    logger->sketchEdits().logFillet("a30", "l3", "l3", 1.5);
    auto derivedA = point(7, 7);
    auto derivedB = point(8, 8);
    // A derived name marks a point as known without a command that creates it. That is why the
    // expected list goes from fillet straight to mergePoints, with no point2D between them.
    logger->setDerivedVariableName(*derivedA, "s9_p1");
    logger->setDerivedVariableName(*derivedB, "s9_p2");
    logger->sketchEdits().tryLogMergePoints(*derivedA, *derivedB);
    auto moved = line->point2;
    moved->point3D.lock()->setX(12.25);
    logger->sketchEdits().logDraggedPointUpdate(*moved, *moved->point3D.lock());
    // Made without the fixture's helper, so it has neither a name nor a 3D twin of its own. The 3D
    // point borrowed from derivedA is its sole link to the name s9_p1.
    auto twinOnly = Point2D::create(7, 7);
    twinOnly->point3D = derivedA->point3D;
    logger->sketchEdits().logDraggedPointUpdate(*twinOnly, *derivedA->point3D.lock(), {{moved, moved->point3D.lock()}});

    const auto opcodes = runAndParse(*logger);
    // One withSketch covers all the sketch commands. The two drag updates at the end come back as
    // a single updateObjects, so consecutive updates must not produce a record each.
    const std::vector<std::string> expected{"withSketch",
                                            "point2D",
                                            "point2D",
                                            "line2D",
                                            "point2D",
                                            "circle2D",
                                            "point2D",
                                            "point2D",
                                            "arc2D",
                                            "point2D",
                                            "point2D",
                                            "point2D",
                                            "ellipse2D",
                                            "point2D",
                                            "point2D",
                                            "point2D",
                                            "spline2D",
                                            "point2D",
                                            "point2D",
                                            "line2D",
                                            "circleTangentPoint",
                                            "point2D",
                                            "point2D",
                                            "line2D",
                                            "ellipseTangentPoint",
                                            "constraint",
                                            "constraint",
                                            "trim",
                                            "fillet",
                                            "mergePoints",
                                            "updateObjects"};
    EXPECT_EQ(opcodes, expected) << logger->scriptText();
}

TEST_F(LoggedScriptRoundTripTest, PlaneOriginsRunAndReadBackUnderTheirNames) {
    // The module provides the standard planes' origins as variables; a custom
    // plane's origin has none, and its name may hold blanks.
    const std::vector<std::string> planes{"XY", "YZ", "ZX", "top", "Top Face"};
    auto logger = CADCommandLogger::create();
    std::vector<std::string> expectedEnds;
    // Takes one standard plane and two custom ones, the last with a blank in its name. The index
    // picks the name from the list; the points themselves lie on the design's XY plane in every
    // round.
    for (int index : {0, 3, 4}) {
        logger->updateSketchContext(index, planes);
        auto origin = point(0, 0);
        // Has to precede the line, so that the line's start is written under the origin's name and
        // not as a new point. The returned name is kept for comparison with what the parser reads.
        expectedEnds.push_back(logger->sketchEdits().setOriginPointName(*origin, index, planes));
        logger->sketchEdits().tryLogLine2D(*Line2D::create(origin, point(10, index)));
    }
    const std::string script = logger->scriptText();
    EXPECT_NE(script.find("cad.line2d(origin_xy, "), std::string::npos) << script;
    EXPECT_NE(script.find("cad.line2d(ref(\"origin_top\"), "), std::string::npos) << script;
    // Index 4 is "Top Face": the name is lowercased and keeps its blank, giving "origin_top face".
    // That is no valid Python identifier, so the script has to reach it through ref with a string.
    EXPECT_NE(script.find("cad.line2d(ref(\"origin_top face\"), "), std::string::npos) << script;

    const auto run = runScript(script);
    ASSERT_EQ(run.status, 0) << script << "\n--- stderr ---\n" << run.errors;
    std::vector<std::string> lineStarts;
    for (const auto& command : parse(run.output)) {
        // Reads p1 of each line, which opcodes alone would not show; hence this test runs and
        // parses the script itself.
        if (const auto* line = command.getIf<CADCommand::Line2D>()) lineStarts.push_back(line->p1);
    }
    EXPECT_EQ(lineStarts, (std::vector<std::string>{"origin_xy", "origin_top", "origin_top face"})) << run.output;
    EXPECT_EQ(expectedEnds, lineStarts);
}

TEST_F(LoggedScriptRoundTripTest, BodiesVariablesAndComponentsRunAndReadBack) {
    auto logger = CADCommandLogger::create();
    logger->appendRawCommand("p1 = cad.point2d(0, 0)");
    logger->appendCommand("p2 = cad.point2d(10, 0)");
    logger->appendCommand("p3 = cad.point2d(0, 10)");
    logger->appendCommand("l1 = cad.line2d(p1, p2)");
    logger->appendCommand("l2 = cad.line2d(p2, p3)");
    logger->appendCommand("l3 = cad.line2d(p3, p1)");
    const VarRef w = design->variables().makeVarRef(4);
    logger->dimensionVariables().setDimensionVariableName(w, "w");
    logger->dimensionVariables().logDimensionVariableDeclaration("w", 4, false, false);
    logger->dimensionVariables().setDimensionVariableName(design->variables().makeVarRef(2), "h");
    logger->dimensionVariables().logDimensionVariableDeclaration("h", 2, true, false);

    // The lines run head to tail from (0, 0) to (10, 0) to (0, 10) and back, so none is reversed.
    // The witness (2, 2) lies inside the triangle, as 2 + 2 is less than 10.
    const RegionIntent triangle = loopOf({{"l1", false}, {"l2", false}, {"l3", false}}, Eigen::Vector2d(2, 2));
    logger->bodyCommands().tryLogExtrusion(
        "body4", "xy", triangle, 5, ExtrusionDirection::positive, std::nullopt, 0, 0, 0);
    // Bears the name of the extrusion just logged, so that updateExtrudeCommand finds that command
    // and rewrites it. The expected list accordingly holds one extrude, not two.
    auto body = ExtrudedBody::create(Uuid(), "body4", SketchProfile{0, {}, std::nullopt, std::nullopt, std::nullopt}, w,
                                     ExtrusionDirection::symmetric);
    body->offset = 0.5;
    body->twistDegrees = 30;
    body->twistCenter = Eigen::Vector2d(1, 1);
    body->draftDegrees = 3;
    body->setMeshQuality(MeshQuality::high);
    body->regionRecipe = BodyRegionRecipe(std::make_shared<const RegionIntent>(triangle), 0);
    logger->bodyCommands().updateExtrudeCommand(*body, *design);
    // Covers the forms the triangle leaves out: a loop without a witness and with a reversed
    // entry.
    logger->bodyCommands().tryLogRevolution(
        "rbody5", "xy", loopOf({{"l1", false}, {"l2", true}, {"l3", false}}), "l3", 270, MeshQuality::preview, 0.25);
    logger->bodyCommands().tryLogLoft("lbody6", "xy", {triangle}, "yz", {triangle, triangle}, std::nullopt, 0);
    logger->bodyCommands().logBooleanOp(
        "bool7", CSGOperation::union_, {"body4", "rbody5"}, std::nullopt, BlendMode::smooth, 1);
    logger->bodyCommands().logBooleanOp(
        "bool8", CSGOperation::intersection, {"body4", "lbody6"}, std::nullopt, BlendMode::sharp, 0);
    logger->bodyCommands().tryLogSetColor("bool7", "#FF8800", "glossy");
    logger->bodyCommands().setBodyExport("body4", false);
    logger->bodyCommands().logSection("s9", "bool7", "xy");
    logger->bodyCommands().logProject("s10", "bool7", "yz");
    logger->bodyCommands().logOffset("bool11", "bool7", -0.5);
    // Six transforms of bool7, one record each. Scaling is tried with equal factors and with
    // different ones, since both forms must read back.
    logger->bodyCommands().logTransform("tbody12", "bool7", BodyTransformSpec::translate({1, 2, 3}));
    logger->bodyCommands().logTransform("tbody13", "bool7", BodyTransformSpec::rotate({0, 0, 1}, 45, {1, 0, 0}));
    logger->bodyCommands().logTransform("tbody14", "bool7", BodyTransformSpec::scale({2, 2, 2}));
    logger->bodyCommands().logTransform("tbody15", "bool7", BodyTransformSpec::scale({1, 2, 3}));
    logger->bodyCommands().logTransform("tbody16", "bool7", BodyTransformSpec::mirror("yz"));
    logger->bodyCommands().logTransform("tbody17", "bool7", BodyTransformSpec::copy());
    // The label contains double quotes, which must be escaped in the script or the Python string
    // would end early.
    logger->bodyCommands().logLabelOffset("dim \"w\"", 2, -1);
    // These four calls depend on their order: w gets its new value before it is deleted, and h is
    // renamed before its value is set under the name height.
    EXPECT_TRUE(logger->dimensionVariables().setDimensionVariableValue("w", 6, *design));
    EXPECT_TRUE(logger->dimensionVariables().renameDimensionVariable("h", "height"));
    EXPECT_TRUE(logger->dimensionVariables().deleteDimensionVariable("w", *design));
    EXPECT_TRUE(logger->dimensionVariables().setDimensionVariableValue("height", 3, *design));

    const auto opcodes = runAndParse(*logger);
    // Two variables were declared but one scalarVariable is expected, because w is deleted again
    // and h lives on as height. The withSketch stands before the extrude; the raw point and line
    // commands at the top do without one.
    const std::vector<std::string> expected{
        "point2D",        "point2D",       "point2D",       "line2D",        "line2D",        "line2D",
        "scalarVariable", "withSketch",    "extrude",       "revolve",       "loft",          "boolean",
        "boolean",        "setColor",      "setExport",     "section",       "project",       "offset",
        "transformBody",  "transformBody", "transformBody", "transformBody", "transformBody", "transformBody",
        "labelOffset",    "updateObjects"};
    EXPECT_EQ(opcodes, expected) << logger->scriptText();
}

TEST_F(LoggedScriptRoundTripTest, ComponentLinesRunAndReadBack) {
    auto logger = CADCommandLogger::create();
    // Starts from a script that already has a component with a point and an export line, so the
    // test can show where new commands land among existing ones.
    logger->loadFromScript("from brenmoorcad import *\ncad = ZurizireVEZ()\n\nwith cad.component(\"bracket\"):\n"
                           "    p9 = cad.point2d(9, 9)\n    cad.export_point(\"origin\", p9)");
    // From here on commands go into the component's block. New geometry must end up before the
    // loaded export_point line, and new exports after it.
    logger->setComponentInsertion(true);
    auto line = Line2D::create(point(0, 0), point(4, 0));
    logger->sketchEdits().tryLogLine2D(*line);
    auto circle = Circle2D::create(point(2, 2), 1);
    logger->sketchEdits().tryLogCircle2D(*circle);
    // Held in a local variable because loopOf takes a plain character pointer, which has to stay
    // valid during the call below.
    const std::string circleName = *logger->existingVariableName(*circle);
    logger->bodyCommands().tryLogExtrusion("body5", "xy", loopOf({{circleName.c_str(), false}}), 2,
                                           ExtrusionDirection::negative, MeshQuality::ultra, 0, 0, 0);
    logger->bodyCommands().appendExportCommand("body5", std::string("disc \"A\""));
    logger->bodyCommands().appendExportPointCommand("corner", *logger->existingVariableName(*line->point2));
    // Switched off before the instance is logged, so that its line falls outside the block:
    // componentEnd comes before instance in the expected list.
    logger->setComponentInsertion(false);
    // The four placement steps travel in one command and read back as a single instance record,
    // unlike the body transforms, which make one record each.
    logger->bodyCommands().logInstance(
        "inst6", "bracket",
        {BodyTransformSpec::translate({5, 0, 0}), BodyTransformSpec::rotate({0, 0, 1}, 90, {0, 0, 0}),
         BodyTransformSpec::scale({2, 2, 2}), BodyTransformSpec::mirror("xy")});

    const auto opcodes = runAndParse(*logger);
    const std::vector<std::string> expected{"componentBegin",  "point2D",
                                            "withSketch",      "point2D",
                                            "point2D",         "line2D",
                                            "point2D",         "circle2D",
                                            "extrude",         "componentExportPoint",
                                            "componentExport", "componentExportPoint",
                                            "componentEnd",    "instance"};
    EXPECT_EQ(opcodes, expected) << logger->scriptText();
}

}  // namespace
