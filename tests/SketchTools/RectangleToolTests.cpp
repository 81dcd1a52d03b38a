/*
 * Draws rectangles by dragging and checks the four lines that result, the constraints written for
 * them, and that refused drags leave no trace. The order of the lines matters: each starts where
 * the one before it ends, and the tests pick opposite or adjacent sides by index. Script checks
 * read from the end of the commands, because the constraints are written after the lines.
 */
#include <gtest/gtest.h>

#include "Sketch/Tools/SketchRectangleTools.hpp"
#include "SketchToolsFixture.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "SketchView/Tools/RectangleToolController.hpp"

using namespace brenmoor;

namespace rectangle_tools {

class RectangleToolTest : public SketchToolsTest {
protected:
    SketchEditorState editor{model};
    SketchRectangleTools tools{model, hitTesting};

    // Each drag gets its own controller, so no state passes from one to the next. The preview is
    // checked before the release and must have four corners even for a drag that is then refused.
    bool drag(RectangleToolController::Kind kind, Point2 from, Point2 to) {
        RectangleToolController controller(kind, editor, hitTesting, tools);
        controller.press(from);
        controller.move((from + to) / 2);
        controller.move(to);
        EXPECT_EQ(controller.preview().size(), 4u);
        return controller.release(to);
    }
    // A name stored on the line itself takes precedence over the one the logger knows.
    std::string nameOf(const std::shared_ptr<Line2D>& line) {
        return line->scriptSymbolName ? *line->scriptSymbolName
                                      : model->commandLogger()->existingVariableName(line).value_or("?");
    }
    // Returns the newest lines in the order they were added. The model must hold at least count
    // lines, or the first iterator would lie before the beginning.
    std::vector<std::shared_ptr<Line2D>> lastLines(std::size_t count) {
        const auto& all = model->lines();
        return {all.end() - static_cast<std::ptrdiff_t>(count), all.end()};
    }
};

TEST_F(RectangleToolTest, ADragFromTopRightToBottomLeftStartsAtTheLeastCornerAndHoldsItsSidesLevel) {
    const auto written = commands().size();
    // The release point rounds to (0, 0), so the drag runs from the greatest corner to the least.
    ASSERT_TRUE(drag(RectangleToolController::Kind::axisAligned, {10, 10}, {0.004, -0.004}));
    const auto l = lastLines(4);
    const std::vector<Point2> corners = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(l[i]->point1->p, corners[i]) << i;
        // The index wraps from 3 to 0, which closes the loop. The point objects themselves are
        // compared, so corners that merely coincide would fail.
        EXPECT_EQ(l[i]->point2, l[(i + 1) % 4]->point1) << "corners are shared";
    }
    const auto lines = linesSince(written);
    ASSERT_GE(lines.size(), 4u);
    const std::vector<std::string> constraints(lines.end() - 4, lines.end());
    EXPECT_EQ(constraints, (std::vector<std::string>{
                               "cad.horizontal(line=" + nameOf(l[0]) + ")", "cad.horizontal(line=" + nameOf(l[2]) + ")",
                               "cad.vertical(line=" + nameOf(l[1]) + ")", "cad.vertical(line=" + nameOf(l[3]) + ")"}));
    EXPECT_TRUE(model->isComputing()) << "a background solve follows";
}

TEST_F(RectangleToolTest, CornersSharingAnXOrAYChangeNothing) {
    const auto written = commands().size();
    const auto elements = elementCount();
    // 1.004 rounds to 1, the x of the first corner, so the rectangle would have no width even
    // though its height is 4.
    EXPECT_FALSE(drag(RectangleToolController::Kind::axisAligned, {1, 1}, {1.004, 5}));
    EXPECT_EQ(commands().size(), written);
    EXPECT_EQ(elementCount(), elements);
}

TEST_F(RectangleToolTest, ACentreRectangleIsTheCornerTurnedAboutTheCentre) {
    editor.zoom(10);
    const auto written = commands().size();
    ASSERT_TRUE(drag(RectangleToolController::Kind::centered, {0, 0}, {2, 1}));
    const auto l = lastLines(4);
    // Each corner is the one before it turned by 90 degrees, (x, y) to (-y, x): (2, 1), (-1, 2),
    // (-2, -1), (1, -2).
    const std::vector<Point2> corners = {{2, 1}, {-1, 2}, {-2, -1}, {1, -2}};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(l[i]->point1->p, corners[i]) << i;
    const auto lines = linesSince(written);
    // A turned rectangle cannot use level sides, so two parallels and one right angle hold its
    // shape.
    const std::vector<std::string> constraints(lines.end() - 3, lines.end());
    EXPECT_EQ(constraints,
              (std::vector<std::string>{"cad.parallel(line1=" + nameOf(l[0]) + ", line2=" + nameOf(l[2]) + ")",
                                        "cad.parallel(line1=" + nameOf(l[1]) + ", line2=" + nameOf(l[3]) + ")",
                                        "cad.perpendicular(line1=" + nameOf(l[0]) + ", line2=" + nameOf(l[1]) + ")"}));
}

// Every corner snaps to the one point: the sides have no length, the script
// refuses them, and nothing of the attempt stays.
TEST_F(RectangleToolTest, CornersOnOnePointLeaveNothingBehind) {
    point(5, 3);
    // Twelve screen points at this scale are 1200 sketch units, so all corners reach the point at
    // (5, 3). The drag's own corners differ in x and y, so it is not refused for lack of width or
    // height.
    editor.zoom(0.01);
    const auto written = commands();
    const auto elements = elementCount();
    const auto constraints = constraintCount();
    const auto points = model->points().size();
    const auto lines = model->lines().size();
    EXPECT_FALSE(drag(RectangleToolController::Kind::axisAligned, {4, 2}, {6, 4}));
    EXPECT_EQ(commands(), written);
    EXPECT_EQ(elementCount(), elements);
    EXPECT_EQ(constraintCount(), constraints);
    EXPECT_EQ(model->points().size(), points);
    EXPECT_EQ(model->lines().size(), lines);
    // The error outlives the clean-up, which shows that the script turned the sides down.
    ASSERT_TRUE(model->commandLogger()->lastError());
}

}  // namespace rectangle_tools
