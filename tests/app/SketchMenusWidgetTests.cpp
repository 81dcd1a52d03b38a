/*
 * Opens the two toolbar menus as real popups and checks what they offer and what choosing an entry
 * does. A test fills the editor's selection, opens a menu, which must fit that selection, and
 * triggers an entry. A dimension entry leads to a sheet, while a constraint entry is applied at
 * once. Results are read from the script text, the selection and, once the solver has finished,
 * the geometry.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <memory>

#include "DimensionSketch.hpp"
#include "SettingsFixture.hpp"
#include "SketchCanvas/ConstraintMenuButton.hpp"
#include "SketchCanvas/DimensionMenuButton.hpp"
#include "SketchCanvas/DimensionSheetDialog.hpp"

using namespace brenmoor;

namespace sketch_menus_widget {

// The two toolbar menus over an editor with two lines, two loose points and
// an arc, in a shown window.
class SketchMenusWidgetTest : public SettingsFixture, public DimensionSketch {
protected:
    QWidget window;
    // The window is the parent of both buttons and deletes them, so nothing here may delete them
    // as well.
    DimensionMenuButton* dimensions = new DimensionMenuButton(editor, &window);
    ConstraintMenuButton* constraints = new ConstraintMenuButton(editor, &window);
    std::shared_ptr<Line2D> bottom = line({0, 0}, {50, 0});
    std::shared_ptr<Line2D> side = line({0, 10}, {0, 40});
    std::shared_ptr<Point2D> p = point(70, 0);
    std::shared_ptr<Point2D> q = point(70, 30);
    std::shared_ptr<Arc2D> bend = arc({100, 0}, {110, 0}, {100, 10}, false);

    void SetUp() override {
        SettingsFixture::SetUp();
        // The script checks build their expected text from these names, as in "line=" +
        // nameOf(*bottom). The arc gets none, since no test here looks for it in the script.
        model->naming().requireSymbolName(*bottom);
        model->naming().requireSymbolName(*side);
        model->naming().requireSymbolName(*p);
        model->naming().requireSymbolName(*q);
        window.resize(400, 300);
        window.show();
    }
    void TearDown() override {
        // Dialogs and menus count as top-level even when they have a parent, so a sheet left open
        // by a test is closed here. The short wait then gives the event loop a turn before the
        // settings are torn down.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top != &window) top->close();
        }
        QTest::qWait(1);
        SettingsFixture::TearDown();
    }
    void pick(std::initializer_list<std::shared_ptr<Element2D>> elements) {
        // Toggling an element that is already selected would take it out, so the selection has to
        // start empty.
        editor.clearSelection();
        for (const auto& element : elements) editor.toggleSelection(element);
    }
    // The menu as the user opens it, then closed again.
    static QMenu& opened(QToolButton& button) {
        QMenu& menu = *button.menu();
        // popup() returns at once, unlike exec(), so the test can go on. The actions outlive the
        // hiding, which lets callers read and trigger them on the closed menu.
        menu.popup(button.mapToGlobal(QPoint(0, button.height())));
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&menu, 30000));
        menu.hide();
        return menu;
    }
    // Gives the first action with exactly this text, or null. Callers that trigger the result
    // directly depend on the entry being there.
    static QAction* action(QMenu& menu, const QString& text) {
        for (QAction* action : menu.actions()) {
            if (action->text() == text) return action;
        }
        return nullptr;
    }
    static QStringList enabledTexts(QMenu& menu) {
        QStringList texts;
        for (QAction* action : menu.actions()) {
            // Section headings are separator actions that carry a text, so they are left out here
            // and are what sectionTitles() collects.
            if (action->isEnabled() && !action->isSeparator()) texts << action->text();
        }
        return texts;
    }
    static QStringList sectionTitles(QMenu& menu) {
        QStringList titles;
        for (QAction* action : menu.actions()) {
            if (action->isSeparator()) titles << action->text();
        }
        return titles;
    }
};

TEST_F(SketchMenusWidgetTest, TheDimensionMenuFollowsTheSelectionEachTimeItOpens) {
    // The expected texts stand in menu order. Line Length needs exactly one line: it is on for a
    // point and a line but off for two lines, where Parallel Distance and Line Angle take over,
    // even though these two lines are perpendicular.
    const struct {
        const char* what;
        std::vector<std::shared_ptr<Element2D>> selection;
        QStringList enabled;
    } cases[] = {
        {"nothing", {}, {}},
        {"two points", {p, q}, {"Point Distance"}},
        // Other kinds of elements do not count against a kind.
        {"a point and a line", {p, bottom}, {"Point-Line Distance", "Line Length"}},
        {"two lines", {bottom, side}, {"Parallel Distance", "Line Angle"}},
        {"one line", {bottom}, {"Line Length"}},
        {"one arc", {bend}, {"Circle / Arc Radius"}},
        {"two lines and an arc", {bottom, side, bend}, {"Parallel Distance", "Circle / Arc Radius", "Line Angle"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        editor.clearSelection();
        for (const auto& element : c.selection) editor.toggleSelection(element);
        QMenu& menu = opened(*dimensions);
        EXPECT_EQ(enabledTexts(menu), c.enabled) << enabledTexts(menu).join(", ").toStdString();
        EXPECT_EQ(sectionTitles(menu), QStringList{"Dimensions"});
        // Six dimension kinds and the heading make seven. Entries that do not fit are disabled,
        // not removed, so the count holds for each selection.
        EXPECT_EQ(menu.actions().size(), 7);
    }
    EXPECT_EQ(dimensions->toolTip(), "Dimensions");

    variable("width", 12.5, false);
    // With a variable in use, the next opening gains a second section. Its entry only informs, so
    // it must be disabled.
    dimension(SketchDimensionKind::lineLength, picked({}, {side}), "width");
    QMenu& menu = opened(*dimensions);
    EXPECT_EQ(sectionTitles(menu), (QStringList{"Dimensions", "Variables"}));
    QAction* entry = action(menu, "width = 12.5 (free)");
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->isEnabled());
}

TEST_F(SketchMenusWidgetTest, ALineLengthFromTheMenuOpensTheSheetThatWritesTheLine) {
    pick({bottom});
    QMenu& menu = opened(*dimensions);
    action(menu, "Line Length")->trigger();
    // The sheet exists as soon as trigger() returns, so opening it does not block the caller.
    DimensionSheetDialog* sheet = dimensions->openSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet, 30000));
    EXPECT_EQ(sheet->windowTitle(), "Line Length");
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->parentWidget(), &window);
    EXPECT_TRUE(sheet->findChild<QAbstractButton*>("bindTo_constant")->isChecked());
    auto* value = sheet->findChild<QLineEdit*>("valueField");
    // The field starts with the measured length: from (0, 0) to (50, 0) is 50.
    EXPECT_EQ(value->text(), "50");

    value->setText("60");
    QTest::mouseClick(sheet->findChild<QAbstractButton*>("applyButton"), Qt::LeftButton);
    EXPECT_TRUE(scriptHas("cad.length(line=" + nameOf(*bottom) + ", length=60)"));
    EXPECT_TRUE(editor.selectedElements().empty());
    // The sheet goes away in a later turn of the event loop, so its end is waited for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dimensions->openSheet() == nullptr; }, 2000));
    // The script line is there before the geometry has moved; the points may be read only after
    // the solve.
    waitForSolve();
    EXPECT_NEAR((bottom->point2->p - bottom->point1->p).norm(), 60, 1e-6);
}

TEST_F(SketchMenusWidgetTest, ARefusedSheetShowsTheErrorAndCancelCloses) {
    pick({p, q});
    action(opened(*dimensions), "Point Distance")->trigger();
    DimensionSheetDialog* sheet = dimensions->openSheet();
    ASSERT_NE(sheet, nullptr);
    // A decimal comma is not accepted as a number. The refusal must leave the script without a
    // distance and both points selected, so the user can correct the value.
    sheet->findChild<QLineEdit*>("valueField")->setText("12,5");
    sheet->applyFields();
    auto* alert = sheet->findChild<QMessageBox*>("dimensionErrorAlert");
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "Constant dimension value must be numeric.");
    EXPECT_EQ(linesStartingWith("cad.distance("), 0u);
    EXPECT_EQ(editor.selectedElements().size(), 2u);
    alert->close();

    QTest::mouseClick(sheet->findChild<QAbstractButton*>("cancelButton"), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dimensions->openSheet() == nullptr; }, 2000));
    // After a cancel the same entry must be able to open a sheet again.
    action(opened(*dimensions), "Point Distance")->trigger();
    EXPECT_NE(dimensions->openSheet(), nullptr);
}

TEST_F(SketchMenusWidgetTest, TheConstraintMenuMarksWhatFitsAndApplies) {
    QMenu& empty = opened(*constraints);
    EXPECT_EQ(constraints->toolTip(), "Constraints");
    const QStringList titles = sectionTitles(empty);
    // The Selection section holds only the hint to select something, so it goes once elements are
    // picked.
    EXPECT_EQ(titles.mid(0, 2), (QStringList{"Point Operations", "Selection"}));
    EXPECT_TRUE(titles.contains("Geometric"));
    EXPECT_FALSE(titles.contains("Dimensional"));
    EXPECT_FALSE(action(empty, "Merge Points")->isEnabled());
    EXPECT_EQ(action(empty, "Merge Points")->property("symbol").toString(), "xmark.circle");
    EXPECT_FALSE(action(empty, "Select elements to see applicable constraints")->isEnabled());
    EXPECT_TRUE(enabledTexts(empty).isEmpty());

    pick({p, q});
    QMenu& points = opened(*constraints);
    EXPECT_TRUE(action(points, "Merge Points")->isEnabled());
    EXPECT_FALSE(action(points, "Parallel")->isEnabled());
    EXPECT_EQ(action(points, "Merge Points")->property("symbol").toString(), "checkmark.circle.fill");
    EXPECT_FALSE(sectionTitles(points).contains("Selection"));

    pick({bottom, side});
    QMenu& lines = opened(*constraints);
    EXPECT_FALSE(action(lines, "Merge Points")->isEnabled());
    EXPECT_TRUE(action(lines, "Parallel")->isEnabled());

    pick({side});
    // The side line already runs from (0, 10) to (0, 40), so the constraint agrees with the
    // geometry.
    action(opened(*constraints), "Vertical")->trigger();
    EXPECT_TRUE(scriptHas("cad.vertical(line=" + nameOf(*side) + ")"));
    EXPECT_TRUE(editor.selectedElements().empty());
    // Lets the solve started by the constraint end before the fixture is torn down.
    waitForSolve();
}

}  // namespace sketch_menus_widget
