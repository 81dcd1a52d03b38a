/*
 * Checks the two ways of giving a dimension its value: a sheet that creates one from the selected
 * elements, and an in-place editor that changes one already drawn. Both hold a form with a
 * constant, an existing variable or a new variable as its mode. A test seeds or opens the form,
 * alters its fields, applies it, then looks at the script lines, the variables and, after waiting
 * for the solve, the geometry. Refused input must leave that shared state as it was. The last part
 * checks the text handling by itself: moving a declaration above a line and replacing the value
 * within one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "Commands/CADDimensionVariableBook.hpp"
#include "Commands/CADScriptBuffer.hpp"
#include "Design/Constraints/ParallelConstraint.hpp"
#include "Design/Constraints/PointPointDistance.hpp"
#include "DimensionSketch.hpp"
#include "SettingsFixture.hpp"
#include "Sketch/SketchCounterparts3D.hpp"
#include "SketchView/DimensionAnnotations.hpp"
#include "SketchView/DimensionInputSheet.hpp"
#include "SketchView/DimensionVariableSelection.hpp"
#include "SketchView/InPlaceDimensionEditor.hpp"

using namespace brenmoor;

namespace {

class DimensionSheetTest : public SettingsFixture, public DimensionSketch {
protected:
    DimensionVariableSelection variableSelection;
    // Shares the selection above, which must therefore be declared first; the tests read it to see
    // which variable an edit left selected.
    InPlaceDimensionEditor inPlace{model, variableSelection};

    // Adds to the current selection without clearing it, so loops over several cases clear it
    // themselves first.
    void pick(std::initializer_list<std::shared_ptr<Element2D>> elements) {
        for (const auto& element : elements) editor.toggleSelection(element);
    }
    // Rebuilt from the model at the time of the call. An annotation kept from before an edit still
    // shows the old state, so tests call this again after applying.
    std::vector<DimensionAnnotation> annotations() { return DimensionAnnotations::build(*model, editor.transform()); }
    std::size_t constraintCount() const { return design->constraintsSnapshot().size(); }
    double length(const Line2D& line) const { return (line.point2->p - line.point1->p).norm(); }
};

TEST_F(DimensionSheetTest, TheSheetSeedsOnceFromTheMeasuredSelection) {
    // A distance of 30.004 is seeded as 30, rounded to two decimals with the zeros dropped.
    pick({point(0, 0), point(30.004, 0)});
    DimensionInputSheet sheet(editor, SketchDimensionKind::pointDistance);
    sheet.seedIfNeeded();
    EXPECT_EQ(sheet.title(), "Point Distance");
    EXPECT_EQ(sheet.form.constantValueText, "30");
    EXPECT_EQ(sheet.form.newVariableValueText, "30");
    EXPECT_EQ(sheet.form.mode, DimensionInputMode::constant);
    EXPECT_EQ(sheet.form.existingVariableName, "");
    EXPECT_EQ(sheet.form.newVariableName, "d1");
    EXPECT_TRUE(sheet.form.newVariableFixed);

    // A second seeding must not overwrite what the user has typed since the first.
    sheet.form.constantValueText = "31";
    sheet.seedIfNeeded();
    EXPECT_EQ(sheet.form.constantValueText, "31");

    variable("b2", 1);
    variable("a1", 2);
    // A sheet seeds only once, so a new one is needed to see the variables. Now that some exist,
    // the mode starts on an existing variable instead of a constant.
    DimensionInputSheet withVariables(editor, SketchDimensionKind::pointDistance);
    withVariables.seedIfNeeded();
    EXPECT_EQ(withVariables.form.mode, DimensionInputMode::existingVariable);
    EXPECT_EQ(withVariables.form.existingVariableName, "a1");
    EXPECT_EQ(withVariables.variableNames(), (std::vector<std::string>{"a1", "b2"}));
}

TEST_F(DimensionSheetTest, AConstantLengthIsAppliedWrittenAndSolved) {
    auto l = line({0, 0}, {50, 0});
    model->naming().requireSymbolName(*l);
    pick({l});
    DimensionInputSheet sheet(editor, SketchDimensionKind::lineLength);
    sheet.seedIfNeeded();
    EXPECT_EQ(sheet.form.mode, DimensionInputMode::constant);
    EXPECT_EQ(sheet.form.constantValueText, "50");
    sheet.form.constantValueText = "60";
    ASSERT_TRUE(sheet.apply()) << sheet.errorMessage.value_or("");
    // Success closes the sheet and empties the selection; a refusal, tested further down, does
    // neither.
    EXPECT_FALSE(sheet.isPresented());
    EXPECT_TRUE(editor.selectedElements().empty());
    EXPECT_TRUE(scriptHas("cad.length(line=" + nameOf(*l) + ", length=60)"));
    waitForSolve();
    EXPECT_NEAR(length(*l), 60, 1e-6);
    EXPECT_EQ(annotations().at(0).label, "60");
}

TEST_F(DimensionSheetTest, ANewVariableIsDeclaredAndNamedInTheLine) {
    auto l = line({0, 0}, {50, 0});
    pick({l});
    DimensionInputSheet sheet(editor, SketchDimensionKind::lineLength);
    sheet.seedIfNeeded();
    sheet.form.mode = DimensionInputMode::newVariable;
    // The blanks are trimmed before the name is used, so both script lines below say w. The fixed
    // flag is left as seeded, hence fixed=True.
    sheet.form.newVariableName = "  w ";
    sheet.form.newVariableValueText = "12.5";
    ASSERT_TRUE(sheet.apply()) << sheet.errorMessage.value_or("");
    EXPECT_TRUE(scriptHas("w = cad.variable(12.5, fixed=True)"));
    EXPECT_TRUE(scriptHas("cad.length(line=" + nameOf(*l) + ", length=w)"));
    EXPECT_TRUE(logger.dimensionVariables().dimensionVariableRef("w"));
}

// Every refusal leaves the design, the names and the script as they were,
// and the sheet open with the selection.
TEST_F(DimensionSheetTest, RefusalsExplainThemselvesAndMakeNothing) {
    auto a = point(0, 0);
    auto b = point(10, 0);
    // Takes the name d1, so that a new variable of that name is refused in the list below.
    variable("d1", 5);
    struct Case {
        std::vector<std::shared_ptr<Element2D>> picks;
        DimensionInputMode mode;
        std::string text;
        std::string name;
        std::string message;
    };
    // Unlike the variables panel, the sheet refuses a constant with a leading blank. An unknown
    // variable name gets the same message as no name. In the last two cases the form is in order
    // and only the selection is a point short, so the new variable w must not be left behind when
    // the dimension fails.
    const std::vector<Case> cases{
        {{a, b}, DimensionInputMode::constant, "12,5", "", "Constant dimension value must be numeric."},
        {{a, b}, DimensionInputMode::constant, " 12", "", "Constant dimension value must be numeric."},
        {{a, b}, DimensionInputMode::existingVariable, "", "", "Select an existing variable."},
        {{a, b}, DimensionInputMode::existingVariable, "", "nope", "Select an existing variable."},
        {{a, b}, DimensionInputMode::newVariable, "1", " ", "Variable name cannot be empty."},
        {{a, b}, DimensionInputMode::newVariable, "1", "2x", "Variable name '2x' is not a valid identifier."},
        {{a, b}, DimensionInputMode::newVariable, "1", "None", "Variable name 'None' is not a valid identifier."},
        {{a, b}, DimensionInputMode::newVariable, "1", "d1", "Variable name 'd1' already exists."},
        {{a, b}, DimensionInputMode::newVariable, "12,5", "w", "Initial value must be numeric."},
        {{a, b},
         DimensionInputMode::constant,
         "1e19",
         "",
         "Constant dimension value must lie within the working range of ±1000000 mm (1 km), not 1e+19."},
        {{a, b},
         DimensionInputMode::newVariable,
         "-1000000.5",
         "w",
         "Initial value must lie within the working range of ±1000000 mm (1 km), not -1000000.5."},
        {{a}, DimensionInputMode::newVariable, "1", "w", "Invalid reference: Select exactly two points."},
        {{a}, DimensionInputMode::constant, "1", "", "Invalid reference: Select exactly two points."},
    };
    for (const auto& c : cases) {
        editor.clearSelection();
        for (const auto& element : c.picks) editor.toggleSelection(element);
        // A copy of the script taken before the sheet is used, compared in full afterwards; the
        // counts beside it catch a constraint or a variable that was made but never written.
        const auto script = logger.commands();
        const auto constraints = constraintCount();
        const auto variables = model->naming().dimensionVariableDescriptors().size();
        DimensionInputSheet sheet(editor, SketchDimensionKind::pointDistance);
        sheet.seedIfNeeded();
        sheet.form.mode = c.mode;
        // The same text goes to both value fields and the same name to both name fields; the mode
        // decides which of them is read.
        sheet.form.constantValueText = c.text;
        sheet.form.newVariableValueText = c.text;
        sheet.form.existingVariableName = c.name;
        sheet.form.newVariableName = c.name;
        EXPECT_FALSE(sheet.apply()) << c.message;
        EXPECT_EQ(sheet.errorMessage, c.message);
        EXPECT_TRUE(sheet.isPresented());
        EXPECT_EQ(editor.selectedElements().size(), c.picks.size());
        EXPECT_EQ(logger.commands(), script) << c.message;
        EXPECT_EQ(constraintCount(), constraints);
        EXPECT_EQ(model->naming().dimensionVariableDescriptors().size(), variables);
    }
}

// A typed length or radius of 0 or less, or a negative distance, is refused
// as a script line giving it is, by the sheet and by the in-place editor,
// before a variable, a constraint or a line is made.
TEST_F(DimensionSheetTest, SizesTheScriptRefusesAreRefusedBySheetAndEditor) {
    auto l = line({0, 0}, {50, 0});
    auto c = circle({100, 0}, 5);
    auto a = point(0, 20);
    auto b = point(10, 20);
    // Lengths and radii must be greater than 0, while a distance may be 0 and is refused only when
    // negative. The two rules have their own messages, so the kinds cannot be swapped unnoticed.
    const struct {
        SketchDimensionKind kind;
        std::vector<std::shared_ptr<Element2D>> picks;
        std::string text, message;
    } cases[] = {
        {SketchDimensionKind::lineLength, {l}, "0", "Constant dimension value must be greater than 0, not 0."},
        {SketchDimensionKind::lineLength, {l}, "-3", "Constant dimension value must be greater than 0, not -3."},
        {SketchDimensionKind::circleRadius, {c}, "0", "Constant dimension value must be greater than 0, not 0."},
        {SketchDimensionKind::circleRadius, {c}, "-3", "Constant dimension value must be greater than 0, not -3."},
        {SketchDimensionKind::pointDistance, {a, b}, "-3", "Constant dimension value must be 0 or more, not -3."},
    };
    for (const auto& k : cases) {
        const auto script = logger.commands();
        const auto constraints = constraintCount();
        // The next ref would also move if a variable were made and then removed again, which a
        // count of variables would not show.
        const auto next = design->variables().nextRef();
        editor.clearSelection();
        for (const auto& element : k.picks) editor.toggleSelection(element);
        DimensionInputSheet sheet(editor, k.kind);
        sheet.seedIfNeeded();
        sheet.form.mode = DimensionInputMode::constant;
        sheet.form.constantValueText = k.text;
        EXPECT_FALSE(sheet.apply()) << k.message;
        EXPECT_EQ(sheet.errorMessage, k.message);
        EXPECT_TRUE(sheet.isPresented());
        EXPECT_EQ(logger.commands(), script) << k.message;
        EXPECT_EQ(constraintCount(), constraints);
        EXPECT_EQ(design->variables().nextRef(), next) << k.message;
    }

    // The values equal the drawn sizes of 50, 5 and 10. They also differ from each other, so the
    // loop below can tell the distance by its value of 10.
    dimension(SketchDimensionKind::lineLength, picked({}, {l}), "50");
    dimension(SketchDimensionKind::circleRadius, picked({}, {}, {c}), "5");
    dimension(SketchDimensionKind::pointDistance, picked({a, b}), "10");
    const auto script = logger.commands();
    const auto next = design->variables().nextRef();
    // Three annotations with two texts make six rounds, of which the 0 for the distance is
    // skipped, leaving five refusals.
    for (const auto& annotation : annotations()) {
        for (const std::string text : {"0", "-3"}) {
            if (text == "0" && annotation.value == 10) continue;  // a distance may be 0
            inPlace.begin(annotation);
            inPlace.form.constantValueText = text;
            EXPECT_FALSE(inPlace.apply()) << annotation.label << " " << text;
            // The expected text depends on the annotation: the distance comes here only with -3,
            // the length and the radius with both texts.
            EXPECT_EQ(inPlace.errorMessage, annotation.value == 10
                                                ? "Constant dimension value must be 0 or more, not -3."
                                                : "Constant dimension value must be greater than 0, not " + text + ".");
            EXPECT_TRUE(inPlace.isShowing());
        }
    }
    EXPECT_EQ(logger.commands(), script);
    EXPECT_EQ(design->variables().nextRef(), next);
    EXPECT_EQ(annotations().size(), 3u);
}

TEST_F(DimensionSheetTest, ABlankInitialValueStartsAtZero) {
    pick({point(0, 0), point(10, 0)});
    // Left unseeded: the fields the new variable needs are filled by hand, with the value blank.
    DimensionInputSheet sheet(editor, SketchDimensionKind::pointDistance);
    sheet.form.mode = DimensionInputMode::newVariable;
    sheet.form.newVariableName = "gap";
    sheet.form.newVariableValueText = "";
    sheet.form.newVariableFixed = false;
    ASSERT_TRUE(sheet.apply()) << sheet.errorMessage.value_or("");
    // Blank counts as 0 for a new variable, while text such as 12,5 is refused. The unticked flag
    // is written out as fixed=False.
    EXPECT_TRUE(scriptHas("gap = cad.variable(0, fixed=False)"));
}

TEST_F(DimensionSheetTest, AnAngleAppliesFromTheSheetAndFromTheEditor) {
    auto base = line({0, 0}, {10, 0});
    auto slanted = line({0, 0}, {10, 10});
    pick({base, slanted});
    DimensionInputSheet sheet(editor, SketchDimensionKind::lineAngle);
    sheet.seedIfNeeded();
    // The lines are drawn 45 degrees apart, so 60 here and 30 in the editor below both ask for a
    // real turn.
    sheet.form.constantValueText = "60";
    ASSERT_TRUE(sheet.apply()) << sheet.errorMessage.value_or("");
    waitForSolve();

    inPlace.begin(annotations().at(0));
    inPlace.form.constantValueText = "30";
    ASSERT_TRUE(inPlace.apply()) << inPlace.errorMessage.value_or("");
    // The edit must change the line the sheet wrote, not add a second one beside it.
    ASSERT_EQ(linesStartingWith("cad.angle("), 1u);
    // Either order of the two lines is accepted, as the test does not depend on which was written
    // first.
    const bool forward = scriptHas("cad.angle(" + nameOf(*base) + ", " + nameOf(*slanted) + ", 30)");
    const bool backward = scriptHas("cad.angle(" + nameOf(*slanted) + ", " + nameOf(*base) + ", 30)");
    EXPECT_TRUE(forward || backward);
    waitForSolve();
    EXPECT_EQ(annotations().at(0).label, "30°");
}

TEST_F(DimensionSheetTest, TheEditorOpensOnTheDimensionsOwnBinding) {
    auto a = point(0, 0);
    auto b = point(25, 0);
    auto c = point(0, 40);
    variable("d1", 40);
    variable("b7", 1);
    dimension(SketchDimensionKind::pointDistance, picked({a, b}), "25");
    dimension(SketchDimensionKind::pointDistance, picked({a, c}), "d1");
    // Both annotations come from one list, in the order the dimensions were made: the constant 25
    // first, then the one bound to d1.
    const auto list = annotations();

    inPlace.begin(list[0]);
    EXPECT_TRUE(inPlace.isShowing());
    EXPECT_EQ(inPlace.form.mode, DimensionInputMode::constant);
    // The editor writes the constant with a decimal, 25.0, where the sheet would seed 25.
    EXPECT_EQ(inPlace.form.constantValueText, "25.0");
    EXPECT_EQ(inPlace.form.newVariableValueText, "25.0");
    // A constant has no variable of its own, so the form offers one from the list, b7, and the
    // next free name, d2, as d1 is taken. No variable is selected meanwhile.
    EXPECT_EQ(inPlace.form.existingVariableName, "b7");
    EXPECT_EQ(inPlace.form.newVariableName, "d2");
    EXPECT_EQ(variableSelection.name(), std::nullopt);

    inPlace.begin(list[1]);
    // For a bound dimension the form opens on that variable rather than on b7, and the shared
    // selection follows it.
    EXPECT_EQ(inPlace.form.mode, DimensionInputMode::existingVariable);
    EXPECT_EQ(inPlace.form.existingVariableName, "d1");
    EXPECT_EQ(variableSelection.name(), "d1");
}

TEST_F(DimensionSheetTest, AnEditRewritesOnlyTheValueOfTheDimensionsLine) {
    auto a = point(0, 0);
    auto b = point(25, 0);
    dimension(SketchDimensionKind::pointDistance, picked({a, b}), "25");
    const std::string written = "cad.distance(p0=" + nameOf(*a) + ", p1=" + nameOf(*b) + ", distance=25)";
    // Adds a comment to the script line as a user might. The old text must match the line in the
    // script, or the update fails and the test stops here.
    ASSERT_TRUE(logger.dimensionVariables().updateDimensionCommand(written, written + "  # w"));
    // Set beforehand to show that after an edit to a constant no variable stays selected.
    variableSelection.setName("old");

    inPlace.begin(annotations().at(0));
    inPlace.form.constantValueText = "30";
    ASSERT_TRUE(inPlace.apply()) << inPlace.errorMessage.value_or("");
    EXPECT_FALSE(inPlace.isShowing());
    EXPECT_TRUE(scriptHas("cad.distance(p0=" + nameOf(*a) + ", p1=" + nameOf(*b) + ", distance=30)  # w"));
    EXPECT_EQ(variableSelection.name(), std::nullopt);
    waitForSolve();
    EXPECT_NEAR((b->p - a->p).norm(), 30, 1e-6);
}

TEST_F(DimensionSheetTest, ALineWrittenWithItsPointsSwappedIsFound) {
    auto a = point(0, 0);
    auto b = point(25, 0);
    dimension(SketchDimensionKind::pointDistance, picked({a, b}), "25");
    const std::string written = "cad.distance(p0=" + nameOf(*a) + ", p1=" + nameOf(*b) + ", distance=25)";
    // Has p0 and p1 exchanged and an expression as its value, so the line can be found neither by
    // the model's point order nor by the text of the number.
    const std::string swapped = "cad.distance(p0=" + nameOf(*b) + ", p1=" + nameOf(*a) + ", distance=f(25))";
    ASSERT_TRUE(logger.dimensionVariables().updateDimensionCommand(written, swapped));
    inPlace.begin(annotations().at(0));
    inPlace.form.mode = DimensionInputMode::newVariable;
    inPlace.form.newVariableName = "w";
    inPlace.form.newVariableValueText = "80";
    ASSERT_TRUE(inPlace.apply()) << inPlace.errorMessage.value_or("");
    EXPECT_TRUE(scriptHas("w = cad.variable(80, fixed=True)"));
    // The order of the points is kept as written and f(25) is replaced as a whole, not just the
    // number inside it.
    EXPECT_TRUE(scriptHas("cad.distance(p0=" + nameOf(*b) + ", p1=" + nameOf(*a) + ", distance=w)"));
    EXPECT_EQ(variableSelection.name(), "w");

    // The variable w now exists, made by the edit above, so asking for it as new is refused even
    // though this dimension is the one using it.
    inPlace.begin(annotations().at(0));
    inPlace.form.mode = DimensionInputMode::newVariable;
    inPlace.form.newVariableName = "w";
    EXPECT_FALSE(inPlace.apply());
    EXPECT_EQ(inPlace.errorMessage, "Variable name 'w' already exists.");
    EXPECT_TRUE(inPlace.isShowing());
}

// A line rebound to a variable comes after the variable's declaration,
// whether the edit declares it or it was declared below the line before:
// otherwise the script stops with a NameError when it runs again.
TEST_F(DimensionSheetTest, AReboundLineStandsBelowItsVariablesDeclaration) {
    // Gives the number of lines when the text is not in the script, so a missing line on the left
    // of a less-than check makes it fail.
    const auto indexOf = [&](const std::string& text) {
        const auto& lines = logger.commands();
        return std::find(lines.begin(), lines.end(), text) - lines.begin();
    };
    auto first = line({0, 0}, {50, 0});
    auto second = line({0, 10}, {40, 10});
    model->naming().requireSymbolName(*first);
    model->naming().requireSymbolName(*second);
    dimension(SketchDimensionKind::lineLength, picked({}, {first}), "50");
    dimension(SketchDimensionKind::lineLength, picked({}, {second}), "40");
    const std::string firstLine = "cad.length(line=" + nameOf(*first) + ", length=";
    const std::string secondLine = "cad.length(line=" + nameOf(*second) + ", length=";

    // Finds the length annotation by its key, the line's name followed by .length, instead of by
    // position. It returns a copy because the list it searches is gone once the loop ends, and
    // throws when nothing matches.
    const auto annotationOf = [&](Line2D& line) {
        for (const auto& annotation : annotations()) {
            if (annotation.offsetKey == nameOf(line) + ".length") return annotation;
        }
        throw std::logic_error("no annotation");
    };
    inPlace.begin(annotationOf(*second));
    inPlace.form.mode = DimensionInputMode::newVariable;
    inPlace.form.newVariableName = "w";
    inPlace.form.newVariableValueText = "45";
    ASSERT_TRUE(inPlace.apply()) << inPlace.errorMessage.value_or("");
    // The declaration goes in just ahead of the line that needs it, so the first dimension still
    // stands above it. The next step depends on this order.
    ASSERT_LT(indexOf(firstLine + "50)"), indexOf("w = cad.variable(45, fixed=True)"));
    EXPECT_LT(indexOf("w = cad.variable(45, fixed=True)"), indexOf(secondLine + "w)"));

    // The first line, above the declaration, bound to the existing w.
    inPlace.begin(annotationOf(*first));
    inPlace.form.mode = DimensionInputMode::existingVariable;
    inPlace.form.existingVariableName = "w";
    ASSERT_TRUE(inPlace.apply()) << inPlace.errorMessage.value_or("");
    // Binding the first line to w moves the declaration above it: the order is now the
    // declaration, the first line, the second line.
    EXPECT_LT(indexOf("w = cad.variable(45, fixed=True)"), indexOf(firstLine + "w)"));
    EXPECT_LT(indexOf(firstLine + "w)"), indexOf(secondLine + "w)"));
    // One copy only: the declaration is moved, not repeated.
    EXPECT_EQ(std::count(logger.commands().begin(), logger.commands().end(), "w = cad.variable(45, fixed=True)"), 1);
}

TEST(ScriptBufferDeclarationTest, OnlyADeclarationBelowTheLineAtTheTopLevelMoves) {
    struct Case {
        std::vector<std::string> lines;
        std::vector<std::string> moved;
    };
    // In the first case the declaration spans two lines, which move together, and x = 1 stays
    // behind the dimension line. In the others nothing moves: the declaration already stands
    // above, it is indented and so not at the top level, or the call is only part of the
    // expression 2 * cad.variable(2).
    const std::vector<Case> cases{
        {{"cad.length(line=l1, length=w)", "x = 1", "w = cad.variable(2,", "    fixed=True)"},
         {"w = cad.variable(2,", "    fixed=True)", "cad.length(line=l1, length=w)", "x = 1"}},
        {{"w = cad.variable(2)", "cad.length(line=l1, length=w)"},
         {"w = cad.variable(2)", "cad.length(line=l1, length=w)"}},
        {{"cad.length(line=l1, length=w)", "    w = cad.variable(2)"},
         {"cad.length(line=l1, length=w)", "    w = cad.variable(2)"}},
        {{"cad.length(line=l1, length=w)", "w = 2 * cad.variable(2)"},
         {"cad.length(line=l1, length=w)", "w = 2 * cad.variable(2)"}},
    };
    for (const auto& c : cases) {
        CADScriptBuffer buffer;
        for (const auto& line : c.lines) buffer.appendCommand(line);
        // The line is given by its beginning, without the value, so it is found whatever the
        // dimension is bound to.
        buffer.moveVariableDeclarationAbove("w", "cad.length(line=l1, length=");
        EXPECT_EQ(buffer.commands(), c.moved) << c.lines.back();
    }
}

TEST_F(DimensionSheetTest, TheEditorRefusesWithoutADimensionOrForAnotherClass) {
    // Applied before anything was opened with begin, so there is no dimension to change.
    EXPECT_FALSE(inPlace.apply());
    EXPECT_EQ(inPlace.errorMessage, "No dimension selected.");

    auto first = line({0, 0}, {10, 0});
    auto second = line({0, 5}, {10, 6});
    // The constraint below is made from the lines' 3D counterparts, which are held weakly; without
    // this step lock() could give null.
    model->counterparts3D().ensure3DExists(first);
    model->counterparts3D().ensure3DExists(second);
    DimensionAnnotation parallel;
    parallel.constraint = ParallelConstraint::create(design, first->line3D.lock(), second->line3D.lock());
    // The annotation calls itself a line angle while its constraint is a parallel one. The editor
    // must go by the constraint and refuse, before w is declared or the script is touched.
    parallel.kind = DimensionAnnotationKinds::LineAngle{first, second};
    const auto script = logger.commands();
    inPlace.begin(parallel);
    inPlace.form.mode = DimensionInputMode::newVariable;
    inPlace.form.newVariableName = "w";
    EXPECT_FALSE(inPlace.apply());
    EXPECT_EQ(inPlace.errorMessage, "Invalid reference: Unsupported dimension constraint type.");
    EXPECT_EQ(logger.commands(), script);
    EXPECT_FALSE(logger.dimensionVariables().dimensionVariableRef("w"));
}

TEST(DimensionLineRewriteTest, OnlyTheValueUpToTheCallsParenthesisIsReplaced) {
    struct Case {
        const char* line;
        const char* prefix;
        std::optional<std::string> result;
    };
    // The value ends at the parenthesis that closes the call. Those of f(2) are matched in pairs
    // and the one inside quotes is skipped, while the text after the call, such as a comment, is
    // kept. There is no result when the call is never closed or when the line does not start with
    // the prefix.
    const std::vector<Case> cases{
        {"cad.length(line=l1, length=60)", "cad.length(line=l1, length=", "cad.length(line=l1, length=w)"},
        {"cad.length(line=l1, length=f(2) + 1)  # keep",
         "cad.length(line=l1, length=", "cad.length(line=l1, length=w)  # keep"},
        {"cad.length(line=l1, length=\")\")", "cad.length(line=l1, length=", "cad.length(line=l1, length=w)"},
        {"cad.length(line=l1, length=(1 +", "cad.length(line=l1, length=", std::nullopt},
        {"cad.radius(circle=c1, radius=5)", "cad.length(line=l1, length=", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(InPlaceDimensionEditor::replacingValue(c.line, c.prefix, "w"), c.result) << c.line;
    }
}

}  // namespace
