/*
 * Checks picking and trimming sketch elements with a dragged rectangle. Dragging rightwards takes
 * what lies wholly inside, dragging leftwards also what the rectangle's edge cuts, and trimming
 * takes one point on each crossed element. The geometric helpers are tested directly on small
 * shapes with known answers, while the fixture's editor and model serve the tests that go through
 * storage and selection. Curves are judged by sampled points and the chords between them, so
 * several cases pin down sample counts and positions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "Design/Design.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Sketch/SketchModel.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "SketchView/SketchRectangleSelection.hpp"

using namespace brenmoor;
namespace RS = brenmoor::SketchRectangleSelection;

namespace {

std::shared_ptr<Line2D> rsLine(double x0, double y0, double x1, double y1) {
    return Line2D::create(Point2D::create(x0, y0), Point2D::create(x1, y1));
}

// Builds an arc of radius 10 round the origin that starts at (10, 0). The angle always places the
// end point counter-clockwise from the start; the flag only sets the way round, so 330 with
// clockwise set covers just 30°.
std::shared_ptr<Arc2D> rsArc(double sweepDegrees, bool clockwise = false) {
    const double end = sweepDegrees * std::numbers::pi / 180;
    return Arc2D::create(Point2D::create(0, 0), Point2D::create(10, 0),
                         Point2D::create(10 * std::cos(end), 10 * std::sin(end)), clockwise);
}

// An editor whose canvas points are plane units (no view size, scale 1).
class SketchRectangleSelectionTest : public ::testing::Test {
protected:
    std::shared_ptr<Design> design = Design::create();
    std::shared_ptr<SketchModel> model =
        SketchModel::create(design, nullptr, BodyMeshGenerationCoordinator::create("rectangle test", 1));
    SketchEditorState editor{model};

    bool selected(const std::shared_ptr<Element2D>& element) const {
        return editor.selectedElements().contains(*element);
    }
};

TEST_F(SketchRectangleSelectionTest, RightwardsSelectsWhatLiesInsideLeftwardsAlsoWhatTouches) {
    const auto inside = rsLine(10, 10, 20, 20);
    // Both ends lie outside, so testing end points alone would miss it; the segment has to be
    // intersected with the rectangle's edges.
    const auto crossing = rsLine(-10, 15, 60, 15);
    const auto oneEndIn = rsLine(30, 30, 80, 80);
    const auto outside = rsLine(70, 0, 80, 0);
    for (const auto& line : {inside, crossing, oneEndIn, outside}) model->sketchStore().addLineToStorage(line);
    const auto smallCircle = Circle2D::create(Point2D::create(25, 25), 5);
    const auto partCircle = Circle2D::create(Point2D::create(50, 25), 5);
    // Its outline runs far outside the rectangle. Only the outline counts, so lying within the
    // disc does not select it.
    const auto bigCircle = Circle2D::create(Point2D::create(25, 25), 500);
    for (const auto& circle : {smallCircle, partCircle, bigCircle}) model->sketchStore().addCircleToStorage(circle);
    const auto point = Point2D::create(5, 5);
    model->sketchStore().addPointToStorage(point);

    struct Case {
        const char* what;
        std::shared_ptr<Element2D> element;
        bool window;
        bool crossing;
    };
    const std::vector<Case> cases{
        {"line inside", inside, true, true},
        {"line crossing", crossing, false, true},
        {"line with one end inside", oneEndIn, false, true},
        {"line outside", outside, false, false},
        {"circle inside", smallCircle, true, true},
        {"circle over the edge", partCircle, false, true},
        {"circle round the whole rectangle", bigCircle, false, false},
        {"point inside", point, true, true},
    };
    // Rectangle (0, 0)–(50, 40) in both directions.
    editor.clearSelection();
    // x grows from 0 to 50, which makes this the rightwards drag.
    RS::performRectangularSelection(editor, {0, 0}, {50, 40});
    for (const auto& c : cases) EXPECT_EQ(selected(c.element), c.window) << "window: " << c.what;
    // Selection toggles, so repeating the drag empties it again. The leftwards drag below relies
    // on starting from that empty selection.
    RS::performRectangularSelection(editor, {0, 0}, {50, 40});
    EXPECT_TRUE(editor.selectedElements().empty()) << "the same rectangle toggles back";
    RS::performRectangularSelection(editor, {50, 40}, {0, 0});
    for (const auto& c : cases) EXPECT_EQ(selected(c.element), c.crossing) << "crossing: " << c.what;
}

TEST_F(SketchRectangleSelectionTest, MinimumEdgesBelongToTheRectangleAndMaximumEdgesDoNot) {
    const Rect2 rect{0, 0, 10, 10};
    struct Case {
        Point2 at;
        bool inside;
    };
    // Each edge is probed at its middle: x = 0 and y = 0 are in, x = 10 and y = 10 are out.
    // Rectangles laid side by side therefore never both claim a point on their common edge.
    for (const Case& c : std::vector<Case>{{{0, 5}, true}, {{5, 0}, true}, {{10, 5}, false}, {{5, 10}, false}}) {
        const auto point = Point2D::create(c.at);
        model->sketchStore().addPointToStorage(point);
        const auto found = RS::coveredElements(*model, rect, false);
        // The search compares pointers, so points added in earlier rounds cannot be mistaken for
        // this one.
        EXPECT_EQ(std::find(found.begin(), found.end(), point) != found.end(), c.inside) << c.at.transpose();
    }
    // Touching segments meet.
    EXPECT_TRUE(RS::lineSegmentsIntersect({0, 0}, {10, 0}, {10, 0}, {10, 10}));
    // Parallel segments have no single crossing point, so this needs a comparison of their
    // extents: 5 lies within 0 to 10, while 11 in the next case does not.
    EXPECT_TRUE(RS::lineSegmentsIntersect({0, 0}, {10, 0}, {5, 0}, {15, 0})) << "collinear overlap";
    EXPECT_FALSE(RS::lineSegmentsIntersect({0, 0}, {10, 0}, {11, 0}, {15, 0}));
}

TEST(SketchRectangleSamplingTest, ArcsAreSampledByTheirSweep) {
    struct Case {
        double sweep;
        bool clockwise;
        std::size_t samples;
    };
    // There is one sample more than there are steps. At 64 steps a turn, 100° gives 17.8, cut to
    // 17, hence 18 samples; 30° would give only 5, so a minimum of 16 steps applies. A sweep of 0,
    // where start and end coincide, gets the 64 steps of a whole turn.
    const std::vector<Case> cases{{30, false, 17}, {100, false, 18}, {0, false, 65}, {360 - 30, true, 17}};
    for (const auto& c : cases) {
        const auto arc = rsArc(c.sweep, c.clockwise);
        const auto samples = RS::arcSamples(*arc);
        ASSERT_EQ(samples.size(), c.samples) << c.sweep;
        EXPECT_NEAR((samples.front() - arc->startPoint->p).norm(), 0, 1e-9);
        EXPECT_NEAR((samples.back() - arc->endPoint->p).norm(), 0, 1e-9);
        for (const auto& p : samples) EXPECT_NEAR(p.norm(), 10, 1e-9);
    }
    // A clockwise arc from 0° to 330° runs through −15°, not through 180°.
    const auto clockwise = RS::arcSamples(*rsArc(330, true));
    // Sample 8 of 17 is the middle one: y is about -2.6 at −15°, but would be +2.6 at 165° if the
    // arc ran the other way.
    EXPECT_LT(clockwise[8].y(), 0);
}

TEST_F(SketchRectangleSelectionTest, CurvesAreCaughtThroughTheirSamples) {
    // A spline whose control points lie outside but whose curve bulges in.
    const auto spline =
        Spline2D::create({Point2D::create(-20, 0), Point2D::create(0, 30), Point2D::create(20, 0)}, false);
    const Point2 onCurve = spline->point(0.25);
    const Rect2 aroundSample{onCurve.x() - 1, onCurve.y() - 1, 2, 2};
    // A sliver across the curve that holds no sample: only the chords meet it.
    const Rect2 sliver{-30, 15, 60, 0.001};
    // Both rectangles must report a hit without containment, one through a point on the curve and
    // the other through a chord.
    for (const Rect2& rect : {aroundSample, sliver}) {
        EXPECT_FALSE(RS::splineCompletelyInRect(*spline, rect));
        EXPECT_TRUE(RS::splineIntersectsRect(*spline, rect));
    }
    // This band starts at y = 40, above the highest given point at 30.
    EXPECT_FALSE(RS::splineIntersectsRect(*spline, {-30, 40, 60, 5}));

    // An ellipse whose point coincides with both foci has no outline.
    const auto degenerate = Ellipse2D::create(Point2D::create(1, 1), Point2D::create(1, 1), Point2D::create(1, 1));
    EXPECT_TRUE(RS::sampleEllipseBoundary(*degenerate, 96).empty());
    EXPECT_FALSE(RS::ellipseIntersectsRect(*degenerate, {0, 0, 10, 10}));
    // The common point (1, 1) is inside this rectangle, yet the answer is no: an empty sample list
    // must not pass as "every sample is inside".
    EXPECT_FALSE(RS::ellipseCompletelyInRect(*degenerate, {0, 0, 10, 10}));

    // The distances from (0, 4) to the foci are 5 + 5, so the half axes are 5 along x and, with
    // the foci 3 from the centre, 4 along y.
    const auto ellipse = Ellipse2D::create(Point2D::create(-3, 0), Point2D::create(3, 0), Point2D::create(0, 4));
    const auto samples = RS::sampleEllipseBoundary(*ellipse, 96);
    ASSERT_EQ(samples.size(), 96u);
    EXPECT_NEAR((samples[0] - Point2(5, 0)).norm(), 0, 1e-9) << "first at the major end towards focus 2";
    // 24 of 96 samples is a quarter turn, which ends at the minor axis.
    EXPECT_NEAR((samples[24] - Point2(0, 4)).norm(), 0, 1e-9);
    EXPECT_TRUE(RS::ellipseCompletelyInRect(*ellipse, {-6, -5, 12, 10}));
    // The major end (5, 0) sits on the excluded maximum edge, but the outline also passes x = 4.84
    // at y = ±1, within the rectangle.
    EXPECT_TRUE(RS::ellipseIntersectsRect(*ellipse, {4, -1, 1, 2})) << "a rectangle over the outline";
    EXPECT_FALSE(RS::ellipseIntersectsRect(*ellipse, {-1, -1, 2, 2})) << "a rectangle inside the outline";
}

TEST(SketchRectangleSamplingTest, NearestPointsOnSegmentsCirclesAndArcs) {
    EXPECT_EQ(RS::closestPointOnLineSegment({5, 5}, {0, 0}, {10, 0}), Point2(5, 0));
    // The foot of the perpendicular would be (-5, 0), so it is held to the segment's start.
    EXPECT_EQ(RS::closestPointOnLineSegment({-5, 5}, {0, 0}, {10, 0}), Point2(0, 0));
    // A segment of zero length has no direction to project on; its one point is the answer.
    EXPECT_EQ(RS::closestPointOnLineSegment({3, 3}, {1, 1}, {1, 1}), Point2(1, 1));
    // The centre is equally far from the whole circle, so the point at angle 0 is chosen.
    EXPECT_EQ(RS::closestPointOnCircle({0, 0}, {0, 0}, 2), Point2(2, 0)) << "at the centre";
    EXPECT_NEAR((RS::closestPointOnCircle({0, 5}, {0, 0}, 2) - Point2(0, 2)).norm(), 0, 1e-12);
    const auto quarter = rsArc(90);
    // (20, 20) lies at 45°, within the quarter, so the answer is 10 along that direction: √50 for
    // each coordinate.
    EXPECT_NEAR((RS::closestPointOnArc({20, 20}, *quarter) - Point2(std::sqrt(50), std::sqrt(50))).norm(), 0, 1e-9);
    // The direction falls outside the sweep, so the nearer end wins: about 22.8 to (10, 0) against
    // 30 to (0, 10).
    EXPECT_NEAR((RS::closestPointOnArc({-1, -20}, *quarter) - Point2(10, 0)).norm(), 0, 1e-9) << "past the start";
    EXPECT_NEAR((RS::closestPointOnArc({-20, 1}, *quarter) - Point2(0, 10)).norm(), 0, 1e-9) << "past the end";
}

TEST_F(SketchRectangleSelectionTest, TrimCutsCrossedLinesCirclesAndArcsNearestTheCentreRounded) {
    const auto lower = rsLine(-20, 1.234, 40, 1.234);
    const auto upper = rsLine(-20, 7.777, 40, 7.777);
    // Crosses the rectangle just as the two lines above do, so only its construction flag keeps it
    // from being trimmed.
    const auto construction = rsLine(-20, 5, 40, 5);
    construction->isConstruction = true;
    const auto away = rsLine(-20, 50, 40, 50);
    for (const auto& line : {lower, upper, construction, away}) model->sketchStore().addLineToStorage(line);
    const auto circle = Circle2D::create(Point2D::create(3, 4), 3.33333);
    const auto enclosing = Circle2D::create(Point2D::create(3, 4), 100);
    model->sketchStore().addCircleToStorage(circle);
    model->sketchStore().addCircleToStorage(enclosing);

    // Dragged from the far corner back to the origin, the rectangle still comes out with its
    // minimum corner first and a positive size.
    const Rect2 rect = RS::sketchRect(editor.transform(), {6, 9}, {0, 0});
    EXPECT_EQ(rect, (Rect2{0, 0, 6, 9}));
    const auto candidates = RS::trimCandidates(*model, rect);
    // Lines come before circles, each in the order they were stored, and the checks below index by
    // that order.
    ASSERT_EQ(candidates.size(), 3u);
    EXPECT_EQ(candidates[0].element, lower);
    // The rectangle's centre (3, 4.5) dropped onto the line gives (3, 1.234), rounded to two
    // decimals.
    EXPECT_EQ(candidates[0].nearPoint, Point2(3, 1.23));
    EXPECT_EQ(candidates[1].element, upper);
    EXPECT_EQ(candidates[1].nearPoint, Point2(3, 7.78));
    EXPECT_EQ(candidates[2].element, circle);
    // From the circle's centre (3, 4) the way to (3, 4.5) is straight up: 4 + 3.33333 = 7.33333,
    // rounded to 7.33.
    EXPECT_EQ(candidates[2].nearPoint, Point2(3, 7.33)) << "towards the centre (3, 4.5), rounded";

    EXPECT_TRUE(RS::trimCandidates(*model, {100, 100, 5, 5}).empty());

    RS::performTrimInRectangle(editor, {0, 0}, {6, 9});
    const auto& lines = model->lines();
    EXPECT_TRUE(std::find(lines.begin(), lines.end(), construction) != lines.end());
    EXPECT_TRUE(std::find(lines.begin(), lines.end(), away) != lines.end());
    // The search is by pointer, so it shows that this line object has left the model, whatever
    // pieces may stand in its place.
    EXPECT_TRUE(std::find(lines.begin(), lines.end(), lower) == lines.end()) << "trimmed away";
    EXPECT_TRUE(std::find(lines.begin(), lines.end(), upper) == lines.end()) << "trimmed away";
    const auto& circles = model->circles();
    EXPECT_TRUE(std::find(circles.begin(), circles.end(), enclosing) != circles.end());
}

}  // namespace
