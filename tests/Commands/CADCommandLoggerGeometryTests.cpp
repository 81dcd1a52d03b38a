/*
 * Checks how new sketch elements become script lines. sketchEdits() writes what an element depends
 * on before the element itself: the sketch context, then the points that have no line yet, then
 * the curve that names them. Each new element takes a prefix for its kind and the next number of a
 * count shared by the kinds, and the name is registered so that later calls reuse it and do not
 * define the element twice. The tests compare whole scripts, because the order of the lines
 * matters as much as their text.
 */
#include <gtest/gtest.h>

#include "Commands/CADSketchEditWriter.hpp"
#include "LoggerTestSupport.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"

using namespace brenmoor;

namespace {

using GeometryLoggingTest = LoggerFixture;

TEST_F(GeometryLoggingTest, NewLineWritesPreambleContextPointsThenLineOnce) {
    auto line = Line2D::create(point(0, 0), point(10, 0));
    // One call on an empty script writes the whole chain. The other tests compare body(), which
    // leaves out the first four lines and starts at the sketch context.
    logger->sketchEdits().tryLogLine2D(*line);
    EXPECT_EQ(logger->commands(), (std::vector<std::string>{
                                      "# brenmoorcad-format: 1",
                                      "from brenmoorcad import *",
                                      "cad = ZurizireVEZ()",
                                      "",
                                      "cad.with_sketch(\"xy\")",
                                      "p1 = cad.point2d(0, 0)",
                                      "p2 = cad.point2d(10, 0)",
                                      "l3 = cad.line2d(p1, p2)",
                                  }));
    // The line already has a name and a script line, so a second call adds nothing.
    logger->sketchEdits().tryLogLine2D(*line);
    EXPECT_EQ(logger->commands().size(), 8u);
    // The names are registered: elements and their 3D twins carry them.
    EXPECT_EQ(line->point1->scriptSymbolName, "p1");
    EXPECT_EQ(logger->symbolRegistry().variableNameByDirect3DRef(*twin(line->point2)), "p2");

    // A line from a logged point reuses its name.
    auto next = Line2D::create(line->point2, point(10, 5));
    next->isConstruction = true;
    logger->sketchEdits().tryLogLine2D(*next);
    // The shared end point appears as p2 without a new line. Just the new point and the new line
    // take numbers, 4 and 5.
    EXPECT_EQ(
        body(), (std::vector<std::string>{"cad.with_sketch(\"xy\")", "p1 = cad.point2d(0, 0)",
                                          "p2 = cad.point2d(10, 0)", "l3 = cad.line2d(p1, p2)",
                                          "p4 = cad.point2d(10, 5)", "l5 = cad.line2d(p2, p4, construction=True)"}));
}

TEST_F(GeometryLoggingTest, ZeroLengthAndMergedLinesFail) {
    // The points lie 5e-7 apart. That is not exactly zero, but the writer treats it as a line
    // without length.
    auto tiny = Line2D::create(point(1, 1), point(1 + 5e-7, 1));
    try {
        logger->sketchEdits().tryLogLine2D(*tiny);
        FAIL();
    } catch (const CADCommandLoggerError& error) {
        EXPECT_EQ(error.kind(), CADCommandLoggerError::Kind::invalidGeometry);
        EXPECT_TRUE(error.description().starts_with("Command logging error: Cannot log zero-length line (distance="))
            << error.description();
        EXPECT_TRUE(error.description().ends_with(").")) << error.description();
    }
    // The length is checked before the end points are written, so the failed call leaves no point
    // lines behind.
    EXPECT_FALSE(logger->scriptBuffer().containsCommandWithPrefix("p"));

    // Endpoints that carry one name: their lines stay, the line's does not come.
    auto a = point(0, 0);
    auto b = point(4, 0);
    // Both points resolve to p7, so a line between them would start and end at the same script
    // point. This is noticed after the points are handled: p7 is written with the position of the
    // first, the second finds p7 defined, and then the call throws.
    logger->setVariableName(*a, "p7");
    logger->setVariableName(*b, "p7");
    auto merged = Line2D::create(a, b);
    try {
        logger->sketchEdits().tryLogLine2D(*merged);
        FAIL();
    } catch (const CADCommandLoggerError& error) {
        EXPECT_EQ(error.description(),
                  "Command logging error: Cannot log line with merged endpoints (both resolve to 'p7').");
    }
    EXPECT_EQ(body().back(), "p7 = cad.point2d(0, 0)");
}

TEST_F(GeometryLoggingTest, CurvesCarryTheirKeywords) {
    auto center = point(0, 0);
    auto circle = Circle2D::create(center, 5);
    circle->isConstruction = true;
    logger->sketchEdits().tryLogCircle2D(*circle);
    // The arc shares its centre with the circle and refers to p1 again. clockwise is written
    // although it is false, while construction appears for the circle because it is true.
    auto arc = Arc2D::create(center, point(5, 0), point(0, 5), false);
    logger->sketchEdits().tryLogArc2D(*arc);
    auto ellipse = Ellipse2D::create(point(-1, 0), point(1, 0), point(0, 2));
    logger->sketchEdits().tryLogEllipse2D(*ellipse);
    EXPECT_EQ(body(), (std::vector<std::string>{
                          "cad.with_sketch(\"xy\")",
                          "p1 = cad.point2d(0, 0)",
                          "c2 = cad.circle2d(p1, 5, construction=True)",
                          "p3 = cad.point2d(5, 0)",
                          "p4 = cad.point2d(0, 5)",
                          "a5 = cad.arc2d(p1, p3, p4, clockwise=False)",
                          "p6 = cad.point2d(-1, 0)",
                          "p7 = cad.point2d(1, 0)",
                          "p8 = cad.point2d(0, 2)",
                          "e9 = cad.ellipse2d(p6, p7, p8)",
                      }));
}

TEST_F(GeometryLoggingTest, ClosedSplineWritesOnlyMissingPoints) {
    auto first = point(0, 0);
    logger->sketchEdits().tryLogPoint2D(*first);
    // The first point has its line already, so just the other three are written before the spline.
    // The list in the spline line keeps the order of the points.
    auto spline = Spline2D::create({first, point(5, 5), point(10, 0), point(5, -5)}, true);
    logger->sketchEdits().tryLogSpline2D(*spline);
    EXPECT_EQ(
        body(), (std::vector<std::string>{"cad.with_sketch(\"xy\")", "p1 = cad.point2d(0, 0)", "p2 = cad.point2d(5, 5)",
                                          "p3 = cad.point2d(10, 0)", "p4 = cad.point2d(5, -5)",
                                          "s5 = cad.spline2d([p1, p2, p3, p4], closed=True)"}));
}

TEST_F(GeometryLoggingTest, OriginsAndDerivedNamesAreNotDefinedAgain) {
    auto origin = point(0, 0);
    // Plane index 0 picks XY from the list, which gives the name origin_xy. The script knows that
    // name without a line, so logging the point below adds the sketch context and nothing else.
    EXPECT_EQ(logger->sketchEdits().setOriginPointName(*origin, 0, {"XY", "YZ", "ZX"}), "origin_xy");
    logger->sketchEdits().tryLogPoint2D(*origin);
    EXPECT_EQ(body(), (std::vector<std::string>{"cad.with_sketch(\"xy\")"}));

    logger->appendCommand("s4 = cad.section(b1, \"xy\")");
    auto derived = point(3, 3);
    logger->setDerivedVariableName(*derived, "s4_p1");
    // The part before the underscore has to be a section that the script makes. A line assigns s4
    // but none assigns s40, and the shared beginning does not count as a match.
    EXPECT_TRUE(logger->sketchEdits().isDerivedSectionSymbol("s4_p1"));
    EXPECT_FALSE(logger->sketchEdits().isDerivedSectionSymbol("s40_p1"));
    auto line = Line2D::create(derived, origin);
    // The derived point is bound by a ref line before its first use, while the origin is used
    // directly. Logging the derived point again afterwards adds no second binding.
    logger->sketchEdits().tryLogLine2D(*line);
    logger->sketchEdits().tryLogPoint2D(*derived);
    EXPECT_EQ(body(), (std::vector<std::string>{"cad.with_sketch(\"xy\")", "s4 = cad.section(b1, \"xy\")",
                                                "s4_p1 = ref(\"s4_p1\")", "l5 = cad.line2d(s4_p1, origin_xy)"}));
}

TEST_F(GeometryLoggingTest, TangentPointComesAfterItsCurveAndLine) {
    auto circle = Circle2D::create(point(0, 0), 2);
    auto line = Line2D::create(point(-5, 2), point(5, 2));
    auto touch = point(0, 2);
    // The tangent line names both the circle and the line, so neither may be missing from the
    // script. Logging the tangent point alone brings in both, along with their points, and the
    // second call repeats nothing.
    logger->sketchEdits().tryLogCircleTangentPoint(*touch, *circle, *line);
    logger->sketchEdits().tryLogCircleTangentPoint(*touch, *circle, *line);
    EXPECT_EQ(body(),
              (std::vector<std::string>{"cad.with_sketch(\"xy\")", "p1 = cad.point2d(0, 0)", "c2 = cad.circle2d(p1, 2)",
                                        "p3 = cad.point2d(-5, 2)", "p4 = cad.point2d(5, 2)", "l5 = cad.line2d(p3, p4)",
                                        "p6 = cad.circletangentline(circle=c2, line=l5, anchor=(0, 2))"}));
    // The tangent point counts as defined for the point writer.
    logger->setVariableName(*touch, "p6");
    logger->sketchEdits().tryLogPoint2D(*touch);
    EXPECT_EQ(body().size(), 7u);

    auto ellipse = Ellipse2D::create(point(-1, 0), point(1, 0), point(0, 1));
    auto touchE = point(0, 1);
    logger->sketchEdits().tryLogEllipseTangentPoint(*touchE, *ellipse, *line);
    // The ellipse takes p7, p8 and p9 for its points and e10 for itself, so the tangent point
    // becomes p11. The line is reused as l5.
    EXPECT_EQ(body().back(), "p11 = cad.ellipsetangentline(ellipse=e10, line=l5, anchor=(0, 1))");
}

TEST_F(GeometryLoggingTest, SuspendedOrOutOfContextWritesNothing) {
    auto line = Line2D::create(point(0, 0), point(1, 0));
    // Suspension ends the call silently, whereas a wrong sketch context further down throws.
    logger->setSuspended(true);
    logger->sketchEdits().tryLogLine2D(*line);
    EXPECT_TRUE(logger->commands().empty());
    logger->setSuspended(false);
    // Index 4 lies outside the three plane names. The check comes before any output, so not even
    // the lines at the head of the script are written.
    logger->updateSketchContext(4, {"XY", "YZ", "ZX"});
    EXPECT_THROW(logger->sketchEdits().tryLogLine2D(*line), CADCommandLoggerError);
    EXPECT_TRUE(logger->commands().empty());
}

TEST_F(GeometryLoggingTest, ComponentBodyTakesContextAndElementLines) {
    logger->loadFromScript("from brenmoorcad import *\ncad = ZurizireVEZ()\n\nwith cad.component(\"bracket\"):\n"
                           "    b1 = cad.extrude(\"xy\", region(loop=[c1]), 2)\n    cad.export(b1)");
    // With component insertion on, new lines go into the component's body. They have to come ahead
    // of its export line, which stays last.
    logger->setComponentInsertion(true);
    logger->sketchEdits().tryLogPoint2D(*point(1, 2));
    const auto& lines = logger->commands();
    // The loaded script has six lines, counting the blank one. The context and the point add two,
    // at indexes 5 and 6, and push the export to 7. Both take the indent of the body, and the head
    // of the script is not written again.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[5], "    cad.with_sketch(\"xy\")");
    EXPECT_EQ(lines[6], "    p1 = cad.point2d(1, 2)");
    EXPECT_EQ(lines[7], "    cad.export(b1)");
}

}  // namespace
