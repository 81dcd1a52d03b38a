/*
 * Drives the circle and ellipse tools through gestures, and in places directly, and checks
 * geometry, points, constraints and written commands. A centre-and-radius circle is one press
 * dragged outwards: it is in the sketch from the first change and is either finished on release or
 * taken out again. The other forms are built from successive picks whose state the driver holds
 * between calls. Where input is refused or cancelled, the footprint taken beforehand must be found
 * unchanged.
 */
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
#include "SketchToolDriver.hpp"
#include "SketchToolsFixture.hpp"
#include "SketchView/SketchEditorState.hpp"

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

    SketchToolDriver tools{editor, hitTesting};

    // Screen points at 100 per unit.
    static Point2 screen(const Point2& p) { return p * 100; }
    // Clicks of a circle sub-mode (1 diameter, 2 three points); true when a
    // circle was made.
    bool circleClicks(int subMode, std::initializer_list<Point2> at) {
        const auto made = model->circles().size();
        // A path of one position is a click, so each point is a separate pick and the driver's
        // state carries over from one to the next.
        for (const auto& p : at) tools.circle(subMode, {screen(p)});
        return model->circles().size() > made;
    }
    // Clicks of an ellipse sub-mode (0 foci, 1 three points), the last
    // position reached by a drag of 3 points; true when an ellipse was made.
    bool ellipseClicks(int subMode, std::initializer_list<Point2> at) {
        const auto made = model->ellipses().size();
        // Stops before the last position, which is sent as a drag below. The list must hold at
        // least one position, since the end is compared with p + 1.
        for (auto p = at.begin(); p + 1 != at.end(); ++p) tools.ellipse(subMode, {screen(*p)});
        const Point2 last = screen(*(at.end() - 1));
        // The press starts 3 screen points away, or 0.03 units at this zoom, so the small movement
        // must still count as a pick, and the release position is the one used.
        tools.ellipse(subMode, {last + Point2(0, 3), last});
        return model->ellipses().size() > made;
    }
    // The centre-and-radius gesture for one press.
    SketchToolGesture centreAndRadius() {
        // The state goes in as a getter and a setter, so the gesture and the tests work on the
        // same tools.circleState. That is how a test can reach the active circle in the middle of
        // a drag.
        return SketchCircleToolController::gesture(
            tools.context, 0, [this] { return tools.circleState; },
            [this](SketchCircleToolState state) { tools.circleState = std::move(state); }, false);
    }
    std::string nameOf(const std::shared_ptr<Element2D>& element) {
        return model->commandLogger()->existingVariableName(element).value_or("?");
    }
    template <typename Kind>
    std::size_t count() const {
        std::size_t n = 0;
        // The comparison yields true for a constraint of the wanted type, which adds 1 to the
        // count.
        for (const auto& c : design->constraints()) n += std::dynamic_pointer_cast<Kind>(c) != nullptr;
        return n;
    }
};

TEST_F(CircleToolTest, ACentreAndRadiusCircleSnapsItsRadiusAndReusesANearbyCentre) {
    const auto existing = point(2, 2);
    const auto points = model->points().size();
    const auto gesture = centreAndRadius();
    // The press is 0.05 off in both directions, about 0.07 in all and within the 0.12 that snaps.
    const Point2 press = screen({2.05, 1.95});
    // A change without movement already starts the circle.
    gesture.changed(press, press);
    ASSERT_TRUE(tools.circleState.activeCircle);
    EXPECT_EQ(model->circles().back(), tools.circleState.activeCircle) << "in the sketch while dragged";
    // The radius is measured from the reused centre (2, 2), not from the press: 5.14159 - 2 =
    // 3.14159, which is rounded to 3.14.
    gesture.changed(press, screen({2, 5.14159}));
    gesture.ended(press, screen({2, 5.14159}));
    EXPECT_FALSE(tools.circleState.activeCircle);
    const auto circle = model->circles().back();
    EXPECT_EQ(circle->center, existing);
    EXPECT_EQ(circle->radius, 3.14);
    EXPECT_EQ(model->points().size(), points);
    EXPECT_EQ(commands().back(), nameOf(circle) + " = cad.circle2d(" + nameOf(existing) + ", 3.14)");
    EXPECT_FALSE(model->isComputing()) << "no solve follows";

    const auto second = centreAndRadius();
    // No point lies near (20, 20), so this circle has to bring its own centre, which counts as one
    // more point.
    second.changed(screen({20, 20}), screen({20, 20}));
    EXPECT_EQ(model->points().size(), points + 1) << "a centre of its own";
    second.changed(screen({20, 20}), screen({21, 20}));
    second.ended(screen({20, 20}), screen({21, 20}));
    EXPECT_EQ(model->circles().back()->radius, 1);
    EXPECT_TRUE(model->circles().back()->center->point3D.lock());
}

TEST_F(CircleToolTest, ARadiusRoundingToNothingAndACancelledCircleLeaveNoTrace) {
    const auto before = footprint();
    // A radius of 0.004 becomes 0 at two decimals, so the circle begun by the press has to be
    // taken out again on release.
    tools.circle(0, {screen({3, 3}), screen({3.004, 3})});
    EXPECT_EQ(footprint(), before);
    const auto gesture = centreAndRadius();
    gesture.changed(screen({3, 3}), screen({8, 3}));
    // The gesture is never ended here; cancelling alone has to remove the circle together with the
    // centre it made.
    circles.cancelCircle(tools.circleState.activeCircle);
    EXPECT_EQ(footprint(), before);
}

// A radius that cannot be written: the circle goes, an existing centre stays
// and a centre of the gesture's own goes with it.
TEST_F(CircleToolTest, ARefusedCircleKeepsOnlyACentreTheSketchHad) {
    const auto existing = point(4, 4);
    // The first centre meets the existing point, while the second makes startCircle create one.
    // The footprint is taken before that call, so a centre left over at (9, 9) would show.
    for (const Point2& centre : {Point2(4, 4), Point2(9, 9)}) {
        const auto before = footprint();
        const auto circle = circles.startCircle(centre, 100);
        // An infinite position gives a radius that cannot be written, which is what makes
        // finalizeCircle refuse.
        circles.updateCircle(circle, {kInfinity, 0});
        EXPECT_FALSE(circles.finalizeCircle(circle, 100));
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
    // Holding the 3D point here keeps the object alive, so the design can still be asked about it
    // after letting it go.
    const auto madeTwin = madeCentre->point3D.lock();
    // Taking the centre out, adding the named point and putting the centre back leaves the named
    // point ahead of it in the list. Both lie at (5, 5), so the order settles which one the circle
    // ends up on.
    model->sketchStore().removePointFromStorage(madeCentre);
    const auto named = point(5, 5);
    model->sketchStore().addPointToStorage(madeCentre);
    circles.updateCircle(circle, {7, 5});
    ASSERT_TRUE(circles.finalizeCircle(circle, 100));
    EXPECT_EQ(circle->center, named);
    ASSERT_TRUE(circle->circle3D);
    // Changing circle->center alone would not be enough: the sphere behind the 3D circle must rest
    // on the named point's 3D point as well.
    EXPECT_EQ(circle->circle3D->sphere->center, named->point3D.lock());
    EXPECT_FALSE(design->containsElement(*madeTwin)) << "the old centre's 3D point is gone";
    EXPECT_FALSE(hitTesting.isPlanePoint(madeCentre));
}

TEST_F(CircleToolTest, ADiameterFromATemporaryToAnExistingPointTiesOnlyTheExistingEnd) {
    const auto end = point(10, 0);
    const auto points = model->points().size();
    const auto written = commands().size();
    // The second click is about 0.07 from the existing point and takes its position. The diameter
    // therefore runs from (0, 0) to (10, 0), giving centre (5, 0) and radius 5 without a trace of
    // the 0.05.
    ASSERT_TRUE(circleClicks(1, {{0, 0}, {10.05, 0.05}}));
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
        int subMode;
        std::initializer_list<Point2> clicks;
    };
    // Each case fails for its own reason: ends 0.004 apart give a radius of 0.002, which rounds to
    // 0; no circle passes through three points on one line; and an infinite end has no finite
    // centre.
    const Case cases[] = {
        {"diameter ends 0.004 apart", 1, {{1, 1}, {1.004, 1}}},
        {"three collinear points", 2, {{0, 0}, {1, 1}, {2, 2}}},
        {"a diameter end at infinity", 1, {{1, 1}, {kInfinity, 1}}},
    };
    for (const auto& c : cases) {
        const auto before = footprint();
        EXPECT_FALSE(circleClicks(c.subMode, c.clicks)) << c.what;
        EXPECT_EQ(footprint(), before) << c.what;
    }
}

TEST_F(CircleToolTest, AThreePointCircleIsRoundedAndTiesTheExistingPicks) {
    const auto a = point(0, 0);
    const auto written = commands().size();
    // The first pick snaps onto the existing point at (0, 0). The circle through (0, 0), (2, 0)
    // and (0, 2) has its centre at (1, 1) and the radius √2, about 1.414, which is rounded to
    // 1.41.
    ASSERT_TRUE(circleClicks(2, {{0.01, 0.01}, {2, 0}, {0, 2}}));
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
    // The first pick is 0.05 from the existing focus and reuses it.
    ASSERT_TRUE(ellipseClicks(0, {{-3.05, 0}, {3, 0}, {0, 2}}));
    const auto ellipse = model->ellipses().back();
    EXPECT_EQ(ellipse->focus1, f1);
    EXPECT_EQ(ellipse->focus2->p, Point2(3, 0));
    // The two new points are the second focus and the point on the ellipse.
    EXPECT_EQ(model->points().size(), points + 2);
    // The ellipse's own point is tied to it by a constraint, written last, and unlike in the
    // three-point form no solve is started.
    EXPECT_EQ(
        commands().back(), "cad.pointonellipse(point=" + nameOf(ellipse->point) + ", ellipse=" + nameOf(ellipse) + ")");
    EXPECT_FALSE(model->isComputing());

    const auto before = footprint();
    // The first focus is a usable position; when the infinite second one leads to a refusal, no
    // point may remain for the first either.
    EXPECT_FALSE(ellipseClicks(0, {{10, 0}, {kInfinity, 0}, {12, 2}}));
    EXPECT_EQ(footprint(), before) << "a refused ellipse";
}

TEST_F(CircleToolTest, TheThreePointEllipseTiesItsExistingPicksAndSolves) {
    const auto a = point(-2, 0);
    const auto points = model->points().size();
    // Four positions go in, the last one by the short drag. Of these only the first lies on an
    // existing point, so it alone is tied to the ellipse as a pick.
    ASSERT_TRUE(ellipseClicks(1, {{-2, 0}, {2, 0}, {0, 1}, {0, 1}}));
    const auto ellipse = model->ellipses().back();
    EXPECT_NEAR(ellipse->focus1->p.x(), 2.36, 1e-12);
    EXPECT_NEAR(ellipse->focus2->p.x(), -2.36, 1e-12);
    EXPECT_EQ(model->points().size(), points + 3) << "the new foci and point, no temporary pick";
    EXPECT_EQ(count<PointOnEllipseConstraint>(), 2u) << "the point on the ellipse and the existing pick";
    // The tie of the existing pick comes after the constraint for the ellipse's own point, so it
    // is the last command.
    EXPECT_EQ(commands().back(), "cad.pointonellipse(point=" + nameOf(a) + ", ellipse=" + nameOf(ellipse) + ")");
    EXPECT_TRUE(model->isComputing());
}

}  // namespace circle_tools
