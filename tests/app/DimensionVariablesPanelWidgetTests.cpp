/*
 * Works the dimension variables panel through its named child widgets and checks each action in
 * the panel, in the variable selection and in the script. The sketch side comes from
 * DimensionSketch, which supplies the model and the helpers to declare variables, search the
 * script and wait for the solver; SettingsFixture brackets the stored settings. Script lines
 * change within the click, while the geometry and some labels follow later, so those are waited
 * for.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QSpinBox>
#include <QTest>
#include <memory>

#include "DimensionSketch.hpp"
#include "Panels/DimensionVariablesPanelView.hpp"
#include "SettingsFixture.hpp"
#include "SketchView/DimensionVariableSelection.hpp"
#include "SketchView/DimensionVariablesPanel.hpp"
#include "Utilities/AppLogger.hpp"

using namespace brenmoor;

namespace variables_panel_widget {

// The panel shown over a line of length 30 whose length is bound to the
// fixed variable width, declared as a sheet declares it.
class VariablesPanelWidgetTest : public SettingsFixture, public DimensionSketch {
protected:
    DimensionVariableSelection selection;
    // Can be made in an initialiser because the DimensionSketch base is built before the members
    // of this class.
    std::shared_ptr<Line2D> bar = line({0, 0}, {30, 0});
    std::unique_ptr<DimensionVariablesPanelView> view;

    void SetUp() override {
        SettingsFixture::SetUp();
        model->naming().requireSymbolName(*bar);
        // The variable has to be declared before the dimension that names it.
        variable("width", 30, true);
        dimension(SketchDimensionKind::lineLength, picked({}, {bar}), "width");
        view = std::make_unique<DimensionVariablesPanelView>(model, selection, nullptr);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get(), 30000));
    }
    void TearDown() override {
        // The view goes before the settings are torn down, and before the model and the selection
        // it works on.
        view.reset();
        SettingsFixture::TearDown();
    }
    template <typename T>
    T* child(const char* name) {
        return view->findChild<T*>(name);
    }
    void click(const char* button) { QTest::mouseClick(child<QAbstractButton>(button), Qt::LeftButton); }
    // Replaces the text key by key. The Backspace matters for an empty text, where keyClicks types
    // nothing and the selected old text would stay.
    void type(const char* field, const QString& text) {
        auto* edit = child<QLineEdit>(field);
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }
    // The alert's text, closed with OK; empty when none shows.
    QString takeAlert() {
        auto* alert = view->findChild<QMessageBox*>("variableErrorAlert");
        if (!alert) return {};
        const QString text = alert->text();
        EXPECT_EQ(alert->windowTitle(), "Variable Error");
        alert->button(QMessageBox::Ok)->click();
        QTest::qWait(1);
        EXPECT_FALSE(view->panel().panelError.has_value());
        return text;
    }
    // The row must exist, since its widget is used without a check. The texts come as name, value
    // and then fixed or free.
    QStringList rowTexts(int row) {
        QStringList texts;
        QWidget* widget = child<QListWidget>("variableList")->itemWidget(child<QListWidget>("variableList")->item(row));
        for (QLabel* label : widget->findChildren<QLabel*>()) texts << label->text();
        return texts;
    }
    // Looks at the widget's own hidden flag, so a hidden parent does not count.
    bool visible(const char* name) { return !child<QWidget>(name)->isHidden(); }
};

TEST_F(VariablesPanelWidgetTest, RowsSelectionAndRename) {
    EXPECT_EQ(rowTexts(0), (QStringList{"width", "30", "fixed"}));
    EXPECT_EQ(selection.name(), "width");
    EXPECT_EQ(child<QLabel>("selectedTitle")->text(), "Selected: width");
    EXPECT_EQ(child<QLineEdit>("renameField")->text(), "width");
    EXPECT_TRUE(child<QCheckBox>("fixedToggle")->isChecked());
    EXPECT_FALSE(visible("freeVariableNote"));
    EXPECT_FALSE(visible("noSelectionText"));

    const struct {
        QString typed;
        QString alert;
    } refused[] = {
        {"2x", "Variable name must be a valid identifier."},
        {"my var", "Variable name must be a valid identifier."},
        {"None", "Variable name must be a valid identifier."},
        {"width", "Failed to rename variable."},
        {"", "Variable name cannot be empty."},
    };
    for (const auto& c : refused) {
        type("renameField", c.typed);
        click("renameButton");
        EXPECT_EQ(takeAlert(), c.alert) << c.typed.toStdString();
        // A refused rename leaves the declaration as it was, so each case starts from the same
        // state.
        EXPECT_TRUE(scriptHas("width = cad.variable(30, fixed=True)"));
    }

    // The blanks are dropped from the name, giving depth, but the field keeps the text as typed.
    type("renameField", "  depth  ");
    click("renameButton");
    EXPECT_EQ(takeAlert(), "");
    EXPECT_EQ(selection.name(), "depth");
    EXPECT_EQ(child<QLineEdit>("renameField")->text(), "  depth  ");
    EXPECT_TRUE(scriptHas("depth = cad.variable(30, fixed=True)"));
    // The rename reaches the uses too: the length dimension now refers to depth.
    EXPECT_TRUE(scriptHas("cad.length(line=" + nameOf(*bar) + ", length=depth)"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return child<QLabel>("selectedTitle")->text() == "Selected: depth"; }, 5000));
    EXPECT_EQ(rowTexts(0).first(), "depth");
}

TEST_F(VariablesPanelWidgetTest, SetValueFixedAndDelete) {
    type("valueField", "12,5");
    click("setValueButton");
    EXPECT_EQ(takeAlert(), "Value must be numeric.");
    // A refused value writes no update to the script.
    EXPECT_EQ(linesStartingWith("cad.update("), 0u);

    type("valueField", "45");
    click("setValueButton");
    EXPECT_EQ(takeAlert(), "");
    // The new value goes into an update line of its own; the declaration keeps its 30, as the
    // check after freeing the variable shows.
    EXPECT_TRUE(scriptHas(R"(cad.update({width: {"value": 45}}))"));
    waitForSolve();
    // The variable is fixed, so the solver has to bring the bar from 30 to exactly 45.
    EXPECT_NEAR((bar->point2->p - bar->point1->p).norm(), 45, 1e-6);
    EXPECT_TRUE(QTest::qWaitFor([&] { return child<QLabel>("liveValue")->text() == "45"; }, 5000));

    // Freed, it is a starting point for the solver.
    child<QCheckBox>("fixedToggle")->click();
    EXPECT_TRUE(scriptHas("width = cad.variable(30, fixed=False)"));
    EXPECT_TRUE(visible("freeVariableNote"));
    EXPECT_EQ(rowTexts(0).last(), "free");
    waitForSolve();

    click("deleteButton");
    EXPECT_EQ(takeAlert(), "");
    EXPECT_EQ(selection.name(), std::nullopt);
    EXPECT_TRUE(visible("noSelectionText"));
    EXPECT_FALSE(visible("variableEditor"));
    EXPECT_EQ(child<QListWidget>("variableList")->count(), 0);
    // The declaration has left the script, whatever value or fixed flag it had.
    EXPECT_EQ(linesStartingWith("width = "), 0u);
    // Lets the solver finish before TearDown begins.
    waitForSolve();
}

TEST_F(VariablesPanelWidgetTest, DecimalsAndLogVerbosityAreStoredSettings) {
    variable("angle", 3.14159, true);
    // The variable was declared past the panel, which is told to read the model again.
    view->refresh();
    EXPECT_EQ(rowTexts(0), (QStringList{"angle", "3.14", "fixed"}));
    // With two decimals 3.14159 shows as 3.14; with four it is rounded up to 3.1416.
    child<QSpinBox>("numericDecimals")->setValue(4);
    EXPECT_EQ(DimensionVariablesPanel::decimalPlaces(), 4);
    EXPECT_EQ(rowTexts(0).at(1), "3.1416");
    // 12 is above the limit, so 8 is stored.
    child<QSpinBox>("numericDecimals")->setValue(12);
    EXPECT_EQ(DimensionVariablesPanel::decimalPlaces(), 8);

    auto* verbosity = child<QComboBox>("logVerbosity");
    EXPECT_EQ(verbosity->currentText(), "Info");
    verbosity->setFocus();
    // Home jumps to the first entry of the focused combo box, so this choice is made by keyboard
    // and must still reach the log settings.
    QTest::keyClick(verbosity, Qt::Key_Home);
    EXPECT_EQ(verbosity->currentText(), "Error");
    EXPECT_EQ(AppLogSettings::minimumLevel(), AppLogLevel::error);
}

}  // namespace variables_panel_widget
