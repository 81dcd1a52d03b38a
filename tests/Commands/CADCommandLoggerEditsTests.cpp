/*
 * Checks the lines logged for edits to an existing sketch: constraints, trims, fillets, merges and
 * drags. The writer behind sketchEdits() turns elements into script names through the logger's
 * name table, so most of the tests register names on points before they log. The writers differ in
 * how they treat trouble: some throw, some record the error in the logger, and a drag without
 * identity leaves just a warning. They also differ in repetition, as constraints pile up while
 * drags share one line.
 */
#include <gtest/gtest.h>

#include "Commands/CADSketchEditWriter.hpp"
#include "Design/Constraints/HorizontalConstraint.hpp"
#include "Design/Constraints/PointPointDistance.hpp"
#include "Design/Elements/Line3D.hpp"
#include "LogCapture.hpp"
#include "LoggerTestSupport.hpp"

using namespace brenmoor;

namespace {

using EditLoggingTest = LoggerFixture;

TEST_F(EditLoggingTest, ConstraintLinesListCatalogParametersInOrder) {
    auto a = point(0, 0);
    auto b = point(3, 4);
    logger->setVariableName(*a, "p1");
    logger->setVariableName(*b, "p2");
    auto distance = PointPointDistance::create(design, twin(a), twin(b), design->variables().makeVarRef(5));
    // The reader answers by parameter name and hands out 3D twins. The names were set on the 2D
    // points, so the writer has to find p1 and p2 through the twins.
    const ConstraintParameterReader read = [&](const std::string& name) -> std::optional<ConstraintParameterValue> {
        if (name == "p0") return std::shared_ptr<Element3D>(twin(a));
        if (name == "p1") return std::shared_ptr<Element3D>(twin(b));
        if (name == "distance") return 5.0;
        return std::nullopt;
    };
    logger->sketchEdits().tryLogConstraint(*distance, read);
    // Logging the same constraint again adds a second line; constraint lines are not merged.
    logger->sketchEdits().tryLogConstraint(*distance, read);
    EXPECT_EQ(logger->commands(), (std::vector<std::string>{"cad.distance(p0=p1, p1=p2, distance=5)",
                                                            "cad.distance(p0=p1, p1=p2, distance=5)"}));

    // An element without a name gets one by the parameter's type; a parameter
    // the reader does not answer is left out.
    auto line = Line3D::create(design, twin(a), twin(b));
    auto horizontal = HorizontalConstraint::create(design, line);
    logger->sketchEdits().tryLogConstraint(
        *horizontal, [&](const std::string& name) -> std::optional<ConstraintParameterValue> {
            if (name == "line") return std::shared_ptr<Element3D>(line);
            return std::nullopt;
        });
    // The number continues after p1 and p2, since one count runs across the element kinds.
    EXPECT_EQ(logger->commands().back(), "cad.horizontal(line=l3)");

    logger->setSuspended(true);
    // The reader is null, which works because a suspended logger stops before it asks for a
    // parameter.
    logger->sketchEdits().tryLogConstraint(*horizontal, nullptr);
    EXPECT_EQ(logger->commands().size(), 3u);
}

// Trims and fillets are written even while the logger is suspended, along with the context line
// they need.
TEST_F(EditLoggingTest, TrimAndFilletIgnoreSuspensionAndRecordFailures) {
    logger->setSuspended(true);
    logger->sketchEdits().logTrim("l2", {1.5, 0});
    logger->sketchEdits().logFillet("a7", "l1", "l2", 2);
    EXPECT_EQ(body(), (std::vector<std::string>{"cad.with_sketch(\"xy\")", "cad.trim(l2, near=(1.5, 0))",
                                                "a7 = cad.fillet(l1, l2, radius=2)"}));

    auto other = CADCommandLogger::create();
    // Index 7 lies outside a list of one plane name. logTrim does not throw but records an error
    // that carries both numbers, 7 and 1, and it writes no line.
    other->updateSketchContext(7, {"XY"});
    other->sketchEdits().logTrim("l2", {0, 0});
    EXPECT_TRUE(other->commands().empty());
    ASSERT_TRUE(other->lastError());
    EXPECT_EQ(*other->lastError(), CADCommandLoggerError::invalidSketchContext(7, 1));
}

TEST_F(EditLoggingTest, MergesNeedNamesAndBindDerivedPoints) {
    auto source = point(1, 1);
    auto target = point(2, 2);
    // Neither point has a name. The message speaks of the target, so that is the point reported
    // when both are unresolved.
    try {
        logger->sketchEdits().tryLogMergePoints(*source, *target);
        FAIL();
    } catch (const CADCommandLoggerError& error) {
        EXPECT_EQ(error.kind(), CADCommandLoggerError::Kind::unresolvedSymbol);
        EXPECT_TRUE(error.message().starts_with("Cannot log merge_points: target point ")) << error.message();
        EXPECT_TRUE(error.message().ends_with(" has no registered script symbol.")) << error.message();
    }
    // A derived name belongs to a point that no script line creates. The merge therefore first
    // binds it with a ref line, so that the bare names in merge_points are defined.
    logger->setDerivedVariableName(*source, "s1_p1");
    logger->setDerivedVariableName(*target, "s1_p2");
    logger->sketchEdits().tryLogMergePoints(*source, *target);
    EXPECT_EQ(body(), (std::vector<std::string>{"cad.with_sketch(\"xy\")", "s1_p1 = ref(\"s1_p1\")",
                                                "s1_p2 = ref(\"s1_p2\")", "cad.merge_points(s1_p1, s1_p2)"}));
}

// A drag reports many positions, and just the last one matters. Each call replaces the update line
// before it: the first writes x as 1.234, the second leaves x 4 and y -2.5.
TEST_F(EditLoggingTest, DragsCollapseIntoOneUpdateLine) {
    auto p3 = point(0, 0);
    logger->setVariableName(*p3, "p3");
    logger->appendCommand("p3 = cad.point2d(0, 0)");
    twin(p3)->setX(1.234);
    logger->sketchEdits().logDraggedPointUpdate(*p3, *twin(p3));
    twin(p3)->setX(4);
    twin(p3)->setY(-2.5);
    logger->sketchEdits().logDraggedPointUpdate(*p3, *twin(p3));
    EXPECT_EQ(logger->commands(),
              (std::vector<std::string>{"p3 = cad.point2d(0, 0)", "cad.update({p3: {\"x\": 4, \"y\": -2.5}})"}));

    // A point known only through its twin, not assigned by the script, is
    // named in its ref form; an anchor without identity is left out.
    auto p5 = point(1, 1);
    // This 2D point has no name, but it shares its twin with p5, and that is how the writer finds
    // s2_p5.
    auto other = Point2D::create(1, 1);
    other->point3D = p5->point3D;
    logger->setVariableName(*p5, "s2_p5");
    auto lonely = point(9, 9);
    // The new point joins the update line that already holds p3. p3 keeps its place in front,
    // lonely has no name and is skipped, and the script stays at two lines.
    logger->sketchEdits().logDraggedPointUpdate(*other, *twin(p5), {{lonely, twin(lonely)}, {p3, twin(p3)}});
    EXPECT_EQ(
        logger->commands().back(), "cad.update({p3: {\"x\": 4, \"y\": -2.5}, ref(\"s2_p5\"): {\"x\": 1, \"y\": 1}})");
    EXPECT_EQ(logger->commands().size(), 2u);
}

TEST_F(EditLoggingTest, DraggedPointWithoutIdentityOnlyWarns) {
    // The capture has to exist before the call to receive its warning.
    LogCapture log;
    auto p = point(0, 0);
    logger->sketchEdits().logDraggedPointUpdate(*p, *twin(p));
    EXPECT_TRUE(logger->commands().empty());
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0].level, AppLogLevel::warning);
    EXPECT_EQ(log.entries()[0].message, "Dragged point has no script identity; update not logged");
}

}  // namespace
