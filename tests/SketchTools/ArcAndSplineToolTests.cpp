/*
 * Drives the arc and spline tools with clicks and drags in screen points and checks the resulting
 * elements, points and commands. An arc takes three clicks, for centre, start and end, and the
 * driver holds the stage between them. Spline clicks collect control points until finish is called
 * or a click near the first point closes the curve. SetUp fixes the zoom before each test, since
 * the snapping distances in sketch units depend on it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Design/Constraints/PointOnCircleConstraint.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Sketch/Tools/SketchArcTool.hpp"
#include "Sketch/Tools/SketchSplineTool.hpp"
#include "SketchToolDriver.hpp"
#include "SketchToolsFixture.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "SketchView/Tools/SplineToolController.hpp"

using namespace brenmoor;

namespace arc_and_spline_tools {

class ArcAndSplineToolTest : public SketchToolsTest {
protected:
    SketchEditorState editor{model};
    SketchArcTool arcs{model, hitTesting};
    SketchSplineTool splines{model};
    // The controller and the driver are built from members declared above them, so this order has
    // to stay.
    SplineToolController splineController{editor, splines};
    SketchToolDriver tools{editor, hitTesting};

    // Points snap within 0.12 sketch units, spline points within 0.15.
    void SetUp() override { editor.zoom(100); }

    // Screen points at 100 per unit.
    static Point2 screen(const Point2& p) { return p * 100; }
    // True when an arc was made.
    bool click(const Point2& at) {
        // Success is read from a growing arc count, so the clicks for centre and start return
        // false.
        const auto made = model->arcs().size();
        tools.arc({screen(at)});
        return model->arcs().size() > made;
    }
    std::string nameOf(const std::shared_ptr<Element2D>& element) {
        // An element without a variable name gives a question mark, which makes a command
        // comparison fail with readable text.
        return model->commandLogger()->existingVariableName(element).value_or("?");
    }
};

TEST_F(ArcAndSplineToolTest, TheEndGoesOntoTheCircleAndBothEndsAreTiedToIt) {
    const auto written = commands().size();
    click({0, 0});
    click({10, 0});
    // The third click only gives a direction. The radius of 10 comes from the start point, so a
    // click at (0, 3) puts the end at (0, 10).
    ASSERT_TRUE(click({0, 3}));
    const auto arc = model->arcs().back();
    EXPECT_EQ(arc->endPoint->p, Point2(0, 10)) << "x rounded from about 6e-16 to exactly 0";
    EXPECT_FALSE(arc->clockwise);
    const auto lines = linesSince(written);
    ASSERT_GE(lines.size(), 3u);
    // The arc has to be written before the two constraints, which refer to it by name, so its
    // command is third from the end.
    EXPECT_EQ(lines[lines.size() - 3], nameOf(arc) + " = cad.arc2d(" + nameOf(arc->center) + ", " +
                                           nameOf(arc->startPoint) + ", " + nameOf(arc->endPoint) +
                                           ", clockwise=False)");
    // The two constraints may come in either order, so each is searched for in the last two
    // commands.
    for (const auto& end : {arc->startPoint, arc->endPoint})
        EXPECT_NE(std::find(lines.end() - 2, lines.end(),
                            "cad.pointoncircle(point=" + nameOf(end) + ", circle=" + nameOf(arc) + ")"),
                  lines.end());
    EXPECT_FALSE(model->isComputing()) << "no solve follows";
}

TEST_F(ArcAndSplineToolTest, TheSweptAngleDecidesTheDirection) {
    struct Case {
        const char* what;
        std::vector<Point2> sweep;
        Point2 end;
        bool clockwise;
    };
    // Positions are relative to the centre, with the start at angle 0. In the third case seven
    // quarter steps add up to 630 degrees and the final click adds nothing, so the sum is positive
    // although the end alone would mean a clockwise quarter. In the last case the raw angle jumps
    // by almost -360 degrees and has to be read as a step of about +0.23.
    const Case cases[] = {
        {"a quarter clockwise", {}, {0, -3}, true},
        {"a quarter counter-clockwise", {}, {0, 3}, false},
        {"one and a half turns counter-clockwise, then the clockwise quarter",
         {{0, 5}, {-5, 0}, {0, -5}, {5, 0}, {0, 5}, {-5, 0}, {0, -5}},
         {0, -3},
         false},
        {"from just below pi to just above minus pi is a small positive step",
         {{-5, 0.01}, {-5, -0.01}},
         {-5, -0.01},
         false},
    };
    double x = 0;
    for (const auto& c : cases) {
        // Each case lies 100 units further on, out of snapping reach of the points left by the
        // previous one.
        x += 100;
        click({x, 0});
        click({x + 10, 0});
        // A drag from the start round the centre picks nothing.
        if (!c.sweep.empty()) {
            std::vector<Point2> path{screen({x + 10, 0})};
            for (const auto& p : c.sweep) path.push_back(screen({x + p.x(), p.y()}));
            tools.arc(path);
            // Stage 2 means that centre and start are set and the end is still open: the drag has
            // added to the angle without picking.
            ASSERT_EQ(tools.arcState.stage, 2) << c.what;
        }
        ASSERT_TRUE(click({x + c.end.x(), c.end.y()})) << c.what;
        EXPECT_EQ(model->arcs().back()->clockwise, c.clockwise) << c.what;
    }
}

TEST_F(ArcAndSplineToolTest, ExistingPointsAreUsedAsTheyAreAndADragPicksNothing) {
    // The third click is projected to (0, 10), about 0.07 from this end point and so within the
    // 0.12 that snaps. The point is roughly 9.95 from the centre, not exactly 10, and must keep
    // its place.
    const auto centre = point(0, 0), end = point(0.05, 9.95);
    const auto points = model->points().size();
    tools.arc({screen({0.02, 0.02}), screen({3, 3})});
    EXPECT_EQ(tools.arcState.stage, 0) << "a drag picks nothing";
    click({0.02, 0.02});
    click({10, 0});
    ASSERT_TRUE(click({0, 3}));
    const auto arc = model->arcs().back();
    EXPECT_EQ(arc->center, centre);
    EXPECT_EQ(arc->endPoint, end) << "not moved onto the circle until a solve";
    EXPECT_EQ(model->points().size(), points + 1) << "only the start is new";
}

TEST_F(ArcAndSplineToolTest, ARefusedArcOrSplineLeavesNothing) {
    const auto before = footprint();
    const double inf = std::numeric_limits<double>::infinity();
    // The points passed in are not part of the sketch, and one lies at infinity. After the refusal
    // the usable one must not stay behind either.
    EXPECT_FALSE(arcs.finalizeArc(Point2D::create(0, 0), Point2D::create(inf, 0), {0, 3}, false, false, 100));
    EXPECT_EQ(footprint(), before);
    EXPECT_FALSE(splines.finalizeSpline({Point2D::create(0, 0), Point2D::create(inf, 1)}, false, false, 100));
    EXPECT_EQ(footprint(), before);
}

TEST_F(ArcAndSplineToolTest, SplinePointsTakeTheFirstListedPointWithinFifteenScreenPoints) {
    // Both points are in reach of the clicks at (0, 0) and (0.02, 0): first is 0.14 away, nearer
    // about 0.01 to 0.02. The order in the list decides, not the distance.
    const auto first = point(0, 0.14), nearer = point(0, 0.01);
    splineController.click({0, 0});
    // This click is close to the first control point too, but with one point picked so far it adds
    // another instead of closing the spline.
    splineController.click({0.02, 0});
    splineController.click({5, 5});
    ASSERT_TRUE(splineController.finish());
    const auto spline = model->splines().back();
    ASSERT_EQ(spline->controlPoints().size(), 3u);
    EXPECT_EQ(spline->controlPoints()[0].position, first);
    EXPECT_EQ(spline->controlPoints()[1].position, first) << "twice through the same point";
    EXPECT_FALSE(spline->isClosed());
    (void)nearer;
}

TEST_F(ArcAndSplineToolTest, AClickNearTheFirstPointClosesAConstructionSpline) {
    splineController.setConstruction(true);
    const auto points = model->points().size();
    for (const Point2& p : {Point2(0, 0), Point2(4, 0), Point2(2, 3)}) EXPECT_FALSE(splineController.click(p));
    EXPECT_EQ(model->points().size(), points) << "new control points join the sketch with the spline";
    // 0.19 is beyond the 0.15 at which spline points snap, yet it closes the curve, so closing has
    // a wider reach. The click adds no fourth control point.
    ASSERT_TRUE(splineController.click({0.19, 0}));
    const auto spline = model->splines().back();
    EXPECT_TRUE(spline->isClosed());
    EXPECT_TRUE(spline->isConstruction);
    EXPECT_EQ(model->points().size(), points + 3);
    EXPECT_NE(commands().back().find(", construction=True"), std::string::npos) << commands().back();
}

}  // namespace arc_and_spline_tools
