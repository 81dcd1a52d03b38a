/*
 * Tests the dimension labels on a sketch canvas by pressing, dragging and double-clicking at the
 * place where a label is drawn. The fixture builds a sketch with one dimensioned line, binds the
 * dimension through the same services as the sheet, and only then shows the canvas. Results are
 * read in two places: the command logger, whose lines form the script, and the model, whose
 * geometry follows once the solver has finished.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <memory>

#include "Commands/CADCommandLogger.hpp"
#include "Commands/UIDimensionBindingMode.hpp"
#include "Design/Design.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Services/SketchDimensionApplier.hpp"
#include "Sketch/SketchDimensionSelection.hpp"
#include "Sketch/SketchModel.hpp"
#include "SketchCanvas/DimensionSheetDialog.hpp"
#include "SketchCanvas/SketchCanvasWidget.hpp"
#include "SketchCanvasHarness.hpp"
#include "SketchView/SketchDimensionLabels.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "Utilities/MainQueue.hpp"

using namespace brenmoor;

namespace dimension_labels_widget {

// A canvas of 800 × 600 in the select tool over a line of length 40 with a
// constant length dimension, as the sheet writes it.
class DimensionLabelsWidgetTest : public ::testing::Test {
protected:
    // The order of these members matters, as each is initialised from those above it: the model
    // from the design, the editor state and the logger from the model.
    std::shared_ptr<Design> design = Design::create();
    std::shared_ptr<SketchModel> model =
        SketchModel::create(design, nullptr, BodyMeshGenerationCoordinator::create("labels test meshing", 1));
    std::shared_ptr<SketchEditorState> editor = std::make_shared<SketchEditorState>(model);
    CADCommandLogger& logger = *model->commandLogger();
    SketchMode mode = SketchMode::select;
    std::unique_ptr<SketchCanvasWidget> canvas;
    std::shared_ptr<Line2D> line;

    void SetUp() override {
        canvastest::postToQtLoop();
        auto a = Point2D::create(0, 0);
        auto b = Point2D::create(40, 0);
        model->sketchStore().addPointToStorage(a);
        model->sketchStore().addPointToStorage(b);
        line = Line2D::create(a, b);
        model->sketchStore().addLineToStorage(line);
        // The line needs a symbol name, as the logged dimension command refers to it by that name.
        model->naming().requireSymbolName(*line);
        SketchDimensionSelection selection;
        selection.lines = {line};
        auto bound = DimensionBindingService::resolveUIBinding(UIDimensionConstant{"40"}, *design, logger);
        SketchDimensionApplier::apply(
            SketchDimensionKind::lineLength, selection, {bound.ref, bound.expression}, *model);

        canvas = canvastest::shownCanvas(editor, mode);
        // Label positions are in canvas pixels, so the view has to be centred before a test asks
        // for one; a later centring would shift them.
        ASSERT_TRUE(editor->hasPerformedInitialCentering());
    }
    void TearDown() override { canvastest::closeCanvas(canvas); }
    // Fetched anew at each call, so after a drag it gives the current offset. Index 0 is the one
    // dimension made in SetUp.
    DimensionAnnotation annotation() { return canvas->dimensionLabels().annotations().at(0); }
    QPoint labelPoint() { return canvas->labelRect(annotation()).center().toPoint(); }
    // Without a logged name this gives "?", so a count based on it comes out as 0 and the check
    // fails in plain sight.
    std::string name() { return logger.existingVariableName(*line).value_or("?"); }
    std::size_t linesStartingWith(const std::string& prefix) {
        std::size_t n = 0;
        for (const auto& command : logger.commands()) n += command.starts_with(prefix);
        return n;
    }
};

TEST_F(DimensionLabelsWidgetTest, DraggingALabelKeepsOneOffsetLine) {
    const Size2 before = annotation().sketchOffset;
    for (int drag = 0; drag < 2; ++drag) {
        // Asked for in every round, because the first drag has moved the label 30 pixels to the
        // right.
        const QPoint from = labelPoint();
        QTest::mousePress(canvas.get(), Qt::LeftButton, {}, from);
        QTest::mouseMove(canvas.get(), from + QPoint(10, 0));
        // Both moves are measured from the press point, so a drag ends at 30 pixels, not at 10 +
        // 30.
        QTest::mouseMove(canvas.get(), from + QPoint(30, 0));
        QTest::mouseRelease(canvas.get(), Qt::LeftButton, {}, from + QPoint(30, 0));
    }
    // Two drags leave one line: the second offset replaces the first in the script.
    EXPECT_EQ(linesStartingWith("cad.label_offset(\"" + name() + ".length\""), 1u);
    // Two drags of 30 pixels make 60, and at 1.5 pixels per sketch unit that is 40 units.
    EXPECT_NEAR(annotation().sketchOffset.width, before.width + 60 / 1.5, 0.011);
    EXPECT_TRUE(model->lines().size() == 1u);  // the drag drew nothing
}

TEST_F(DimensionLabelsWidgetTest, ADoubleClickOpensTheEditorWhichRebindsToANewVariable) {
    QTest::mouseDClick(canvas.get(), Qt::LeftButton, {}, labelPoint());
    auto* sheet = canvas->dimensionEditorSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle(), "Edit Dimension");
    EXPECT_EQ(sheet->findChild<QLineEdit*>("valueField")->text(), "40.0");

    // A decimal comma is not accepted as a number.
    sheet->findChild<QLineEdit*>("valueField")->setText("12,5");
    QTest::mouseClick(sheet->findChild<QAbstractButton*>("applyButton"), Qt::LeftButton);
    // The alert does not block: the click has returned while it is still open, so it can be found
    // as a child of the sheet.
    auto* alert = sheet->findChild<QMessageBox*>("dimensionErrorAlert");
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->windowTitle(), "Dimension Error");
    EXPECT_EQ(alert->text(), "Constant dimension value must be numeric.");
    alert->accept();
    // The refused value leaves the same sheet open, ready for another try.
    ASSERT_EQ(canvas->dimensionEditorSheet(), sheet);

    QTest::mouseClick(sheet->findChild<QAbstractButton*>("bindTo_newVariable"), Qt::LeftButton);
    sheet->findChild<QLineEdit*>("nameField")->setText("w");
    sheet->findChild<QLineEdit*>("initialValueField")->setText("80");
    QTest::mouseClick(sheet->findChild<QAbstractButton*>("applyButton"), Qt::LeftButton);
    // The sheet goes away through the event loop, not within the click.
    ASSERT_TRUE(QTest::qWaitFor([&] { return canvas->dimensionEditorSheet() == nullptr; }, 2000));
    const auto& commands = logger.commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "w = cad.variable(80, fixed=True)"), commands.end());
    // Exactly one length command for this line, now bound to w: the constant one was replaced, not
    // joined by a second.
    EXPECT_EQ(linesStartingWith("cad.length(line=" + name() + ", length=w)"), 1u);
    EXPECT_EQ(canvas->dimensionVariableSelection().name(), "w");
    // The script is changed at once but the geometry only after the solve, which takes the line
    // from 40 to 80.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isComputing(); }, 10000));
    EXPECT_NEAR((line->point2->p - line->point1->p).norm(), 80, 1e-6);
}

TEST_F(DimensionLabelsWidgetTest, LabelsIgnoreThePointerOutsideTheSelectTool) {
    // Taken while the select tool is still on; nothing moves the line afterwards, so the double
    // click lands where the label was.
    const QPoint at = labelPoint();
    // The fixture's mode and the editor's tool are changed together, and the refresh makes the
    // canvas take them up.
    mode = SketchMode::drawLine;
    editor->setToolMode(SketchMode::drawLine);
    canvas->refresh();
    ASSERT_FALSE(canvas->dimensionLabels().acceptsPointerInput());
    QTest::mouseDClick(canvas.get(), Qt::LeftButton, {}, at);
    EXPECT_EQ(canvas->dimensionEditorSheet(), nullptr);
}

}  // namespace dimension_labels_widget
