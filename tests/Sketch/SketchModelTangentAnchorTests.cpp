/*
 * Drives the creation of tangent anchors, the points that mark where a line touches a circle or an
 * ellipse. One call works on both sides: it stores a sketch point, registers its symbol if one is
 * given, and ties the point's 3D twin into the tangency and the constraints that hold it in place.
 * Asking again for the same circle and line gives the same anchor back. Tests compare constraint
 * and point counts around a call to show what it added or left alone.
 */
#include <gtest/gtest.h>

#include "Commands/CADCommandLogger.hpp"
#include "ConstraintLists.hpp"
#include "Design/Constraints/CircleTangentLine.hpp"
#include "Design/Constraints/EllipseTangentLine.hpp"
#include "Design/Constraints/PointLineCoincidentConstraint.hpp"
#include "Design/Constraints/PointOnCircleConstraint.hpp"
#include "Design/Constraints/PointOnEllipseConstraint.hpp"
#include "Design/Constraints/PointOnPlane.hpp"
#include "Design/Design.hpp"
#include "RecordingSketchModel.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/GeometryFactory.hpp"
#include "Sketch/SketchModel.hpp"

using namespace brenmoor;

namespace tangent_anchors {

// Turns a refusal into its message so that a test can compare the text. An empty result means that
// nothing was thrown; an exception of another type passes through and fails the test.
std::string failureOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const BrenmoorError& error) {
        return error.description();
    }
    return "";
}

class TangentAnchorTest : public ::testing::Test {
protected:
    std::shared_ptr<Design> design = Design::create();
    std::shared_ptr<SketchModel> model = makeSketchModel(design);
    GeometryFactory& factory() { return model->geometryFactory(); }
    // The two ends may coincide, which gives a line of zero length; two tests below rely on that.
    std::shared_ptr<Line2D> line(Point2 a, Point2 b) {
        const auto& xy = model->plane();
        return factory().createLine2D(
            factory().createPoint2D(a.x(), a.y(), xy), factory().createPoint2D(b.x(), b.y(), xy), xy);
    }
    // The circle (0,0) r 5.
    std::shared_ptr<Circle2D> circle() {
        const auto& xy = model->plane();
        return factory().createCircle2D(factory().createPoint2D(0, 0, xy), 5, xy);
    }
    std::size_t constraintCount() const { return design->constraints().size(); }
};

TEST_F(TangentAnchorTest, AnAnchorIsAPlanePointHeldOnTheLineAndTheCircle) {
    const auto c = circle();
    const auto l = line({-10, 5}, {10, 5});
    // Taken after the circle and the line exist, because their own points may be held on the plane
    // too; the rise by one is then the anchor's alone.
    const auto planeHolds = constraintsOf<PointOnPlane>(*design).size();
    const auto anchor = model->scriptGeometry().createCircleTangentAnchor(c, l, "t", false);

    // The line y = 5 runs at a distance of 5 from the centre, equal to the radius, so it touches
    // at (0, 5).
    EXPECT_NEAR((anchor->p - Point2(0, 5)).norm(), 0, 1e-9);
    EXPECT_EQ(anchor->scriptSymbolName, "t");
    EXPECT_EQ(model->commandLogger()->symbolRegistry().existingVariableName(anchor), "t");
    EXPECT_NE(std::find(model->points().begin(), model->points().end(), anchor), model->points().end());
    const auto twin = anchor->point3D.lock();
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(constraintsOf<PointOnPlane>(*design).size(), planeHolds + 1);
    const auto tangencies = constraintsOf<CircleTangentLine>(*design);
    ASSERT_EQ(tangencies.size(), 1u);
    EXPECT_EQ(tangencies[0]->anchorPoint, twin);
    EXPECT_EQ(constraintsOf<PointLineCoincidentConstraint>(*design).at(0)->point, twin);
    EXPECT_EQ(constraintsOf<PointOnCircleConstraint>(*design).at(0)->point, twin);
}

TEST_F(TangentAnchorTest, TheSamePairGetsItsAnchorBackAndARenameIsRefused) {
    const auto c = circle();
    const auto l = line({-10, 5}, {10, 5});
    const auto anchor = model->scriptGeometry().createCircleTangentAnchor(c, l, "t", false);
    const auto constraints = constraintCount();
    const auto points = model->points().size();

    EXPECT_EQ(model->scriptGeometry().createCircleTangentAnchor(c, l, "t", false), anchor);
    // Giving no name is a plain lookup and leaves 't' in place; a different name is an error, as
    // the point keeps the symbol it has.
    EXPECT_EQ(model->scriptGeometry().createCircleTangentAnchor(c, l, std::nullopt, false), anchor);
    EXPECT_EQ(failureOf([&] { model->scriptGeometry().createCircleTangentAnchor(c, l, "u", false); }),
              "Command logging error: Tangent anchor point already has symbol 't' and cannot be rebound to 'u'.");
    EXPECT_EQ(constraintCount(), constraints);
    EXPECT_EQ(model->points().size(), points);
    EXPECT_EQ(anchor->scriptSymbolName, "t");
}

TEST_F(TangentAnchorTest, ATangencyWithoutAnchorGetsOne) {
    const auto c = circle();
    const auto l = line({-10, 5}, {10, 5});
    // Made directly, this tangency has no anchor point yet. The call must complete it, since a
    // second tangency for the same pair would be redundant.
    const auto tangency = CircleTangentLine::create(design, c->circle3D, l->line3D.lock());
    const auto anchor = model->scriptGeometry().createCircleTangentAnchor(c, l, "t", false);
    ASSERT_EQ(constraintsOf<CircleTangentLine>(*design).size(), 1u);
    EXPECT_EQ(tangency->anchorPoint, anchor->point3D.lock());
}

TEST_F(TangentAnchorTest, NoPositionLeavesNothingTheCallMade) {
    const auto c = circle();
    // Both ends coincide, so the line has no direction and no touching point can be worked out.
    // The call throws, and the unchanged counts show that no half-built point or constraint stays
    // behind.
    const auto l = line({3, 5}, {3, 5});
    const auto constraints = constraintCount();
    const auto points = model->points().size();
    EXPECT_EQ(failureOf([&] { model->scriptGeometry().createCircleTangentAnchor(c, l, "t", false); }),
              "Command logging error: Unable to determine circle tangent anchor location.");
    EXPECT_EQ(constraintCount(), constraints);
    EXPECT_EQ(model->points().size(), points);
}

TEST_F(TangentAnchorTest, AnEllipseAnchorStandsWhereGivenAndMovesTheTouchingParameter) {
    const auto& xy = model->plane();
    const auto ellipse = factory().createEllipse2D(
        factory().createPoint2D(-3, 0, xy), factory().createPoint2D(3, 0, xy), factory().createPoint2D(0, 4, xy), xy);
    const auto l = line({-10, 4}, {10, 4});
    const auto anchor = model->scriptGeometry().createEllipseTangentAnchor(ellipse, l, "t", Point2(5, 4), false);
    EXPECT_EQ(anchor->p, Point2(5, 4));
    const auto tangencies = constraintsOf<EllipseTangentLine>(*design);
    ASSERT_EQ(tangencies.size(), 1u);
    EXPECT_NEAR(*design->variables().variableValue(tangencies[0]->refLineParameter), 0.75, 1e-12);
    EXPECT_EQ(tangencies[0]->anchorPoint, anchor->point3D.lock());
    EXPECT_EQ(constraintsOf<PointOnEllipseConstraint>(*design).back()->point, anchor->point3D.lock());

    // A line of zero length keeps the parameter the tangency started with.
    const auto dot = line({1, 1}, {1, 1});
    model->scriptGeometry().createEllipseTangentAnchor(ellipse, dot, std::nullopt, Point2(1, 1), false);
    const auto second = constraintsOf<EllipseTangentLine>(*design).back();
    EXPECT_EQ(second->anchorPoint, model->points().back()->point3D.lock());
    EXPECT_DOUBLE_EQ(*design->variables().variableValue(second->refLineParameter), 0.0);
}

}  // namespace tangent_anchors
