/*
 * Checks the shapes that SketchDimensionGraphics draws for linear, angular and radius dimensions,
 * as plain geometry without a model or editor. A drawn dimension is one path of lines followed by
 * its arrowheads, two for linear and angular ones and one for a radius, and the tests rely on that
 * order when they index the commands. The label's position shapes the result: it sets how far a
 * dimension line lies from the measured one, which angle an arc spans and with what radius, and
 * where a leader starts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "SketchView/SketchDimensionGraphics.hpp"

using namespace brenmoor;
namespace DimensionGraphics = SketchDimensionGraphics;

namespace {

// The corners of a path's straight pieces, in order.
std::vector<Point2> dimensionPathCorners(const SketchCanvasPath& path) {
    std::vector<Point2> corners;
    for (const auto& element : path.elements()) {
        if (auto* move = std::get_if<Path2D::MoveTo>(&element)) corners.push_back(move->point);
        if (auto* line = std::get_if<Path2D::LineTo>(&element)) corners.push_back(line->point);
    }
    return corners;
}

// Where an arrowhead points: from the middle of its base to its tip.
Point2 arrowheadDirection(const SketchCanvasDrawCommand& arrow) {
    const auto corners = dimensionPathCorners(arrow.path);
    // Relies on the arrow's path starting at its tip, followed by the two corners of its base.
    return (corners[0] - (corners[1] + corners[2]) / 2).normalized();
}

void expectGraphicPoint(const Point2& actual, const Point2& expected, const std::string& what) {
    // Compares by distance, so one check covers both coordinates, and prints the actual point on
    // failure.
    EXPECT_NEAR((actual - expected).norm(), 0, 1e-9) << what << ": (" << actual.x() << ", " << actual.y() << ")";
}

TEST(SketchDimensionGraphicsTest, ExtensionLinesBeginPastFivePointsFromTheMeasuredLine) {
    struct Case {
        double labelY;
        std::size_t segments;
    };
    // Exactly 5 points away still gives no extension lines; only more than 5 does, on either side.
    // The three pieces are then two extensions and the dimension line itself.
    for (const Case& c : std::vector<Case>{{5, 1}, {5.01, 3}, {0, 1}, {-5.01, 3}}) {
        SketchCanvasDrawList list;
        DimensionGraphics::drawLinear(list, {0, 0}, {100, 0}, {50, c.labelY}, SketchCanvasColor::teal);
        // One stroke holding all the lines, then two arrowheads.
        ASSERT_EQ(list.size(), 3u);
        const auto& stroke = list.commands()[0];
        EXPECT_TRUE(stroke.isStroke());
        EXPECT_EQ(stroke.layer, SketchCanvasLayer::dimensions);
        EXPECT_EQ(stroke.stroke.width, 1);
        EXPECT_EQ(stroke.path.count<Path2D::MoveTo>(), c.segments) << c.labelY;
        const auto corners = dimensionPathCorners(stroke.path);
        // The dimension line is the last piece of the path, so counting from the end finds it with
        // or without extensions before it.
        const auto& dimensionLine = corners.end() - 2;
        expectGraphicPoint(dimensionLine[0], {0, c.labelY}, "dimension line start");
        expectGraphicPoint(dimensionLine[1], {100, c.labelY}, "dimension line end");
        if (c.segments == 3) {
            const double side = c.labelY > 0 ? 1 : -1;
            expectGraphicPoint(corners[0], {0, 4 * side}, "gap at the measured point");
            // For a label at 5.01 the extension runs from y 4 to y 10.01: it leaves a gap of 4 at
            // the measured point and goes 5 past the dimension line. For −5.01 both are mirrored
            // by side.
            expectGraphicPoint(corners[1], {0, c.labelY + 5 * side}, "overshoot");
            expectGraphicPoint(corners[2], {100, 4 * side}, "second extension");
        }
    }
}

TEST(SketchDimensionGraphicsTest, ArrowheadsSitOutsideUpToTwentySevenPoints) {
    struct Case {
        double length;
        Point2 firstDirection;
    };
    // At 27 the arrowheads sit outside and point towards each other; from just above 27 they sit
    // inside and point apart. The first arrow is therefore directed to +x only in the first case.
    for (const Case& c : std::vector<Case>{{27, {1, 0}}, {27.01, {-1, 0}}, {100, {-1, 0}}}) {
        SketchCanvasDrawList list;
        DimensionGraphics::drawLinear(list, {0, 0}, {c.length, 0}, {c.length / 2, 20}, SketchCanvasColor::orange);
        ASSERT_EQ(list.size(), 3u);
        EXPECT_TRUE(list.commands()[1].isFill());
        EXPECT_EQ(list.commands()[1].color, SketchCanvasColor::orange);
        // The tips stay on the ends of the dimension line in either arrangement; only the arrow
        // bodies change sides.
        expectGraphicPoint(dimensionPathCorners(list.commands()[1].path)[0], {0, 20}, "first tip");
        expectGraphicPoint(dimensionPathCorners(list.commands()[2].path)[0], {c.length, 20}, "second tip");
        expectGraphicPoint(arrowheadDirection(list.commands()[1]), c.firstDirection, "first arrow");
        expectGraphicPoint(arrowheadDirection(list.commands()[2]), -c.firstDirection, "second arrow");
        const auto corners = dimensionPathCorners(list.commands()[1].path);
        // The distance between the two base corners is the full width of the arrowhead, 6.4
        // points.
        EXPECT_NEAR((corners[1] - corners[2]).norm(), 6.4, 1e-9);
    }
}

TEST(SketchDimensionGraphicsTest, ALabelBeyondAnEndStretchesTheDimensionLineAndNothingIsDrawnForAPoint) {
    SketchCanvasDrawList list;
    DimensionGraphics::drawLinear(list, {0, 0}, {40, 0}, {70, 20}, SketchCanvasColor::teal);
    // Goes into the same list, so its commands are 3 to 5 and its lines are found at index 3.
    DimensionGraphics::drawLinear(list, {0, 0}, {40, 0}, {-10, 20}, SketchCanvasColor::teal);
    auto dimensionLine = [&](std::size_t index) {
        auto corners = dimensionPathCorners(list.commands()[index].path);
        return std::pair{corners[corners.size() - 2], corners.back()};
    };
    expectGraphicPoint(dimensionLine(0).first, {0, 20}, "from a'");
    expectGraphicPoint(dimensionLine(0).second, {70, 20}, "to the label's foot");
    expectGraphicPoint(dimensionLine(3).first, {-10, 20}, "from the label's foot");
    expectGraphicPoint(dimensionLine(3).second, {40, 20}, "to b'");
    SketchCanvasDrawList none;
    // Two points 1e-7 apart give no direction to draw along, and a radius of 1e-6 counts as
    // nothing too, so both calls leave the list empty.
    DimensionGraphics::drawLinear(none, {5, 5}, {5, 5 + 1e-7}, {0, 0}, SketchCanvasColor::teal);
    DimensionGraphics::drawRadius(none, {0, 0}, 1e-6, {10, 0}, SketchCanvasColor::teal);
    EXPECT_TRUE(none.isEmpty());
}

TEST(SketchDimensionGraphicsTest, AngularArcsTakeOneSegmentPerFourPointsBetweenSixteenAndSixtyFour) {
    struct Case {
        double radius;
        std::size_t segments;
    };
    // The count follows the radius and not the length of the arc: 60 / 4 = 15 is raised to 16, 100
    // / 4 = 25 is kept, and 400 / 4 = 100 is capped at 64.
    for (const Case& c : std::vector<Case>{{60, 16}, {100, 25}, {400, 64}}) {
        SketchCanvasDrawList list;
        // The vector (0.6, 0.8) has length 1, so the label lies exactly one radius from the vertex
        // and between the two directions.
        DimensionGraphics::drawAngular(
            list, {0, 0}, {1, 0}, {0, 1}, Point2(0.6, 0.8) * c.radius, SketchCanvasColor::teal);
        ASSERT_EQ(list.size(), 3u);
        EXPECT_EQ(list.commands()[0].path.count<Path2D::LineTo>(), c.segments) << c.radius;
        const auto corners = dimensionPathCorners(list.commands()[0].path);
        expectGraphicPoint(corners.front(), {c.radius, 0}, "start on the first line");
        expectGraphicPoint(corners.back(), {0, c.radius}, "end on the second line");
        // Each arrow points out of the arc along its tangent: at (r, 0) the arc leaves upwards in
        // y, so the arrow is directed to −y.
        expectGraphicPoint(arrowheadDirection(list.commands()[1]), {0, -1}, "start arrow");
        expectGraphicPoint(arrowheadDirection(list.commands()[2]), {-1, 0}, "end arrow");
    }
}

TEST(SketchDimensionGraphicsTest, TheArcChoosesTheAngleThatHoldsTheLabel) {
    struct Case {
        // The first direction is (1, 0) throughout. Both directions stand for whole lines, so the
        // arc may end on the back of either one.
        Point2 directionB;
        Point2 label;
        Point2 start;
        Point2 end;
    };
    // The radius is the label's distance from the vertex: (−20, 20) is 20·√2 away, which gives the
    // start and end coordinates of the first case.
    const std::vector<Case> cases{
        // Between the second line and the first one's back: the quarter from +y to −x.
        {{0, 1}, {-20, 20}, {0, 20 * std::numbers::sqrt2}, {-20 * std::numbers::sqrt2, 0}},
        // Equal directions: the half-turn on the label's side.
        {{1, 0}, {0, -30}, {-30, 0}, {30, 0}},
    };
    for (const auto& c : cases) {
        SketchCanvasDrawList list;
        DimensionGraphics::drawAngular(list, {0, 0}, {1, 0}, c.directionB, c.label, SketchCanvasColor::teal);
        ASSERT_EQ(list.size(), 3u);
        const auto corners = dimensionPathCorners(list.commands()[0].path);
        expectGraphicPoint(corners.front(), c.start, "arc start");
        expectGraphicPoint(corners.back(), c.end, "arc end");
    }
    // A label on the vertex: radius 14 at angle 0, inside the first quadrant's span.
    SketchCanvasDrawList onVertex;
    DimensionGraphics::drawAngular(onVertex, {5, 5}, {1, 0}, {0, 1}, {5, 5}, SketchCanvasColor::teal);
    ASSERT_EQ(onVertex.size(), 3u);
    // The vertex is at x 5, so a radius of 14 puts the start at 5 + 14 = 19.
    expectGraphicPoint(dimensionPathCorners(onVertex.commands()[0].path).front(), {19, 5}, "radius 14");
}

TEST(SketchDimensionGraphicsTest, RadiusLeadersRunToTheRimFromOutsideOrFromTheCentre) {
    struct Case {
        Point2 label;
        Point2 leaderStart;
        Point2 rim;
        Point2 arrow;
    };
    // A label exactly on the rim is handled like one outside. Its leader has no length, so the
    // arrow's direction has to come from the label's direction and not from the leader.
    const std::vector<Case> cases{
        {{0, 50}, {0, 50}, {0, 20}, {0, -1}},  // outside: arrow into the circle
        {{0, 10}, {0, 0}, {0, 20}, {0, 1}},    // inside: from the centre, arrow outwards
        {{0, 0}, {0, 0}, {20, 0}, {1, 0}},     // on the centre: along +x
        {{20, 0}, {20, 0}, {20, 0}, {-1, 0}},  // on the rim: no length, pointing in
    };
    for (const auto& c : cases) {
        SketchCanvasDrawList list;
        DimensionGraphics::drawRadius(list, {0, 0}, 20, c.label, SketchCanvasColor::teal);
        ASSERT_EQ(list.size(), 2u);
        const auto leader = dimensionPathCorners(list.commands()[0].path);
        expectGraphicPoint(leader[0], c.leaderStart, "leader start");
        expectGraphicPoint(leader[1], c.rim, "rim");
        // The tip touches the rim in each case; only the side from which the arrow arrives
        // changes.
        expectGraphicPoint(dimensionPathCorners(list.commands()[1].path)[0], c.rim, "arrow tip");
        expectGraphicPoint(arrowheadDirection(list.commands()[1]), c.arrow, "arrow");
    }
}

}  // namespace
