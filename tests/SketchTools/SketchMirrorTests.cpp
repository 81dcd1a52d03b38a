/*
 * Exercises mirrorElements on a sketch model: the twin points and copies it adds, the script lines
 * it writes, and what it leaves alone when it refuses. Sources and axis are built through the
 * fixture, and a test that looks for changes saves its counts after the last of them is built, so
 * that building is not counted. Copies are found by position, because new elements land behind
 * those already in the model's lists.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Design/Constraints/SymmetryLineConstraint.hpp"
#include "LogCapture.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/SketchCounterparts3D.hpp"
#include "SketchToolsFixture.hpp"

using namespace brenmoor;

namespace sketch_mirror {

class SketchMirrorTest : public SketchToolsTest {
protected:
    std::shared_ptr<Line2D> yAxis() { return line({0, -50}, {0, 50}); }
    // The design's list mixes kinds of constraint behind one base type. The cast gives null for
    // the other kinds, so only symmetries to a line are counted.
    std::size_t symmetryCount() const {
        const auto all = design->constraints();
        return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [](const auto& c) {
            return dynamic_cast<SymmetryLineConstraint*>(c.get()) != nullptr;
        }));
    }
    // The fallback text lets a missing name show up in a failed comparison instead of an empty
    // optional being read.
    std::string nameOf(Element2D& element) const {
        return model->commandLogger()->existingVariableName(element).value_or("<none>");
    }
};

TEST_F(SketchMirrorTest, TwoLinesAtACornerGetThreeTwinsTwoCopiesAndThreeWrittenSymmetries) {
    // The same point object goes into both lines, so the corner has three distinct end points, not
    // four. The counts of twins and symmetries below rest on this.
    const auto shared = point(10, 10);
    const auto first = factory().createLine2D(point(20, 0), shared, model->plane());
    const auto second = factory().createLine2D(shared, point(20, 20), model->plane());
    const auto axis = yAxis();
    const auto points = model->points().size();
    const auto lines = model->lines().size();
    const auto written = commands().size();

    // The axis is also among the selected elements. Only two lines are added, so it serves as the
    // axis and is not copied onto itself.
    ASSERT_TRUE(model->edits().mirrorElements({first, second, axis}, axis, true, false, 0));
    EXPECT_EQ(model->points().size(), points + 3);
    ASSERT_EQ(model->lines().size(), lines + 2);
    const auto& copy1 = model->lines()[lines];
    const auto& copy2 = model->lines()[lines + 1];
    // Compares pointers, not positions: the copies must share one twin at the corner, as their
    // sources share one point.
    EXPECT_EQ(copy1->point2, copy2->point1);
    EXPECT_LT((copy1->point1->p - Point2(-20, 0)).norm(), 1e-6);
    EXPECT_LT((copy2->point2->p - Point2(-20, 20)).norm(), 1e-6);
    EXPECT_EQ(symmetryCount(), 3u);

    const auto out = linesSince(written);
    // Three points, two lines and three symmetries make eight. The order matters in a script: a
    // line can name its points only once they are defined, and a symmetry needs both points.
    ASSERT_EQ(out.size(), 8u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NE(out[i].find("= cad.point2d("), std::string::npos) << out[i];
    for (std::size_t i = 3; i < 5; ++i) EXPECT_NE(out[i].find("= cad.line2d("), std::string::npos) << out[i];
    const std::string axisName = nameOf(*axis);
    const auto symmetryLine = [&](Point2D& source, Point2D& twin) {
        return "cad.symmetryline(p1=" + nameOf(source) + ", p2=" + nameOf(twin) + ", symmetryLine=" + axisName + ")";
    };
    // The symmetries follow the order in which the points are first met, from (20, 0) through the
    // corner to (20, 20). The corner is met twice but written once.
    EXPECT_EQ(out[5], symmetryLine(*first->point1, *copy1->point1));
    EXPECT_EQ(out[6], symmetryLine(*shared, *copy1->point2));
    EXPECT_EQ(out[7], symmetryLine(*second->point2, *copy2->point2));
}

TEST_F(SketchMirrorTest, ACounterClockwiseArcIsCopiedClockwiseAndACircleKeepsItsRadiusValue) {
    // A quarter turn from 0° to 90° about (10, 0). Reflection in x = 0 sends (x, y) to (-x, y), so
    // the copy runs from 180° at (-15, 0) to 90° at (-10, 5). That is a clockwise quarter; with
    // the flag unchanged it would sweep the other 270°.
    const auto source = arc({10, 0}, {15, 0}, {10, 5}, false);
    const auto round = circle({30, 0}, 4);
    const auto axis = yAxis();
    ASSERT_TRUE(model->edits().mirrorElements({source, round}, axis, false, false, 0));
    ASSERT_EQ(model->arcs().size(), 2u);
    const auto& copy = *model->arcs()[1];
    EXPECT_TRUE(copy.clockwise);
    EXPECT_LT((copy.center->p - Point2(-10, 0)).norm(), 1e-6);
    EXPECT_LT((copy.startPoint->p - Point2(-15, 0)).norm(), 1e-6);
    EXPECT_LT((copy.endPoint->p - Point2(-10, 5)).norm(), 1e-6);
    ASSERT_EQ(model->circles().size(), 2u);
    EXPECT_DOUBLE_EQ(model->circles()[1]->radius, 4);
}

TEST_F(SketchMirrorTest, AReplayWritesNothingAndNamesTheCopiesAfterTheirSources) {
    const auto source = line({10, 0}, {20, 5});
    const auto axis = yAxis();
    const auto written = commands().size();
    // Switched on only around the mirror, so the source and the axis already have names from being
    // built normally.
    model->replay().setScriptExecutionMode(true);
    ASSERT_TRUE(model->edits().mirrorElements({source}, axis, false, false, 0));
    model->replay().setScriptExecutionMode(false);
    EXPECT_EQ(commands().size(), written);
    const auto& copy = model->lines().back();
    // The copies get names although no line is written, so later script lines could refer to them.
    EXPECT_EQ(nameOf(*copy), nameOf(*source) + "_mirror");
    EXPECT_EQ(nameOf(*copy->point1), nameOf(*source->point1) + "_mirror");
    // Solved before returning: the twins stand where the symmetry holds.
    EXPECT_LT((copy->point2->p - Point2(-20, 5)).norm(), 1e-6);
}

TEST_F(SketchMirrorTest, ADegenerateAxisWarnsAndMakesNothing) {
    const auto source = line({10, 0}, {20, 5});
    // Both ends coincide, so the line has no direction to reflect across.
    const auto pointLike = line({3, 3}, {3, 3});
    model->counterparts3D().ensure3DExists(pointLike);  // the one change a degenerate axis may see
    // Counted after the axis has its 3D counterpart, which would otherwise look like something the
    // mirror added.
    const auto elements = elementCount();
    const auto points = model->points().size();
    LogCapture log;
    EXPECT_FALSE(model->edits().mirrorElements({source}, pointLike, false, false, 0));
    EXPECT_TRUE(log.contains("Mirror failed: symmetry line is degenerate."));
    EXPECT_EQ(model->points().size(), points);
    EXPECT_EQ(elementCount(), elements);
    // Nothing mirrorable besides the line: false without a word.
    log.clear();
    EXPECT_FALSE(model->edits().mirrorElements({pointLike, point(1, 1)}, source, false, false, 0));
    // Other messages are allowed here; only one that mentions the mirror fails the test.
    for (const auto& message : log.messages()) EXPECT_EQ(message.find("Mirror"), std::string::npos) << message;
}

}  // namespace sketch_mirror
