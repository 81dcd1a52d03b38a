#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Design/Constraints/PointOnCircleConstraint.hpp"
#include "Design/Constraints/PointOnEllipseConstraint.hpp"
#include "Design/Elements/Circle3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Design/Elements/Sphere3D.hpp"
#include "LogCapture.hpp"
#include "Sketch/Tools/SketchCircleTools.hpp"
#include "Sketch/Tools/SketchEllipseTools.hpp"
#include "SketchToolsFixture.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "SketchView/Tools/CircleToolController.hpp"
#include "SketchView/Tools/EllipseToolController.hpp"

using namespace brenmoor;

namespace circle_tools {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

class CircleToolTest : public SketchToolsTest {
protected:
    SketchEditorState editor{model};
    SketchCircleTools circles{model, hitTesting};
    SketchEllipseTools ellipses{model, hitTesting};

    // Points snap within 0.12 sketch units.
    void SetUp() override { editor.zoom(100); }

    bool clicks(CircleToolController::Mode mode, std::initializer_list<Point2> at) {
        CircleToolController controller(mode, editor, hitTesting, circles);
        bool committed = false;
        for (const auto& p : at) {
            controller.press(p);
            committed = controller.release(p);
        }
        return committed;
    }
    bool clicks(EllipseToolController::Mode mode, std::initializer_list<Point2> at) {
        EllipseToolController controller(mode, editor, hitTesting, ellipses);
        bool committed = false;
        for (const auto& p : at) committed = controller.release(p);
        return committed;
    }
    std::string nameOf(const std::shared_ptr<Element2D>& element) {
        return model->commandLogger()->existingVariableName(element).value_or("?");
    }
    template <typename Kind>
    std::size_t count() const {
        std::size_t n = 0;
        for (const auto& c : design->constraints()) n += std::dynamic_pointer_cast<Kind>(c) != nullptr;
        return n;
    }
};

TEST_F(CircleToolTest, ACentreAndRadiusCircleSnapsItsRadiusAndReusesANearbyCentre) {
    const auto existing = point(2, 2);
    const auto points = model->points().size();
    CircleToolController controller(CircleToolController::Mode::centerRadius, editor, hitTesting, circles);
    controller.press({2.05, 1.95});
    ASSERT_TRUE(controller.activeCircle());
    EXPECT_EQ(model->circles().back(), controller.activeCircle()) << "in the sketch while dragged";
    controller.move({2, 5.14159});
    ASSERT_TRUE(controller.release({2 + 3.14159, 2}));
    const auto circle = model->circles().back();
    EXPECT_EQ(circle->center, existing);
    EXPECT_EQ(circle->radius, 3.14);
    EXPECT_EQ(model->points().size(), points);
    EXPECT_EQ(commands().back(), nameOf(circle) + " = cad.circle2d(" + nameOf(existing) + ", 3.14)");
    EXPECT_FALSE(model->isComputing()) << "no solve follows";

    controller.press({20, 20});
    EXPECT_EQ(model->points().size(), points + 1) << "a centre of its own";
    ASSERT_TRUE(controller.release({21, 20}));
    EXPECT_TRUE(model->circles().back()->center->point3D.lock());
}

TEST_F(CircleToolTest, ARadiusRoundingToNothingAndACancelledCircleLeaveNoTrace) {
    const auto before = footprint();
    CircleToolController controller(CircleToolController::Mode::centerRadius, editor, hitTesting, circles);
    controller.press({3, 3});
    EXPECT_FALSE(controller.release({3.004, 3}));
    EXPECT_EQ(footprint(), before);
    controller.press({3, 3});
    controller.move({8, 3});
    controller.cancel();
    EXPECT_EQ(footprint(), before);
}

// A radius that cannot be written: the circle goes, an existing centre stays
// and a centre of the gesture's own goes with it.
TEST_F(CircleToolTest, ARefusedCircleKeepsOnlyACentreTheSketchHad) {
    const auto existing = point(4, 4);
    for (const Point2& centre : {Point2(4, 4), Point2(9, 9)}) {
        const auto before = footprint();
        CircleToolController controller(CircleToolController::Mode::centerRadius, editor, hitTesting, circles);
        controller.press(centre);
        EXPECT_FALSE(controller.release({kInfinity, 0}));
        EXPECT_EQ(footprint(), before) << centre.x();
        ASSERT_TRUE(model->commandLogger()->lastError());
    }
    EXPECT_TRUE(hitTesting.isPlanePoint(existing));
}

// The centre is moved onto a point listed before it at the same place: the
// 3D circle is built again on that point and the old centre leaves nothing.
TEST_F(CircleToolTest, ACircleSnappedOntoAnotherCentreHasItsSphereOnIt) {
    const auto circle = circles.startCircle({5, 5}, 100);
    const auto madeCentre = circle->center;
    const auto madeTwin = madeCentre->point3D.lock();
    model->removePointFromStorage(madeCentre);
    const auto named = point(5, 5);
    model->addPointToStorage(madeCentre);
    circles.updateCircle(circle, {7, 5});
    ASSERT_TRUE(circles.finalizeCircle(circle, 100));
    EXPECT_EQ(circle->center, named);
    ASSERT_TRUE(circle->circle3D);
    EXPECT_EQ(circle->circle3D->sphere->center, named->point3D.lock());
    EXPECT_FALSE(design->containsElement(*madeTwin)) << "the old centre's 3D point is gone";
    EXPECT_FALSE(hitTesting.isPlanePoint(madeCentre));
}

TEST_F(CircleToolTest, ADiameterFromATemporaryToAnExistingPointTiesOnlyTheExistingEnd) {
    const auto end = point(10, 0);
    const auto points = model->points().size();
    const auto written = commands().size();
    ASSERT_TRUE(clicks(CircleToolController::Mode::diameter, {{0, 0}, {10.05, 0.05}}));
    const auto circle = model->circles().back();
    EXPECT_EQ(circle->center->p, Point2(5, 0));
    EXPECT_EQ(circle->radius, 5);
    EXPECT_EQ(model->points().size(), points + 1) << "the centre, no point at the first end";
    const auto lines = linesSince(written);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "cad.pointoncircle(point=" + nameOf(end) + ", circle=" + nameOf(circle) + ")");
    EXPECT_EQ(count<PointOnCircleConstraint>(), 1u);
    EXPECT_TRUE(model->isComputing()) << "a background solve follows";
}

TEST_F(CircleToolTest, DegenerateAndRefusedCirclesChangeNothing) {
    struct Case {
        const char* what;
        CircleToolController::Mode mode;
        std::initializer_list<Point2> clicks;
    };
    const Case cases[] = {
        {"diameter ends 0.004 apart", CircleToolController::Mode::diameter, {{1, 1}, {1.004, 1}}},
        {"three collinear points", CircleToolController::Mode::threePoint, {{0, 0}, {1, 1}, {2, 2}}},
        {"a diameter end at infinity", CircleToolController::Mode::diameter, {{1, 1}, {kInfinity, 1}}},
    };
    for (const auto& c : cases) {
        const auto before = footprint();
        EXPECT_FALSE(clicks(c.mode, c.clicks)) << c.what;
        EXPECT_EQ(footprint(), before) << c.what;
    }
}

TEST_F(CircleToolTest, AThreePointCircleIsRoundedAndTiesTheExistingPicks) {
    const auto a = point(0, 0);
    const auto written = commands().size();
    ASSERT_TRUE(clicks(CircleToolController::Mode::threePoint, {{0.01, 0.01}, {2, 0}, {0, 2}}));
    const auto circle = model->circles().back();
    EXPECT_EQ(circle->center->p, Point2(1, 1));
    EXPECT_EQ(circle->radius, 1.41);
    const auto lines = linesSince(written);
    EXPECT_EQ(lines.back(), "cad.pointoncircle(point=" + nameOf(a) + ", circle=" + nameOf(circle) + ")");
    EXPECT_EQ(count<PointOnCircleConstraint>(), 1u) << "temporary picks give positions only";
}

TEST_F(CircleToolTest, TheFociEllipseReusesNearbyPointsAndDoesNotSolve) {
    const auto f1 = point(-3, 0);
    const auto points = model->points().size();
    ASSERT_TRUE(clicks(EllipseToolController::Mode::foci, {{-3.05, 0}, {3, 0}, {0, 2}}));
    const auto ellipse = model->ellipses().back();
    EXPECT_EQ(ellipse->focus1, f1);
    EXPECT_EQ(ellipse->focus2->p, Point2(3, 0));
    EXPECT_EQ(model->points().size(), points + 2);
    EXPECT_EQ(
        commands().back(), "cad.pointonellipse(point=" + nameOf(ellipse->point) + ", ellipse=" + nameOf(ellipse) + ")");
    EXPECT_FALSE(model->isComputing());

    const auto before = footprint();
    EXPECT_FALSE(clicks(EllipseToolController::Mode::foci, {{10, 0}, {kInfinity, 0}, {12, 2}}));
    EXPECT_EQ(footprint(), before) << "a refused ellipse";
}

TEST_F(CircleToolTest, TheThreePointEllipseTiesItsExistingPicksAndSolves) {
    const auto a = point(-2, 0);
    const auto points = model->points().size();
    ASSERT_TRUE(clicks(EllipseToolController::Mode::threePoint, {{-2, 0}, {2, 0}, {0, 1}, {0, 1}}));
    const auto ellipse = model->ellipses().back();
    EXPECT_NEAR(ellipse->focus1->p.x(), 2.36, 1e-12);
    EXPECT_NEAR(ellipse->focus2->p.x(), -2.36, 1e-12);
    EXPECT_EQ(model->points().size(), points + 3) << "the new foci and point, no temporary pick";
    EXPECT_EQ(count<PointOnEllipseConstraint>(), 2u) << "the point on the ellipse and the existing pick";
    EXPECT_EQ(commands().back(), "cad.pointonellipse(point=" + nameOf(a) + ", ellipse=" + nameOf(ellipse) + ")");
    EXPECT_TRUE(model->isComputing());
}

}  // namespace circle_tools
