/*
 * Checks how a sketch model turns elements and dimension variables into the names used in recorded
 * command lines. A fixture builds a design, a model on it and a reference to the model's logger.
 * The element tests plant a name with setVariableName or leave it open, call requireSymbolName,
 * and then compare both the returned name and the lines the logger holds. A first request may
 * write a definition, while a repeated one must add nothing. Refusals are expected as
 * CADRuntimeError of the commandLogging kind.
 */
#include <gtest/gtest.h>

#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADDimensionVariableBook.hpp"
#include "Commands/CADRuntimeError.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Circle3D.hpp"
#include "Design/Elements/Line3D.hpp"
#include "RecordingSketchModel.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/SketchModel.hpp"

using namespace brenmoor;

namespace {

// The order of the members matters: the model is built from the design, and the logger is a
// reference obtained through the model, so moving either one up would read a member that is not
// yet initialised.
class SketchModelNamingTest : public ::testing::Test {
protected:
    std::shared_ptr<Design> design = Design::create();
    std::shared_ptr<SketchModel> model = makeSketchModel(design);
    CADCommandLogger& logger = *model->commandLogger();

    // Hands out a reference, so it shows later writes too. A before-and-after comparison must save
    // the size first, and begin() and end() in countLinesStartingWith rely on both calls reaching
    // the same vector.
    const std::vector<std::string>& lines() const { return logger.commands(); }
    // The active plane's element, with its 3D twin.
    template <typename Element>
    std::shared_ptr<Element> placed(std::shared_ptr<Element> element) {
        // Uses the plane and frame that are active at the time of the call. The element is not
        // stored here, so a test that needs it found must add it to the sketch store itself.
        element->convert2Dto3D(design, model->plane(), model->frame().sketch2world);
        return element;
    }
    // Compares the whole description. ADD_FAILURE records a failure without throwing, so the catch
    // block does not run when the call returns normally, and an exception of another type escapes
    // and fails the test.
    void expectNamingError(const std::function<void()>& call, const std::string& description) {
        try {
            call();
            ADD_FAILURE() << "no error, expected: " << description;
        } catch (const CADRuntimeError& error) {
            EXPECT_EQ(error.kind(), CADRuntimeError::Kind::commandLogging);
            EXPECT_EQ(error.description(), description);
        }
    }
    std::size_t countLinesStartingWith(const std::string& start) const {
        return static_cast<std::size_t>(
            std::count_if(lines().begin(), lines().end(), [&](const auto& l) { return l.starts_with(start); }));
    }
};

TEST_F(SketchModelNamingTest, ANamedLineWithoutDefinitionGetsItFirstAndOriginsNeedNone) {
    // The origin must exist before it can be looked up by name. It already carries that name, so
    // requiring it writes no line.
    model->planes().ensureOriginPointExists();
    auto origin = model->naming().originPoint("origin_xy");
    ASSERT_TRUE(origin);
    EXPECT_EQ(model->naming().requireSymbolName(*origin), "origin_xy");
    EXPECT_TRUE(lines().empty());

    auto line = Line2D::create(Point2D::create(0, 0), Point2D::create(3, 0));
    // Sets the name without writing a line. The first request then has to write the definition,
    // preceded by those of the two unnamed end points, which makes at least three lines.
    logger.setVariableName(line, "l4");
    EXPECT_EQ(model->naming().requireSymbolName(*line), "l4");
    EXPECT_EQ(countLinesStartingWith("l4 = cad.line2d("), 1u);
    // Its end points were defined before it.
    ASSERT_GE(lines().size(), 3u);
    EXPECT_TRUE(lines().back().starts_with("l4 = cad.line2d("));
    // A second request finds the definition in place, so the count stays at one.
    EXPECT_EQ(model->naming().requireSymbolName(*line), "l4");
    EXPECT_EQ(countLinesStartingWith("l4 = cad.line2d("), 1u);
}

TEST_F(SketchModelNamingTest, AnUnnamedCircleIsNamedAndDefinedOnce) {
    auto circle = Circle2D::create(Point2D::create(1, 2), 5);
    const std::string name = model->naming().requireSymbolName(*circle);
    EXPECT_TRUE(name.starts_with("c"));
    EXPECT_EQ(countLinesStartingWith(name + " = cad.circle2d("), 1u);
    // The saved size catches any extra line from the second request, not just a second circle
    // definition.
    const std::size_t written = lines().size();
    EXPECT_EQ(model->naming().requireSymbolName(*circle), name);
    EXPECT_EQ(lines().size(), written);
}

TEST_F(SketchModelNamingTest, ASectionDerivedNameGetsOneBindingInsteadOfADefinition) {
    // Makes s1 a section name known to the logger, so that s1_p2 below counts as derived from it.
    logger.loadFromScript("s1 = cad.section(body=b1, plane=XY)\n");
    auto point = Point2D::create(4, 4);
    logger.setVariableName(point, "s1_p2");
    EXPECT_EQ(model->naming().requireSymbolName(*point), "s1_p2");
    EXPECT_EQ(model->naming().requireSymbolName(*point), "s1_p2");
    EXPECT_EQ(countLinesStartingWith("s1_p2 = "), 1u);
    // The point is bound by a reference to its own name, with no cad.point2d call, and asking
    // twice leaves a single binding.
    EXPECT_EQ(lines().back(), "s1_p2 = ref(\"s1_p2\")");
}

TEST_F(SketchModelNamingTest, ThreeDElementsAreNamedThroughTheirTwoDCarrier) {
    auto arc = placed(Arc2D::create(Point2D::create(0, 0), Point2D::create(2, 0), Point2D::create(0, 2), false));
    // The request below starts from the 3D arc and has to get back to this 2D arc, so the arc is
    // stored on the active plane first.
    model->sketchStore().addArcToStorage(arc);
    logger.setVariableName(arc, "a9");
    EXPECT_EQ(model->naming().requireSymbolName(*arc->arc3D), "a9");
    EXPECT_EQ(countLinesStartingWith("a9 = cad.arc2d("), 1u);

    // A circle of another plane is carried by nothing on the active one.
    auto other = Circle2D::create(Point2D::create(0, 0), 1);
    // Converted with the frame of the plane at index 1 instead of through placed(), which would
    // have put it on the active plane.
    other->convert2Dto3D(
        design, design->referenceSystem().list()[1], design->referenceSystem().list()[1]->localFrame().sketch2world);
    // Baseline for the two refusals and the plain query that follow. None of them may leave a line
    // behind.
    const std::size_t written = lines().size();
    expectNamingError([&] { model->naming().requireSymbolName(*other->circle3D); },
                      "Command logging error: Could not find 2D circle or arc for 3D circle.");
    expectNamingError([&] { model->naming().requireSymbolName(*design->referenceSystem().xy()); },
                      "Command logging error: Unsupported element type for variable lookup: Plane3D");
    EXPECT_EQ(lines().size(), written);
    // Asking without requiring never writes.
    auto unnamed = placed(Line2D::create(Point2D::create(0, 0), Point2D::create(0, 5)));
    model->sketchStore().addLineToStorage(unnamed);
    // The line is stored but has no name, so the result is empty and no name is made up for it.
    EXPECT_FALSE(model->naming().symbolName(*unnamed->line3D.lock()));
    EXPECT_EQ(lines().size(), written);
}

TEST_F(SketchModelNamingTest, WhileSuspendedOnlyNamedElementsPass) {
    auto named = Point2D::create(1, 1);
    // Named before the suspension. The name alone is enough to pass, even though no definition
    // line exists.
    logger.setVariableName(named, "p5");
    logger.setSuspended(true);
    EXPECT_EQ(model->naming().requireSymbolName(*named), "p5");
    // An unnamed element would need a new definition, which a suspended logger does not record, so
    // the request throws. The message names the kind of element.
    expectNamingError([&] { model->naming().requireSymbolName(*Point2D::create(2, 2)); },
                      "Command logging error: Point definition was not recorded for logging.");
    expectNamingError([&] { model->naming().requireSymbolName(*Circle2D::create(Point2D::create(0, 0), 1)); },
                      "Command logging error: Circle definition was not recorded for logging.");
    EXPECT_TRUE(lines().empty());
}

TEST_F(SketchModelNamingTest, ALoggerFailureKeepsItsOwnMessage) {
    // Both ends lie at (1, 1), so the length is 0 and the logger refuses the line. Its own reason
    // must reach the caller, not the general "was not recorded" text.
    auto degenerate = Line2D::create(Point2D::create(1, 1), Point2D::create(1, 1));
    try {
        model->naming().requireSymbolName(*degenerate);
        ADD_FAILURE() << "a zero-length line was named";
    } catch (const CADRuntimeError& error) {
        EXPECT_EQ(error.kind(), CADRuntimeError::Kind::commandLogging);
        EXPECT_TRUE(error.description().starts_with("Command logging error: Cannot log zero-length line"))
            << error.description();
    }
}

TEST_F(SketchModelNamingTest, DimensionVariablesAreListedInCodePointOrder) {
    const VarRef b = design->variables().makeVarRef(2);
    const VarRef a = design->variables().makeVarRef(1);
    const VarRef upper = design->variables().makeVarRef(3);
    // Made from a bare number, not by makeVarRef. It is still listed once it has a name, and its
    // value reads as 0.0.
    const VarRef missing = toVarRef(987654);
    design->variables().fixVar(upper);
    // This variable is both fixed and driving, and its label below is "fixed", so fixed takes
    // precedence.
    design->variables().markVarDriving(upper);
    design->variables().markVarDriving(a);
    logger.dimensionVariables().setDimensionVariableName(b, "b");
    logger.dimensionVariables().setDimensionVariableName(a, "a");
    logger.dimensionVariables().setDimensionVariableName(upper, "B");
    logger.dimensionVariables().setDimensionVariableName(missing, "zz");

    auto descriptors = model->naming().dimensionVariableDescriptors();
    ASSERT_EQ(descriptors.size(), 4u);
    std::vector<std::string> names;
    for (const auto& d : descriptors) names.push_back(d.name);
    // The names were registered as b, a, B, zz. By code point 'B' (66) comes before 'a' (97) and
    // 'b' (98), whereas an order that ignores case would start with a.
    EXPECT_EQ(names, (std::vector<std::string>{"B", "a", "b", "zz"}));
    EXPECT_EQ(descriptors[0].statusLabel(), "fixed");
    EXPECT_EQ(descriptors[1].statusLabel(), "driving");
    EXPECT_EQ(descriptors[2].statusLabel(), "free");
    EXPECT_EQ(descriptors[1].value, 1.0);
    EXPECT_EQ(descriptors[3].value, 0.0);

    EXPECT_EQ(model->naming().dimensionVariableRef("a"), a);
    // The lookup is exact: a leading blank or a different case finds nothing.
    EXPECT_FALSE(model->naming().dimensionVariableRef(" a"));
    EXPECT_FALSE(model->naming().dimensionVariableRef("A"));
    EXPECT_EQ(model->naming().dimensionVariableName(upper), "B");
    // A variable that was never given a name yields an empty result.
    EXPECT_FALSE(model->naming().dimensionVariableName(design->variables().makeVarRef(0)));
}

}  // namespace
