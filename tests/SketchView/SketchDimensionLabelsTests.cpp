/*
 * Tests the on-canvas labels of sketch dimensions: dragging, clicking, double-clicking and drawing
 * them. The fixture holds one dimensioned line; gestures go in through the labels object, and
 * results are read back from the model's sketch store, the logged script, the draw list and the
 * variable selection. A drag is a run of moves followed by an end, and a stored offset shows up in
 * annotations fetched afterwards.
 */
#include <gtest/gtest.h>

#include "DimensionSketch.hpp"
#include "SettingsFixture.hpp"
#include "SketchView/DimensionVariableSelection.hpp"
#include "SketchView/SketchCanvasDrawList.hpp"
#include "SketchView/SketchDimensionLabels.hpp"
#include "Utilities/CoordinateSnapping.hpp"

using namespace brenmoor;

namespace {

class SketchDimensionLabelsTest : public SettingsFixture, public DimensionSketch {
protected:
    // Declared before the labels, which take it in their constructor: members are initialised in
    // declaration order.
    DimensionVariableSelection variableSelection;
    SketchDimensionLabels labels{editor, variableSelection};
    std::shared_ptr<Line2D> measured = line({0, 0}, {40, 0});

    void SetUp() override {
        SettingsFixture::SetUp();
        model->naming().requireSymbolName(*measured);
        dimension(SketchDimensionKind::lineLength, picked({}, {measured}), "40");
    }
    // Asks the labels again at each call, so a test sees the offset left by the last drag; at()
    // throws if there is no annotation.
    DimensionAnnotation first() { return labels.annotations().at(0); }
    // Label offsets are stored under the measured quantity, the line's name plus ".length", not
    // under the annotation's id.
    std::string key() { return nameOf(*measured) + ".length"; }
    // Translations count from the start of the drag, so the second move replaces the half-way one:
    // {20, 10} moves the label by 20 across, not 30.
    void drag(const Size2& translation) {
        labels.dragLabel(first(), {translation.width / 2, translation.height / 2});
        labels.dragLabel(first(), translation);
        labels.endLabelDrag(first(), translation);
    }
    // Leaves out commands that are not strokes. The tests rely on one stroke per dimension, in the
    // order of the annotations.
    std::vector<SketchCanvasColor> colors() {
        SketchCanvasDrawList list;
        labels.drawDimensionGraphics(list, labels.annotations());
        std::vector<SketchCanvasColor> strokes;
        for (const auto& command : list.commands()) {
            if (command.isStroke()) strokes.push_back(command.color);
        }
        return strokes;
    }
};

TEST_F(SketchDimensionLabelsTest, ADragMovesTheLabelByTheScaledTranslationAndKeepsOneLine) {
    // At scale 2 a translation of {20, 10} is {10, 5} in sketch units. The height is subtracted
    // because it runs against the sketch's y.
    editor.zoom(2, {0, 0});
    const Size2 before = first().sketchOffset;
    drag({20, 10});
    const auto offset = model->sketchStore().dimensionLabelOffset(key());
    ASSERT_TRUE(offset);
    EXPECT_DOUBLE_EQ(offset->width, CoordinateSnapping::snap(before.width + 10));
    EXPECT_DOUBLE_EQ(offset->height, CoordinateSnapping::snap(before.height - 5));
    EXPECT_EQ(first().sketchOffset, *offset);
    EXPECT_EQ(linesStartingWith("cad.label_offset(\"" + key() + "\","), 1u);
    EXPECT_FALSE(labels.draggingLabelId());

    // Going back 20 / 2 = 10 units cancels the first drag's width and leaves its height. The new
    // offset replaces the old script line, so the count stays at 1.
    drag({-20, 0});
    EXPECT_DOUBLE_EQ(model->sketchStore().dimensionLabelOffset(key())->width, CoordinateSnapping::snap(before.width));
    EXPECT_EQ(linesStartingWith("cad.label_offset("), 1u);
    EXPECT_EQ(logger.commands().back(), "cad.label_offset(\"" + key() + "\", dx=" +
                                            NumericFormatting::serialize(CoordinateSnapping::snap(before.width)) +
                                            ", dy=" + NumericFormatting::serialize(offset->height) + ")");
}

TEST_F(SketchDimensionLabelsTest, AShortDragMovesNothing) {
    const auto script = logger.commands();
    // The pointer has gone √(36 + 49), about 9.2, too short to start a drag. The end still arrives
    // and must neither store nor log an offset.
    labels.dragLabel(first(), {6, 7});
    EXPECT_FALSE(labels.draggingLabelId());
    labels.endLabelDrag(first(), {6, 7});
    EXPECT_FALSE(model->sketchStore().dimensionLabelOffset(key()));
    EXPECT_EQ(logger.commands(), script);
}

TEST_F(SketchDimensionLabelsTest, TheGraphicsFollowTheLabelWhileItIsDragged) {
    const auto annotation = first();
    labels.dragLabel(annotation, {0, -30});
    EXPECT_EQ(labels.draggingLabelId(), annotation.id);
    // The annotation was fetched before the drag and keeps its old position, so the running
    // translation has to be added here. A height of -30 becomes +30 in canvas y.
    const Point2 moved = labels.effectiveLabelCanvasPosition(annotation);
    EXPECT_NEAR((moved - annotation.screenPosition - Point2(0, 30)).norm(), 0, 1e-9);
    EXPECT_NEAR((labels.labelCenter(annotation, 500) - Point2(moved.x(), 500 - moved.y())).norm(), 0, 1e-9);

    SketchCanvasDrawList list;
    labels.drawDimensionGraphics(list, {annotation});
    const auto& corners = list.commands()[0].path.elements();
    // The drawn path must end level with the moved label. std::get throws if its last element is
    // not a LineTo.
    const auto last = std::get<Path2D::LineTo>(corners.back()).point;
    EXPECT_NEAR(last.y(), moved.y(), 1e-9);
}

TEST_F(SketchDimensionLabelsTest, WhileAScriptRunsTheOffsetIsKeptButNotWritten) {
    const auto script = logger.commands();
    model->replay().withInternalLoggingSuppressed([&] { drag({0, 20}); });
    EXPECT_TRUE(model->sketchStore().dimensionLabelOffset(key()));
    EXPECT_EQ(logger.commands(), script);
}

TEST_F(SketchDimensionLabelsTest, AClickHighlightsEveryDimensionOfTheVariable) {
    auto second = line({0, 10}, {40, 10});
    variable("w", 40);
    dimension(SketchDimensionKind::lineLength, picked({}, {second}), "w");
    dimension(SketchDimensionKind::pointDistance, picked({measured->point1, second->point2}), "w");
    const auto list = labels.annotations();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(colors(), std::vector<SketchCanvasColor>(3, SketchCanvasColor::teal));

    // The second and third dimensions share "w", so one click colours both. The first has the
    // constant 40 and no variable, so clicking it clears the selection.
    labels.clickLabel(list[1]);
    EXPECT_EQ(variableSelection.name(), "w");
    EXPECT_EQ(colors(), (std::vector{SketchCanvasColor::teal, SketchCanvasColor::orange, SketchCanvasColor::orange}));

    labels.clickLabel(list[0]);
    EXPECT_EQ(variableSelection.name(), std::nullopt);
    EXPECT_EQ(colors(), std::vector<SketchCanvasColor>(3, SketchCanvasColor::teal));
    variableSelection.setName("unknown");
    EXPECT_FALSE(labels.selectedDimensionVariableRef());
}

TEST_F(SketchDimensionLabelsTest, LabelsTakeNoPointerOutsideTheSelectToolOrWhileBusy) {
    // Each pass breaks one condition alone: first an idle model with a drawing tool, then the
    // select tool with a busy model.
    for (int busy : {0, 1}) {
        editor.setToolMode(busy ? SketchMode::select : SketchMode::drawLine);
        if (busy) model->solving().beginComputation();
        EXPECT_FALSE(labels.acceptsPointerInput());
        labels.dragLabel(first(), {30, 0});
        labels.endLabelDrag(first(), {30, 0});
        labels.clickLabel(labels.annotations().at(0));
        labels.doubleClickLabel(first());
        EXPECT_FALSE(model->sketchStore().dimensionLabelOffset(key()));
        EXPECT_FALSE(labels.dimensionEditor().isShowing());
        if (busy) model->solving().endComputation();
    }
    // The loop ends with the select tool and the computation closed, so the same double click now
    // opens the editor.
    EXPECT_TRUE(labels.acceptsPointerInput());
    labels.doubleClickLabel(first());
    EXPECT_TRUE(labels.dimensionEditor().isShowing());
    EXPECT_EQ(labels.dimensionEditor().form.constantValueText, "40.0");
}

TEST(SketchDimensionLabelBoxTest, PaddingFourAcrossAndOneUpAndDown) {
    // Width 30 + 2 · 4 = 38 and height 12 + 2 · 1 = 14; centred on (100, 50), the corner is (100 -
    // 19, 50 - 7) = (81, 43).
    EXPECT_EQ(SketchDimensionLabels::labelBox({100, 50}, {30, 12}), (Rect2{81, 43, 38, 14}));
}

}  // namespace
