/*
 * Plays one long user session against a real document window on a display: draw a rectangle,
 * dimension its bottom line, drag the label, save and reopen, bind the value to a variable, then
 * rename and set that variable. Each step builds on the one before, so their order matters. Mouse
 * and key events go in at the widgets, and results are read back from three places: the script
 * lines in the command logger, the solved geometry in the sketch model, and the labels on the
 * canvas. Solving takes time, so geometry is polled for, while script lines are checked right
 * after the click.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "Commands/CADCommandLogger.hpp"
#include "Shell/WindowApplication.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/SketchModel.hpp"
#include "SketchCanvas/DimensionMenuButton.hpp"
#include "SketchCanvas/DimensionSheetDialog.hpp"
#include "SketchCanvas/SketchCanvasWidget.hpp"
#include "SketchView/SketchDimensionLabels.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "UserPathWindowFixture.hpp"
#include "Utilities/UserDefaults.hpp"
#include "Window/DocumentWindow.hpp"
#include "Window/DocumentWindowState.hpp"
#include "Window/WindowDocumentSession.hpp"
#include "Window/WindowToolbarStrip.hpp"

using namespace brenmoor;

namespace dimension_user_path {

// A new user dimensions a rectangle: the toolbar's Dimensions ▸ Line Length on its bottom
// line, a dragged label kept in the script and restored on reopening, the
// value rebound to a new variable from the label, and the variable renamed
// and set in the variables panel.
class DimensionUserPathTest : public displaytest::UserPathWindowFixture {
protected:
    static void screenshot(const char* name) { saveScreenShot(QString("dimension-") + name); }
    // A window editing the XY plane, its first run done.
    DocumentWindow* sketchingWindow(DocumentWindow* window) {
        // Used for both the new and the reopened document. It returns a value, so it can only use
        // EXPECT checks, as gtest's ASSERT macros need a void function; later steps therefore
        // guard their pointers themselves.
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window, 30000));
        const auto& session = *window->state()->session();
        // An empty status text means no run has reported yet, so being idle is not enough to count
        // as having run.
        const auto ran = [&] {
            return !session.statusText().empty() && session.runStatus() != WindowRunStatus::running &&
                   !session.sketchModel()->isBusy();
        };
        // An opened script asks before its first run; the user runs it.
        QMessageBox* consent = nullptr;
        EXPECT_TRUE(waitFor([&] {
            // Cleared on every poll, so that a box seen earlier but gone now is not clicked.
            consent = nullptr;
            for (auto* box : window->findChildren<QMessageBox*>()) {
                if (box->windowTitle() == "Run Python Script?" && box->isVisible()) consent = box;
            }
            return consent || ran();
        }));
        // Without a box the run is already done, and the wait below returns at once.
        if (consent) consent->defaultButton()->click();
        EXPECT_TRUE(waitFor(ran));
        // Sketch ▸ XY.
        QAction* xy = window->menuBar()->findChild<QAction*>("sketch.plane.0");
        EXPECT_TRUE(xy && xy->isEnabled());
        if (xy) xy->trigger();
        // Later clicks are given in pixels from the canvas centre, so the view must have done its
        // initial centring first.
        EXPECT_TRUE(waitFor([&] {
            return window->state()->isInSketchMode() && window->state()->editorState().hasPerformedInitialCentering();
        }));
        return window;
    }
    // Counts script lines by their opening text, which shows whether an edit replaced a line or
    // added another.
    std::size_t count(const std::string& prefix) const {
        return std::count_if(
            script().begin(), script().end(), [&](const std::string& line) { return line.starts_with(prefix); });
    }
    // Reads through model_, so model_ must be set before any script helper is used and set again
    // after reopening.
    const std::vector<std::string>& script() const { return model_->commandLogger()->commands(); }
    // Compares whole lines, so a line with extra arguments does not match.
    bool scriptHas(const std::string& line) const {
        return std::find(script().begin(), script().end(), line) != script().end();
    }
    // Gives the first offset line, or an empty string if there is none; the test checks the count
    // separately.
    std::string offsetLine() const {
        for (const auto& line : script()) {
            if (line.starts_with("cad.label_offset(")) return line;
        }
        return {};
    }
    // Distance between the end points: from (0, 0) to (3, 4) it gives 5.
    static double length(const Line2D& line) { return (line.point2->p - line.point1->p).norm(); }

    std::shared_ptr<SketchModel> model_;
};

// Green and blue must each exceed red by more than 50: (0, 128, 128) passes, while any grey fails
// because its channels are equal.
bool isTeal(const QColor& c) { return c.green() > c.red() + 50 && c.blue() > c.red() + 50; }

TEST_F(DimensionUserPathTest, ALineLengthIsSetDraggedReboundAndRenamed) {
    DocumentWindow* window = sketchingWindow(application_->newDocument());
    model_ = window->state()->session()->sketchModel();
    auto* canvas = window->findChild<SketchCanvasWidget*>("sketchCanvas");
    ASSERT_NE(canvas, nullptr);
    auto& editor = window->state()->editorState();

    // A rectangle of four line drags.
    QTest::keyClicks(canvas, "l");
    const QPoint c = canvas->rect().center();
    ASSERT_TRUE(dragRectangle(canvas, [&] { return !model_->isBusy(); }));
    ASSERT_EQ(model_->lines().size(), 4u);
    // The third line drawn is taken as the bottom one; the click 90 pixels below the centre
    // confirms this when it selects the same object.
    std::shared_ptr<Line2D> bottom = model_->lines()[2];
    // With no variable name the "?" stands in, and the script checks that use it then fail with a
    // readable text.
    const std::string name = model_->commandLogger()->existingVariableName(bottom).value_or("?");

    // Select the bottom line, then Dimensions ▸ Line Length.
    QTest::keyClick(canvas, Qt::Key_Escape);
    QTest::mouseClick(canvas, Qt::LeftButton, {}, c + QPoint(0, 90));
    ASSERT_EQ(editor.selectionOrder().size(), 1u);
    ASSERT_EQ(editor.selectionOrder()[0], bottom);
    DimensionMenuButton* menuButton = nullptr;
    // The button is looked up and tested on each poll, as it may appear or become enabled only
    // after the selection.
    ASSERT_TRUE(waitFor([&] {
        menuButton = window->toolbar()->findChild<DimensionMenuButton*>("sketch.dimensions");
        return menuButton && menuButton->isEnabled();
    }));
    // The menu is worked from a timer set before the click, because the click may not return while
    // the menu is open and its event loop runs. A failed ASSERT in here leaves only this lambda;
    // the wait for the sheet further down is what ends the test.
    QTimer::singleShot(0, window, [&] {
        QMenu* menu = menuButton->menu();
        ASSERT_TRUE(waitFor([&] { return menu->isVisible(); }, 5000));
        QAction* lineLength = menu->findChild<QAction*>("dimension.lineLength");
        ASSERT_NE(lineLength, nullptr);
        EXPECT_TRUE(lineLength->isEnabled());
        (void)QTest::qWaitForWindowExposed(menu, 30000);
        QTest::qWait(50);
        screenshot("1-menu");
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(lineLength).center());
    });
    QTest::mouseClick(menuButton, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return menuButton->openSheet() != nullptr; }, 5000));
    DimensionSheetDialog* sheet = menuButton->openSheet();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet, 30000));
    EXPECT_TRUE(sheet->findChild<QAbstractButton*>("bindTo_constant")->isChecked());
    auto* value = sheet->findChild<QLineEdit*>("valueField");
    // The field shows the length rounded to two decimals: 123.456 becomes 12345.6, then 12346,
    // then 123.46.
    EXPECT_EQ(value->text().toDouble(), std::round(length(*bottom) * 100) / 100);
    screenshot("2-sheet");

    value->selectAll();
    QTest::keyClicks(value, "60");
    QTest::mouseClick(sheet->findChild<QAbstractButton*>("applyButton"), Qt::LeftButton);
    EXPECT_TRUE(scriptHas("cad.length(line=" + name + ", length=60)"));
    // Idle alone could also be true before the solve has begun, so the length is checked with it.
    ASSERT_TRUE(waitFor([&] { return !model_->isBusy() && std::abs(length(*bottom) - 60) < 1e-6; }));
    // Captures canvas by reference, so after the reopening it reads the labels of the new window.
    const auto annotations = [&] { return canvas->dimensionLabels().annotations(); };
    ASSERT_EQ(annotations().size(), 1u);
    EXPECT_EQ(annotations()[0].label, "60");
    const QImage drawn = canvas->grab().toImage();
    // Each matching pixel adds one; asking for more than 50 keeps a few stray pixels from passing
    // as a drawn dimension.
    int teal = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) teal += isTeal(drawn.pixelColor(x, y));
    }
    EXPECT_GT(teal, 50) << "the dimension's lines and arrows";
    screenshot("3-dimensioned");

    // Two label drags of 20 points keep one offset line, the latest.
    const auto labelCentre = [&] { return canvas->labelRect(annotations()[0]).center().toPoint(); };
    const std::string key = "cad.label_offset(\"" + name + ".length\", dx=";
    displaytest::dragAcross(canvas, labelCentre(), labelCentre() + QPoint(20, 0));
    ASSERT_EQ(count("cad.label_offset("), 1u);
    EXPECT_TRUE(offsetLine().starts_with(key)) << offsetLine();
    const std::string first = offsetLine();
    displaytest::dragAcross(canvas, labelCentre(), labelCentre() + QPoint(0, 20));
    EXPECT_EQ(count("cad.label_offset("), 1u);
    EXPECT_NE(offsetLine(), first);
    // Kept for comparison with the offset read after reopening.
    const Size2 offset = annotations()[0].sketchOffset;
    EXPECT_EQ(annotations()[0].offsetKey, std::optional(name + ".length"));
    screenshot("4-label-dragged");

    // Saved, closed and opened again, the label is back where it was; the
    // user goes on in the new window.
    const auto saved = folder_ / "rectangle.py";
    window->state()->session()->saveAs(saved);
    window->close();
    // Lets pending events of the closed window run before the next one opens.
    QTest::qWait(10);
    window = sketchingWindow(application_->openDocument(saved));
    // The model and canvas pointers still refer to the closed window, so both are replaced before
    // anything is read.
    model_ = window->state()->session()->sketchModel();
    canvas = window->findChild<SketchCanvasWidget*>("sketchCanvas");
    ASSERT_TRUE(waitFor([&] { return annotations().size() == 1; }));
    const Size2 restored = annotations()[0].sketchOffset;
    EXPECT_NEAR(restored.width, offset.width, 1e-9);
    EXPECT_NEAR(restored.height, offset.height, 1e-9);
    // A zero offset would make the two comparisons above pass without showing that anything was
    // restored.
    EXPECT_NE(offset, Size2{});
    screenshot("5-reopened");
    // The reopened model has its own line objects, so the bottom line is found again by its script
    // name, not by its index.
    bottom = nullptr;
    for (const auto& line : model_->lines()) {
        if (model_->commandLogger()->existingVariableName(line) == name) bottom = line;
    }
    ASSERT_NE(bottom, nullptr);
    EXPECT_NEAR(length(*bottom), 60, 1e-6);

    // A double click on the label: "Edit Dimension", bound to a new variable w of 80.
    QTest::mouseDClick(canvas, Qt::LeftButton, {}, labelCentre());
    DimensionSheetDialog* edit = canvas->dimensionEditorSheet();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->windowTitle(), "Edit Dimension");
    QTest::mouseClick(edit->findChild<QAbstractButton*>("bindTo_newVariable"), Qt::LeftButton);
    edit->findChild<QLineEdit*>("nameField")->setText("w");
    edit->findChild<QLineEdit*>("initialValueField")->setText("80");
    screenshot("6-edit-dimension");
    QTest::mouseClick(edit->findChild<QAbstractButton*>("applyButton"), Qt::LeftButton);
    // The value now sits in the variable's declaration, and the length line refers to it by name
    // in place of the constant 60.
    EXPECT_TRUE(scriptHas("w = cad.variable(80, fixed=True)"));
    EXPECT_TRUE(scriptHas("cad.length(line=" + name + ", length=w)"));
    ASSERT_TRUE(waitFor([&] { return !model_->isBusy() && std::abs(length(*bottom) - 80) < 1e-6; }));

    // Dimension ▸ Variables…: w renamed to width, then set to 90.
    window->menuBar()->findChild<QAction*>("dimension.variables")->trigger();
    // Becomes null if the dialog is deleted, so the later check can tell a destroyed panel from a
    // hidden one.
    QPointer<QDialog> panel;
    ASSERT_TRUE(waitFor([&] { return (panel = window->findChild<QDialog*>("dimensionVariablesSheet")); }, 5000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel, 30000));
    auto* rename = panel->findChild<QLineEdit*>("renameField");
    EXPECT_EQ(rename->text(), "w");
    rename->selectAll();
    QTest::keyClicks(rename, "width");
    QTest::mouseClick(panel->findChild<QAbstractButton*>("renameButton"), Qt::LeftButton);
    // Renaming rewrites the declaration and keeps its value of 80.
    EXPECT_TRUE(scriptHas("width = cad.variable(80, fixed=True)"));
    auto* newValue = panel->findChild<QLineEdit*>("valueField");
    newValue->selectAll();
    QTest::keyClicks(newValue, "90");
    QTest::mouseClick(panel->findChild<QAbstractButton*>("setValueButton"), Qt::LeftButton);
    // The new value is written as an update call keyed by the renamed variable.
    EXPECT_TRUE(scriptHas(R"(cad.update({width: {"value": 90}}))"));
    ASSERT_TRUE(waitFor([&] { return !model_->isBusy() && std::abs(length(*bottom) - 90) < 1e-6; }));
    // A dimension bound to a variable is labelled with name and value, where the constant showed
    // just "60".
    EXPECT_TRUE(waitFor([&] { return annotations()[0].label == "width = 90"; }, 5000)) << annotations()[0].label;
    // The solve that Set Value started leaves the sheet up until Done.
    ASSERT_FALSE(panel.isNull());
    EXPECT_TRUE(panel->isVisible());
    screenshot("7-variables");
    QTest::mouseClick(panel->findChild<QAbstractButton*>("doneButton"), Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return !window->state()->panelRequests().variables; }, 5000));

    // The script the user made runs again as it stands: the rebound line
    // comes after its variable's declaration.
    const auto final = folder_ / "rectangle-final.py";
    window->state()->session()->saveAs(final);
    QProcess python;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Replaces any inherited PYTHONPATH with the python folder beside the executable, so the
    // script's import is looked up there.
    environment.insert("PYTHONPATH", QFileInfo(BRENMOOR_EXECUTABLE).dir().filePath("python"));
    python.setProcessEnvironment(environment);
    python.start("python3", {QString::fromStdString(final.string())});
    // Also false when python3 cannot be started, so the exit code is read only after a finished
    // run.
    ASSERT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
}

}  // namespace dimension_user_path
