/*
 * Checks the menus and the panel through which a sketch editor's dimensions, constraints and named
 * variables are handled. The menu tests select elements in the shared editor, build a menu model
 * afresh from it and compare labels, enabled flags and placeholders. The panel tests build on the
 * same fixture: they bind one line's length to a variable, act on the selected variable through
 * the panel, and read the outcome from the selection, the panel's error text or the script lines
 * held by the logger. Where geometry is measured, the test waits for the solve first.
 */
#include <gtest/gtest.h>

#include "Commands/CADDimensionVariableBook.hpp"
#include "Design/Constraints/ConstraintRegistry.hpp"
#include "DimensionSketch.hpp"
#include "LogCapture.hpp"
#include "SettingsFixture.hpp"
#include "SketchView/ConstraintMenuModel.hpp"
#include "SketchView/DimensionMenuModel.hpp"
#include "SketchView/DimensionVariableSelection.hpp"
#include "SketchView/DimensionVariablesPanel.hpp"

using namespace brenmoor;

namespace {

class DimensionMenuTest : public SettingsFixture, public DimensionSketch {
protected:
    void pick(std::initializer_list<std::shared_ptr<Element2D>> elements) {
        editor.clearSelection();
        for (const auto& element : elements) editor.toggleSelection(element);
    }
    // Keeps the model's own order, so the expected label lists in the tests depend on that order
    // as well as on the enabled flags.
    std::vector<std::string> enabledDimensions() {
        std::vector<std::string> labels;
        for (const auto& item : DimensionMenuModel::build(editor).dimensions) {
            if (item.isEnabled) labels.push_back(item.label);
        }
        return labels;
    }
    ConstraintMenuModel constraintMenu() {
        const auto& registry = ConstraintRegistry::shared();
        return ConstraintMenuModel::build(true, registry.allConstraints(), editor);
    }
    // Gives the first row with this title, or null when no section has one, which is how a test
    // shows that an entry is left out. The pointer leads into the menu passed in, so a row taken
    // from a temporary menu may be used only within the same expression.
    const ConstraintMenuModel::Row* row(const ConstraintMenuModel& menu, const std::string& title) {
        for (const auto& section : menu.sections) {
            for (const auto& r : section.rows) {
                if (r.title == title) return &r;
            }
        }
        return nullptr;
    }
};

TEST_F(DimensionMenuTest, DimensionItemsFollowTheSelection) {
    auto first = line({0, 0}, {10, 0});
    auto second = line({0, 5}, {10, 5});
    auto p = point(3, 3);
    auto c = circle({20, 20}, 2);
    auto a = arc({0, 0}, {4, 0}, {0, 4}, false);
    using Labels = std::vector<std::string>;
    struct Case {
        std::vector<std::shared_ptr<Element2D>> picks;
        Labels enabled;
    };
    // Two lines enable the items that need a pair but not Line Length, while a point with one line
    // still enables Line Length beside the distance. One arc enables the radius item; a circle and
    // an arc together do not, as the radius belongs to a single curve.
    const std::vector<Case> cases{
        {{}, {}},
        {{first, second}, {"Parallel Distance", "Line Angle"}},
        {{p, first}, {"Point-Line Distance", "Line Length"}},
        {{a}, {"Circle / Arc Radius"}},
        {{c, a}, {}},
    };
    // This c hides the circle c, which the case list above has already taken in.
    for (const auto& c : cases) {
        editor.clearSelection();
        for (const auto& element : c.picks) editor.toggleSelection(element);
        EXPECT_EQ(enabledDimensions(), c.enabled) << c.picks.size();
    }
    // The last case leaves the circle and the arc selected. Nothing is enabled then, yet six items
    // are still listed, with the radius item at index 4.
    const auto menu = DimensionMenuModel::build(editor);
    ASSERT_EQ(menu.dimensions.size(), 6u);
    EXPECT_EQ(menu.dimensions[4].label, "Circle / Arc Radius");
    EXPECT_EQ(menu.dimensions[4].kind, SketchDimensionKind::circleRadius);
    EXPECT_TRUE(menu.variables.empty());
}

TEST_F(DimensionMenuTest, VariablesAreListedWithValueAndStatus) {
    auto l = line({0, 0}, {12.5, 0});
    variable("width", 12.5, false);
    variable("Depth", 3.14159, true);
    dimension(SketchDimensionKind::lineLength, picked({}, {l}), "width");
    design->variables().markVarDriving(*logger.dimensionVariables().dimensionVariableRef("width"));
    // The values are rounded to two decimals with trailing zeros dropped, so 3.14159 shows as 3.14
    // and 12.5 stays 12.5. The mark set above makes width show as driving.
    EXPECT_EQ(DimensionMenuModel::build(editor).variables,
              (std::vector<std::string>{"Depth = 3.14 (fixed)", "width = 12.5 (driving)"}));
}

TEST_F(DimensionMenuTest, TheConstraintMenuWaitsForTheCatalogAndLeavesOutDimensions) {
    const auto& catalog = ConstraintRegistry::shared().allConstraints();
    // With false as the first argument the catalog is ignored even though it is filled; with true
    // and an empty catalog the other placeholder appears.
    EXPECT_EQ(ConstraintMenuModel::build(false, catalog, editor).placeholder, "Loading constraints...");
    EXPECT_TRUE(ConstraintMenuModel::build(false, catalog, editor).sections.empty());
    EXPECT_EQ(ConstraintMenuModel::build(true, {}, editor).placeholder, "No constraints available");

    const auto menu = constraintMenu();
    std::vector<std::string> titles;
    for (const auto& section : menu.sections) titles.push_back(section.title);
    EXPECT_EQ(
        titles, (std::vector<std::string>{"Point Operations", "Selection", "Geometric", "Positional", "Symmetry"}));
    // With nothing selected the second section carries only this hint's title, Selection; once
    // elements are picked, Geometric moves up to index 1, as the merge test checks.
    EXPECT_EQ(menu.sections[1].hint, "Select elements to see applicable constraints");
    const auto* merge = row(menu, "Merge Points");
    ASSERT_NE(merge, nullptr);
    EXPECT_FALSE(merge->isEnabled);
    EXPECT_STREQ(merge->icon(), "xmark.circle");
    // Looks up the catalog's dimensional entries by display name, so a new entry of that category
    // is covered without changing the test.
    for (const auto& entry : catalog) {
        if (entry.category == ConstraintCategory::dimensional) {
            EXPECT_EQ(row(menu, entry.displayName), nullptr) << entry.displayName;
        }
    }
}

TEST_F(DimensionMenuTest, MergePointsNeedsExactlyTwoPointsWhateverElseIsPicked) {
    auto a = point(0, 0);
    auto b = point(1, 0);
    auto c = point(2, 0);
    auto l = line({0, 5}, {5, 5});
    struct Case {
        std::vector<std::shared_ptr<Element2D>> picks;
        bool mergeable;
    };
    // The c inside the list is the third point, because the range is evaluated before the loop's
    // own c comes into scope. The line in the third case does not count, nor do its end points:
    // two picked points and a line can still be merged.
    for (const auto& c : std::vector<Case>{{{a}, false}, {{a, b}, true}, {{a, b, l}, true}, {{a, b, c}, false}}) {
        editor.clearSelection();
        for (const auto& element : c.picks) editor.toggleSelection(element);
        const auto menu = constraintMenu();
        EXPECT_EQ(row(menu, "Merge Points")->isEnabled, c.mergeable) << c.picks.size();
        EXPECT_EQ(menu.sections[1].title, "Geometric");
    }
    editor.clearSelection();
    editor.toggleSelection(l);
    EXPECT_TRUE(row(constraintMenu(), "Horizontal")->isEnabled);
    EXPECT_STREQ(row(constraintMenu(), "Horizontal")->icon(), "checkmark.circle.fill");
    EXPECT_FALSE(row(constraintMenu(), "Parallel")->isEnabled);
}

TEST_F(DimensionMenuTest, AFailedConstraintOrMergeIsLoggedAndShown) {
    // The capture has to exist before the failing action, or the message would be logged before
    // anything listens.
    LogCapture log;
    auto l = line({0, 0}, {5, 5});
    editor.toggleSelection(l);
    auto parallel = *ConstraintRegistry::shared().constraintMetadata("parallel");
    // Called directly, so the menu's disabled state for one line does not stop it and the failure
    // comes from the creation itself.
    ConstraintMenuActions::createConstraint(editor, parallel);
    const std::string prefix = "Failed to create constraint " + parallel.displayName + ": ";
    ASSERT_TRUE(editor.actionErrorMessage());
    EXPECT_TRUE(editor.actionErrorMessage()->starts_with(prefix)) << *editor.actionErrorMessage();
    // The text must go on after the prefix, so a message without a reason fails here.
    EXPECT_GT(editor.actionErrorMessage()->size(), prefix.size());
    EXPECT_TRUE(log.contains(*editor.actionErrorMessage()));

    editor.clearSelection();
    ConstraintMenuActions::mergePoints(editor);
    EXPECT_EQ(editor.actionErrorMessage(), "Failed to merge points.");
}

class DimensionVariablesPanelTest : public DimensionMenuTest {
protected:
    DimensionVariableSelection selection;
    // Built from the selection, so it has to be declared after it; members are initialised in
    // order of declaration.
    DimensionVariablesPanel panel{model, selection};
    std::shared_ptr<Line2D> measured = line({0, 0}, {20, 0});

    void SetUp() override {
        DimensionMenuTest::SetUp();
        variable("width", 20);
        // The line is already 20 long, so the new dimension holds from the start and the geometry
        // changes only when a test changes the value.
        dimension(SketchDimensionKind::lineLength, picked({}, {measured}), "width");
    }
    // Returns the error if there is one, otherwise the name now selected. A successful rename
    // moves the selection to the new name, so calls can be chained; a variable must be selected
    // beforehand. The text is set after the row is selected so that selecting cannot replace it.
    std::string renamed(const std::string& text) {
        panel.panelError.reset();
        panel.selectRow(*selection.name());
        panel.renameText = text;
        panel.renameSelectedVariable();
        return panel.panelError.value_or(*selection.name());
    }
};

TEST_F(DimensionVariablesPanelTest, RenamingChecksTheNameAsPythonDoes) {
    variable("other", 1);
    panel.appear();
    EXPECT_EQ(selection.name(), "other");
    panel.selectRow("width");
    EXPECT_EQ(renamed("  depth  "), "depth");
    // Only the name used is trimmed; the field keeps what was typed. The rename also reaches the
    // dimension line that refers to the variable.
    EXPECT_EQ(panel.renameText, "  depth  ");
    EXPECT_TRUE(scriptHas("depth = cad.variable(20, fixed=True)"));
    EXPECT_TRUE(scriptHas("cad.length(line=" + nameOf(*measured) + ", length=depth)"));
    // The order matters. The variable is called depth until _x2 is accepted, so the entry depth
    // tries its own current name, which fails with a different message from the taken name other.
    // None is refused as a Python keyword, and länge passes because Python allows such letters.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"2x", "Variable name must be a valid identifier."},
        {"a-b", "Variable name must be a valid identifier."},
        {"my var", "Variable name must be a valid identifier."},
        {"None", "Variable name must be a valid identifier."},
        {"  ", "Variable name cannot be empty."},
        {"other", "Name 'other' already exists."},
        {"depth", "Failed to rename variable."},
        {"_x2", "_x2"},
        {"länge", "länge"},
    };
    for (const auto& [text, result] : cases) EXPECT_EQ(renamed(text), result) << text;
}

TEST_F(DimensionVariablesPanelTest, SettingAValueWritesAnUpdateAndSolves) {
    panel.appear();
    struct Case {
        const char* text;
        std::optional<std::string> line;
        std::optional<std::string> error;
    };
    // Blanks around the number are accepted here. 1e7 is read as a number and then refused as
    // 10000000, beyond the limit of 1000000, while -1000000 lies exactly on the limit and is
    // allowed.
    const std::vector<Case> cases{
        {" 12.5 ", "cad.update({width: {\"value\": 12.5}})", std::nullopt},
        {"12", "cad.update({width: {\"value\": 12}})", std::nullopt},
        {"12,5", std::nullopt, "Value must be numeric."},
        {"", std::nullopt, "Value must be numeric."},
        {"1e7", std::nullopt, "Value must lie within the working range of ±1000000 mm (1 km), not 10000000."},
        {"-1000000", "cad.update({width: {\"value\": -1000000}})", std::nullopt},
    };
    for (const auto& c : cases) {
        // An error left from the previous case would otherwise be compared with this one.
        panel.panelError.reset();
        const auto before = logger.commands();
        panel.valueText = c.text;
        panel.setSelectedVariableValue();
        EXPECT_EQ(panel.panelError, c.error) << c.text;
        if (c.line) {
            EXPECT_EQ(logger.commands().back(), *c.line);
        } else {
            EXPECT_EQ(logger.commands(), before);
        }
    }
    panel.valueText = "90";
    panel.setSelectedVariableValue();
    waitForSolve();
    EXPECT_NEAR((measured->point2->p - measured->point1->p).norm(), 90, 1e-6);
}

TEST_F(DimensionVariablesPanelTest, FixedReachesTheDeclarationLine) {
    panel.appear();
    panel.setSelectedVariableFixed(false);
    EXPECT_TRUE(scriptHas("width = cad.variable(20, fixed=False)"));
    EXPECT_EQ(panel.selectedDescriptor()->statusLabel(), "free");
    panel.setSelectedVariableFixed(true);
    EXPECT_TRUE(scriptHas("width = cad.variable(20, fixed=True)"));
    EXPECT_EQ(panel.selectedDescriptor()->statusLabel(), "fixed");
    waitForSolve();

    struct Case {
        const char* line;
        bool fixed;
        std::optional<std::string> result;
    };
    // Setting fixed to true replaces driving=True, whereas false leaves it and appends fixed=False
    // before the parenthesis. An existing fixed argument is changed in place, and the comma inside
    // f(1, 2) does not split the arguments. Without a closing parenthesis there is no result.
    const std::vector<Case> cases{
        {"w = cad.variable(3, driving=True)", true, "w = cad.variable(3, fixed=True)"},
        {"w = cad.variable(3, driving=True)  # d", false, "w = cad.variable(3, driving=True, fixed=False)  # d"},
        {"w = cad.variable(fixed=True, value=f(1, 2))", false, "w = cad.variable(fixed=False, value=f(1, 2))"},
        {"w = cad.variable(", true, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DimensionVariablesPanel::declarationWithFixed(c.line, c.fixed), c.result) << c.line;
    }
}

TEST_F(DimensionVariablesPanelTest, AVariableTheScriptDoesNotDeclareFlagsTheScript) {
    auto bound = DimensionBindingService::resolveUIBinding(UIDimensionNewVariable{"loose", "4", true}, *design, logger);
    (void)bound;
    // Clears the flag after the variable is made, so that the check below can only see the change
    // to fixed.
    logger.markScriptConsistent();
    panel.selectRow("loose");
    panel.setSelectedVariableFixed(false);
    EXPECT_TRUE(logger.hasUnrecordedEdits());
    waitForSolve();
}

TEST_F(DimensionVariablesPanelTest, DeletingMovesTheSelectionOn) {
    panel.appear();
    panel.deleteSelectedVariable();
    EXPECT_EQ(selection.name(), std::nullopt);
    EXPECT_EQ(panel.renameText, "");
    EXPECT_FALSE(panel.selectedDescriptor());
    // The dimension outlives its variable: the name in its line is replaced by the variable's
    // value, 20.
    EXPECT_TRUE(scriptHas("cad.length(line=" + nameOf(*measured) + ", length=20)"));
    panel.deleteSelectedVariable();
    EXPECT_EQ(panel.panelError, "No variable selected.");
    waitForSolve();
}

TEST_F(DimensionVariablesPanelTest, SettingsLiveInTheUserDefaults) {
    EXPECT_EQ(DimensionVariablesPanel::decimalPlaces(), 2);
    DimensionVariablesPanel::setDecimalPlaces(9);
    // A request for 9 places is stored as 8, the upper limit.
    EXPECT_EQ(UserDefaults::standard().integer("logNumericDecimalPlaces"), 8);
    DimensionVariablesPanel::setDecimalPlaces(3);
    panel.appear();
    variable("third", 1.23456);
    EXPECT_EQ(panel.formatValue(1.23456), "1.235");
    DimensionVariablesPanel::setMinimumLogLevel(AppLogLevel::error);
    EXPECT_EQ(UserDefaults::standard().integer("appLogMinimumLevel"), 0);
    EXPECT_EQ(DimensionVariablesPanel::minimumLogLevel(), AppLogLevel::error);
}

}  // namespace
