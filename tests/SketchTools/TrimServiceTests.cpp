/*
 * Checks the geometry of a trim on its own: which pieces remain, in what order and direction, and
 * which cutter made each cut. A table of cases feeds one parameterised test, which builds an
 * element and its cutters, trims at the near point and compares ends and cuts with the table.
 * Separate tests cover the identity of points, the kinds that cannot be trimmed, and the angle
 * helpers. An empty list of pieces is a valid result here and differs from the missing result that
 * an unsupported kind gives.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>

#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Services/TrimService.hpp"

using namespace brenmoor;

namespace trim_service {

std::shared_ptr<Line2D> segment(Point2 a, Point2 b) { return Line2D::create(Point2D::create(a), Point2D::create(b)); }
// A segment along the ray at the angle about the origin from radius 4 to 6:
// it crosses the circle of radius 5 exactly at that angle.
std::shared_ptr<Line2D> radial(double angle) {
    const Point2 u(std::cos(angle), std::sin(angle));
    return segment(4 * u, 6 * u);
}
// The flag decides which way round the arc runs between its ends, so the same two points with the
// other flag give the other half.
std::shared_ptr<Arc2D> arcAboutOrigin(Point2 start, Point2 end, bool clockwise) {
    return Arc2D::create(Point2D::create(0, 0), Point2D::create(start), Point2D::create(end), clockwise);
}

// What a trim should leave: each piece's ends, and each cut's position with
// the index of the cutting element in the list.
struct PieceEnds {
    Point2 from, to;
};
// The index counts the case's own cutters, without the element that the test adds to the list.
struct Cut {
    Point2 at;
    std::size_t cutter;
};
struct TrimCase {
    std::string name;
    // Functions instead of finished elements: the table is a global constant, and each run builds
    // elements of its own that it cannot pass on changed.
    std::function<std::shared_ptr<Element2D>()> element;
    std::function<std::vector<std::shared_ptr<Element2D>>()> cutters;
    Point2 near;
    std::vector<PieceEnds> pieces;
    std::vector<Cut> cuts;
    // For arc pieces: their direction.
    bool clockwise = false;
};

std::pair<Point2, Point2> endsOf(const Element2D& piece) {
    if (const auto* line = dynamic_cast<const Line2D*>(&piece)) return {line->point1->p, line->point2->p};
    // The reference cast throws on any other kind, so an unexpected piece fails its test instead
    // of being read through a null pointer.
    const auto& arc = dynamic_cast<const Arc2D&>(piece);
    return {arc.startPoint->p, arc.endPoint->p};
}

// Cutters keep the order of the xs, which is what the indices in the table refer to.
std::vector<std::shared_ptr<Element2D>> horizontalThenVerticals(std::initializer_list<double> xs) {
    std::vector<std::shared_ptr<Element2D>> cutters;
    for (double x : xs) cutters.push_back(segment({x, -5}, {x, 5}));
    return cutters;
}

const auto line10 = [] { return std::static_pointer_cast<Element2D>(segment({0, 0}, {10, 0})); };
const auto circle5 = [] { return std::static_pointer_cast<Element2D>(Circle2D::create(Point2D::create(0, 0), 5)); };
const auto upperHalfCcw = [] { return std::static_pointer_cast<Element2D>(arcAboutOrigin({5, 0}, {-5, 0}, false)); };
// The same upper half as above, walked from the other end, so a cut comes at the same place but
// the pieces swap their order.
const auto upperHalfCw = [] { return std::static_pointer_cast<Element2D>(arcAboutOrigin({-5, 0}, {5, 0}, true)); };
const auto yAxis = [] { return std::vector<std::shared_ptr<Element2D>>{segment({0, -10}, {0, 10})}; };

// Where the pieces are empty, no usable cut was found and nothing of the element remains.
// Crossings too near an end do not count: in the case within a millionth, x = 5e-6 on a line of
// length 10 is the parameter 5e-7, below 1e-6.
const std::vector<TrimCase> trimCases = {
    {"LineCrossedOnceNearTheFirstHalf",
     line10,
     [] { return horizontalThenVerticals({4}); },
     {1, 0},
     {{{4, 0}, {10, 0}}},
     {{{4, 0}, 0}}},
    {"LineCrossedTwiceNearTheMiddle",
     line10,
     [] {
         // Given out of order on purpose: the cuts come back sorted along the line, so the one at
         // 3 is first and names cutter 1.
         return horizontalThenVerticals({7, 3});
     },
     {5, 1},
     {{{0, 0}, {3, 0}}, {{7, 0}, {10, 0}}},
     {{{3, 0}, 1}, {{7, 0}, 0}}},
    {"CrossingAtAnEndIsNoCut", line10, [] { return horizontalThenVerticals({10}); }, {5, 0}, {}, {}},
    {"CrossingWithinAMillionthOfAnEndIsNoCut",
     line10,
     [] { return horizontalThenVerticals({1e-6 * 10 * 0.5}); },
     {5, 0},
     {},
     {}},
    // Two cutters at one t: a near point on that t removes the piece before.
    {"TwoCrossingsAtOneT",
     line10,
     [] {
         // Both crossings become a single cut, credited to the first cutter in the list.
         return horizontalThenVerticals({5, 5});
     },
     {5, 0},
     {{{5, 0}, {10, 0}}},
     {{{5, 0}, 0}}},
    {"NearPointBeyondTheFirstEnd",
     line10,
     [] { return horizontalThenVerticals({5}); },
     {-5, 0},
     {{{5, 0}, {10, 0}}},
     {{{5, 0}, 0}}},
    {"NearPointBeyondTheLastEnd",
     line10,
     [] { return horizontalThenVerticals({5}); },
     {15, 0},
     {{{0, 0}, {5, 0}}},
     {{{5, 0}, 0}}},
    // The rest of the circle, counter-clockwise, its start cut first.
    {"CircleCutTwiceLeavesTheFarSide",
     circle5,
     [] {
         // The line cuts at the angles 0 and π. The near point lies at 3π/2, between π and the
         // full turn, so the lower half goes.
         return std::vector<std::shared_ptr<Element2D>>{segment({-10, 0}, {10, 0})};
     },
     {0, -3},
     {{{5, 0}, {-5, 0}}},
     {{{5, 0}, 0}, {{-5, 0}, 0}}},
    {"TangentLineLeavesTheCircle",
     circle5,
     [] {
         // The line touches the circle at (0, 5) without crossing it, so there is no cut.
         return std::vector<std::shared_ptr<Element2D>>{segment({-10, 5}, {10, 5})};
     },
     {0, 6},
     {},
     {}},
    {"CutsEitherSideOfAngleZeroAreOne",
     circle5,
     [] {
         // The two angles are 6e-7 apart when measured across zero, so they merge into one cut,
         // and a single cut cannot divide a circle.
         return std::vector<std::shared_ptr<Element2D>>{radial(1e-7), radial(2 * std::numbers::pi - 5e-7)};
     },
     {0, -5},
     {},
     {}},
    {"ArcCutOnceNearTheStartSide", upperHalfCcw, yAxis, {3, 4}, {{{0, 5}, {-5, 0}}}, {{{0, 5}, 0}}},
    {"ClockwiseArcNearAfterTheCut", upperHalfCw, yAxis, {3, 4}, {{{-5, 0}, {0, 5}}}, {{{0, 5}, 0}}, true},
    {"ArcCrossedWithinItsEndMarginIsNotCut",
     upperHalfCcw,
     [] { return std::vector<std::shared_ptr<Element2D>>{radial(std::numbers::pi + 0.0005)}; },
     {0, 5},
     {},
     {}},
    {"NearPointOutsideTheSweepRemovesTheFirstPiece", upperHalfCcw, yAxis, {0, -5}, {{{0, 5}, {-5, 0}}}, {{{0, 5}, 0}}},
};

class TrimGeometryTest : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimGeometryTest, LeavesTheExpectedPiecesAndCuts) {
    const auto& c = GetParam();
    const auto element = c.element();
    auto cutters = c.cutters();
    // The element itself among the cutters is passed over.
    auto all = cutters;
    // The element goes into a copy, because cutters must keep its numbering for the index lookup
    // at the end.
    all.insert(all.begin(), element);
    const auto result = TrimService().trim(element, c.near, all);
    // A result is required even where nothing remains; its absence would mean that the kind is not
    // supported.
    ASSERT_TRUE(result);
    EXPECT_EQ(result->trimmedElement, element);
    ASSERT_EQ(result->fragments.size(), c.pieces.size());
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
        // Ends are compared one by one, so a piece with its direction reversed fails.
        const auto [from, to] = endsOf(*result->fragments[i]);
        EXPECT_LT((from - c.pieces[i].from).norm(), 1e-9) << i << ": " << from.transpose();
        EXPECT_LT((to - c.pieces[i].to).norm(), 1e-9) << i << ": " << to.transpose();
        if (const auto* arc = dynamic_cast<const Arc2D*>(result->fragments[i].get())) {
            EXPECT_EQ(arc->clockwise, c.clockwise);
        }
    }
    ASSERT_EQ(result->intersections.size(), c.cuts.size());
    for (std::size_t i = 0; i < c.cuts.size(); ++i) {
        EXPECT_LT((result->intersections[i].point->p - c.cuts[i].at).norm(), 1e-9) << i;
        EXPECT_EQ(result->intersections[i].intersectedElement, cutters[c.cuts[i].cutter]) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Trims, TrimGeometryTest, ::testing::ValuesIn(trimCases),
                         [](const auto& info) { return info.param.name; });

TEST(TrimServiceTest, PiecesKeepTheElementsOwnPointsAndAreNeverConstruction) {
    const auto line = segment({0, 0}, {10, 0});
    line->isConstruction = true;
    // The near point projects to x = 5, between the cuts, so the pieces are [0, 3] and [7, 10].
    const auto result = TrimService().trim(line, {5, 1}, {segment({3, -1}, {3, 1}), segment({7, -1}, {7, 1})});
    ASSERT_EQ(result->fragments.size(), 2u);
    const auto& first = dynamic_cast<const Line2D&>(*result->fragments[0]);
    const auto& second = dynamic_cast<const Line2D&>(*result->fragments[1]);
    EXPECT_EQ(first.point1, line->point1);
    EXPECT_EQ(second.point2, line->point2);
    // The piece ends in the very point that the cut reports, so whoever binds that point to the
    // cutter binds the piece too.
    EXPECT_EQ(first.point2, result->intersections[0].point);
    EXPECT_FALSE(first.isConstruction);
    EXPECT_FALSE(second.isConstruction);

    const auto arc = arcAboutOrigin({5, 0}, {-5, 0}, false);
    arc->isConstruction = true;
    // The near point lies on the arc at about 53°, before the cut at 90°. The first part goes, and
    // the remaining piece keeps the old end point.
    const auto arcResult = TrimService().trim(arc, {3, 4}, {segment({0, -10}, {0, 10})});
    const auto& piece = dynamic_cast<const Arc2D&>(*arcResult->fragments.at(0));
    EXPECT_EQ(piece.center, arc->center);
    EXPECT_EQ(piece.endPoint, arc->endPoint);
    EXPECT_FALSE(piece.isConstruction);
}

TEST(TrimServiceTest, OnlyLinesCirclesAndArcsAreTrimmed) {
    const auto ellipse = Ellipse2D::create(Point2D::create(-3, 0), Point2D::create(3, 0), Point2D::create(0, 4));
    // The line does cross this ellipse, so the missing result comes from the kind and not from a
    // lack of cuts.
    EXPECT_FALSE(TrimService().trim(ellipse, {0, 4}, {segment({-10, 0}, {10, 0})}));
    EXPECT_FALSE(TrimService().trim(Point2D::create(0, 0), {0, 0}, {}));
}

TEST(TrimServiceTest, AngularHelpersFollowTheirRules) {
    // Angles are brought into one turn from 0: -π/2 becomes 3π/2, and 5π loses two full turns to
    // become π.
    EXPECT_DOUBLE_EQ(TrimService::normalizeAngle(-std::numbers::pi / 2), 1.5 * std::numbers::pi);
    EXPECT_DOUBLE_EQ(TrimService::normalizeAngle(5 * std::numbers::pi), std::numbers::pi);
    // The interval through angle 0, and a single boundary.
    EXPECT_EQ(TrimService::findAngularSegment(0.1, {1, 2, 6}), 2);
    // Interval i starts at boundary i, so 1.5 between 1 and 2 gives 0. The last interval wraps
    // round: 0.1 lies after 6 and before 1, which gives 2.
    EXPECT_EQ(TrimService::findAngularSegment(1.5, {1, 2, 6}), 0);
    EXPECT_EQ(TrimService::findAngularSegment(3, {1}), 0);
    // With one boundary or none there is nothing to tell apart, and the index is 0; for an empty
    // list it must not be used to look up a boundary.
    EXPECT_EQ(TrimService::findAngularSegment(3, {}), 0);
    // Clockwise from 2 down to 1 is 1 radian of a sweep of 2, hence 0.5.
    EXPECT_DOUBLE_EQ(TrimService::angleToParam(1, 2, true, 2), 0.5);
    // A sweep or a line of almost no length gives 0 instead of a huge or undefined quotient.
    EXPECT_DOUBLE_EQ(TrimService::angleToParam(1, 2, false, 1e-10), 0);
    EXPECT_DOUBLE_EQ(TrimService::parameterOnLine({5, 5}, *segment({1, 1}, {1, 1 + 1e-7})), 0);
}

}  // namespace trim_service
