#include <gtest/gtest.h>

#include "Design/Constraints/PointOnEllipseConstraint.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Tools/SketchToolGeometry.hpp"
#include "SketchToolDriver.hpp"
#include "SketchToolsFixture.hpp"

using namespace brenmoor;

namespace tool_controllers {

// The arc, circle and ellipse controllers fed screen points, 100 per sketch
// unit with the origin at the screen's.
class ToolControllerTest : public SketchToolsTest {
protected:
    SketchEditorState editor{model};
    SketchToolDriver tools{editor, hitTesting};

    void SetUp() override { editor.zoom(100); }
    static Point2 screen(double x, double y) { return Point2(x, y) * 100; }
};

TEST_F(ToolControllerTest, TheArcTakesEachPointAtThePressAndResetLeavesTheModelAlone) {
    const auto before = footprint();
    // Pressed at (0, 0), released 4 points away: a click, picked at the press.
    tools.arc({screen(0, 0), screen(0.04, 0)});
    ASSERT_EQ(tools.arcState.stage, 1);
    EXPECT_EQ(tools.arcState.center->p, Point2(0, 0));
    tools.arc({screen(10, 0), screen(10, 0.04)});
    ASSERT_EQ(tools.arcState.stage, 2);
    EXPECT_EQ(tools.arcState.startPoint->p, Point2(10, 0));
    // Sweeping shows a preview outside the model.
    tools.arc({screen(0, 10), screen(-10, 0.5), screen(-10, 5)});
    ASSERT_TRUE(tools.arcState.preview);
    EXPECT_FALSE(tools.arcState.preview->clockwise);
    EXPECT_EQ(footprint(), before) << "picks and previews are not in the model";

    SketchArcToolController::reset(tools.arcState);
    EXPECT_EQ(tools.arcState.stage, 0);
    EXPECT_FALSE(tools.arcState.center);
    EXPECT_FALSE(tools.arcState.startPoint);
    EXPECT_FALSE(tools.arcState.preview);
    EXPECT_EQ(tools.arcState.cumulativeAngle, 0);
    EXPECT_EQ(footprint(), before);

    // The end is taken at the press too: released 4 points further round.
    tools.arc({screen(0, 0)});
    tools.arc({screen(10, 0)});
    tools.arc({screen(0, 10), screen(-0.04, 10)});
    ASSERT_EQ(model->arcs().size(), 1u);
    EXPECT_EQ(model->arcs().back()->endPoint->p, Point2(0, 10));
    EXPECT_EQ(tools.arcState.stage, 0);
}

TEST_F(ToolControllerTest, CircleSubModesPickWhereTheyShouldAndCommitWhatTheyShould) {
    // Centre and radius, drawn as construction geometry.
    tools.construction = true;
    tools.circle(0, {screen(0, 0), screen(1, 0), screen(2, 0)});
    ASSERT_EQ(model->circles().size(), 1u);
    EXPECT_TRUE(model->circles().back()->isConstruction);
    EXPECT_EQ(model->circles().back()->radius, 2);
    EXPECT_FALSE(tools.circleState.activeCircle);
    tools.construction = false;

    // A click of the centre-and-radius mode makes nothing and writes nothing.
    const auto before = footprint();
    tools.circle(0, {screen(20, 20)});
    EXPECT_EQ(footprint(), before);
    EXPECT_FALSE(tools.circleState.activeCircle);

    // Diameter: the first end is where the press is released.
    tools.circle(1, {screen(10, 0), screen(10.4, 0)});
    ASSERT_TRUE(tools.circleState.diameterPoint1);
    EXPECT_EQ(tools.circleState.diameterPoint1->p, Point2(10.4, 0));
    tools.circle(1, {screen(12, 0), screen(14.4, 0)});
    ASSERT_EQ(model->circles().size(), 2u);
    EXPECT_EQ(model->circles().back()->center->p, Point2(12.4, 0));
    EXPECT_EQ(model->circles().back()->radius, 2);
    EXPECT_FALSE(tools.circleState.diameterPoint1);
    EXPECT_FALSE(tools.circleState.diameterPreviewCircle);
}

TEST_F(ToolControllerTest, TheThreePointPreviewFreezesOnTheLineAndSubModeThreeIsThreePoints) {
    const auto existing = point(0, 2);
    for (const int subMode : {2, 3}) {
        SCOPED_TRACE(subMode);
        const double x = subMode * 100;
        tools.circle(subMode, {screen(x, 0)});
        tools.circle(subMode, {screen(x + 2, 0)});
        ASSERT_EQ(tools.circleState.threePointStage, 2);
        // Moving onto the line through the picks keeps the last circle.
        const auto gesture = SketchCircleToolController::gesture(
            tools.context, subMode, [this] { return tools.circleState; },
            [this](SketchCircleToolState state) { tools.circleState = std::move(state); }, false);
        const Point2 press = screen(x + 1, 1);
        gesture.changed(press, press);
        ASSERT_TRUE(tools.circleState.threePointPreviewCircle);
        EXPECT_EQ(tools.circleState.threePointPreviewCircle->center->p, Point2(x + 1, 0));
        gesture.changed(press, screen(x + 5, 0));
        EXPECT_EQ(tools.circleState.threePointPreviewCircle->center->p, Point2(x + 1, 0)) << "collinear";
        EXPECT_EQ(tools.circleState.threePointPreviewCircle->radius, 1);
        EXPECT_EQ(model->circles().size(), static_cast<std::size_t>(subMode - 2)) << "previews stay outside";
        gesture.ended(press, screen(x + 1, 1));
        ASSERT_EQ(model->circles().size(), static_cast<std::size_t>(subMode - 1));
        EXPECT_EQ(model->circles().back()->center->p, Point2(x + 1, 0));
        EXPECT_EQ(tools.circleState.threePointStage, 0);
    }
    // A last pick within 12 points of a point is that point, tied to the circle.
    tools.circle(2, {screen(-2, 0)});
    tools.circle(2, {screen(2, 0)});
    tools.circle(2, {screen(0.05, 2.05)});
    EXPECT_EQ(model->circles().back()->center->p, Point2(0, 0));
    const auto name = model->commandLogger()->existingVariableName(existing);
    ASSERT_TRUE(name);
    EXPECT_EQ(commands().back().rfind("cad.pointoncircle(point=" + *name + ",", 0), 0u)
        << "the existing point goes onto the circle: " << commands().back();
}

TEST_F(ToolControllerTest, TheFociEllipseNeedsItsDragAndTheThreePointEllipseItsStages) {
    tools.ellipse(0, {screen(-3, 0)});
    tools.ellipse(0, {screen(3, 0)});
    ASSERT_EQ(tools.ellipseState.stage, 2);
    // A press that never moves a point starts nothing.
    tools.ellipse(0, {screen(0, 2), screen(0, 2.005)});
    EXPECT_EQ(tools.ellipseState.stage, 2);
    // A drag of 1.5 points abandons the ellipse.
    const auto before = footprint();
    tools.ellipse(0, {screen(0, 2), screen(0, 2.015)});
    EXPECT_EQ(tools.ellipseState.stage, 0);
    EXPECT_FALSE(tools.ellipseState.focus1);
    EXPECT_EQ(footprint(), before);
    // Picked again, a drag of 2 points commits with the point tied to it.
    tools.ellipse(0, {screen(-3, 0)});
    tools.ellipse(0, {screen(3, 0)});
    tools.ellipse(0, {screen(0, 2.02), screen(0, 2.01), screen(0, 2)});
    ASSERT_EQ(model->ellipses().size(), 1u);
    const auto ellipse = model->ellipses().back();
    EXPECT_EQ(ellipse->point->p, Point2(0, 2));
    const auto& lines = commands();
    EXPECT_EQ(lines.back().rfind("cad.pointonellipse(", 0), 0u) << lines.back();
    EXPECT_EQ(tools.ellipseState.stage, 0);

    // Three points: stages 0 to 3, then a drag whose pointer, not rounded,
    // sizes the preview and the ellipse.
    for (const auto& p : {screen(20, 0), screen(24, 0), screen(22, 1)}) tools.ellipse(1, {p});
    ASSERT_EQ(tools.ellipseState.threePointStage, 3);
    const Point2 size(22.004, 1.5);
    const auto gesture = SketchEllipseToolController::gesture(
        tools.context, 1, [this] { return tools.ellipseState; },
        [this](SketchEllipseToolState state) { tools.ellipseState = std::move(state); }, false);
    EXPECT_EQ(gesture.minimumDistance, 1);
    gesture.changed(screen(22, 3), screen(size.x(), size.y()));
    ASSERT_TRUE(tools.ellipseState.threePointPreview);
    const auto expected = SketchToolGeometry::computeEllipseFrom4Points(
        {20, 0}, {24, 0}, {22, 1}, editor.transform().applyScreenToSketch(screen(size.x(), size.y())));
    EXPECT_EQ(tools.ellipseState.threePointPreview->point->p, expected.pointOnEllipse);
    const auto ifRounded = SketchToolGeometry::computeEllipseFrom4Points(
        {20, 0}, {24, 0}, {22, 1}, editor.transform().applyScreenToSketchSnapped(screen(size.x(), size.y())));
    EXPECT_NE(tools.ellipseState.threePointPreview->point->p, ifRounded.pointOnEllipse);
    gesture.ended(screen(22, 3), screen(size.x(), size.y()));
    ASSERT_EQ(model->ellipses().size(), 2u);
    EXPECT_EQ(tools.ellipseState.threePointStage, 0);
    EXPECT_FALSE(tools.ellipseState.threePointPreview);
}

}  // namespace tool_controllers
