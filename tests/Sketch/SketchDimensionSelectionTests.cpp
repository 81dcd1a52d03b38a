/*
 * Checks the small types a dimension starts from: the text form of each dimension kind, the
 * selection set, and the step that splits a set into points, lines, circles and arcs. The set
 * keeps insertion order and tells elements apart by identity, and the split carries that order on.
 * The order matters further along, since an angle depends on which line comes first.
 */
#include <gtest/gtest.h>

#include "Sketch/AreaDetection/Area2DAdapter.hpp"
#include "Sketch/ElementSelectionSet.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Sketch/SketchDimensionKind.hpp"
#include "Sketch/SketchDimensionSelection.hpp"

using namespace brenmoor;

namespace {

// Each call makes a new object at the same place, so the tests below tell elements apart by
// identity and not by coordinates.
std::shared_ptr<Point2D> point() { return Point2D::create(0, 0); }
std::shared_ptr<Line2D> line() { return Line2D::create(point(), point()); }
std::shared_ptr<Circle2D> circle() { return Circle2D::create(point(), 1); }
std::shared_ptr<Arc2D> arc() { return Arc2D::create(point(), point(), point(), false); }

// Inserts in list order, which becomes the order of the members.
ElementSelectionSet selectionOf(std::initializer_list<std::shared_ptr<Element2D>> members) {
    ElementSelectionSet set;
    for (const auto& member : members) set.insert(member);
    return set;
}

TEST(SketchDimensionKindTest, RawValuesAreTheCaseNamesExactly) {
    struct Case {
        SketchDimensionKind kind;
        const char* raw;
        const char* title;
    };
    for (auto [kind, raw, text] : {
             Case{SketchDimensionKind::pointDistance, "pointDistance", "Point Distance"},
             Case{SketchDimensionKind::pointLineDistance, "pointLineDistance", "Point-Line Distance"},
             Case{SketchDimensionKind::parallelDistance, "parallelDistance", "Parallel Distance"},
             Case{SketchDimensionKind::lineLength, "lineLength", "Line Length"},
             Case{SketchDimensionKind::circleRadius, "circleRadius", "Circle Radius"},
             Case{SketchDimensionKind::lineAngle, "lineAngle", "Line Angle"},
         }) {
        EXPECT_EQ(rawValue(kind), raw);
        EXPECT_EQ(fromRaw<SketchDimensionKind>(raw), kind);
        EXPECT_EQ(title(kind), text);
    }
    // Near misses: matching is sensitive to case, and a title is not accepted as a raw value.
    for (const char* other : {"PointDistance", "Circle Radius", "", "lineangle"}) {
        EXPECT_FALSE(fromRaw<SketchDimensionKind>(other)) << other;
    }
}

TEST(SketchDimensionSelectionTest, SplitsBySupportedKindOnly) {
    auto p1 = point();
    auto p2 = point();
    auto l = line();
    auto ellipse = Ellipse2D::create(point(), point(), point());
    auto spline = Spline2D::create({point(), point()}, false);
    auto area = Area2DAdapter::create(DetectedArea{});
    // p2 goes in before p1, so a split that sorted or reversed the points would be noticed.
    auto selection = selectionOf({l, ellipse, p2, spline, area, p1});

    SketchDimensionSelection split(selection);
    EXPECT_EQ(split.points, (std::vector{p2, p1}));  // the set's order
    EXPECT_EQ(split.lines, std::vector{l});
    // The ellipse, the spline and the area are dropped without an error; none of them counts as
    // round.
    EXPECT_TRUE(split.circles.empty() && split.arcs.empty());
    EXPECT_FALSE(split.hasOneCirclelike());

    SketchDimensionSelection again(selection);
    EXPECT_EQ(again.points, split.points);

    SketchDimensionSelection onlyOthers(selectionOf({ellipse, spline, area}));
    EXPECT_TRUE(onlyOthers.points.empty() && onlyOthers.lines.empty());
    EXPECT_FALSE(SketchDimensionSelection(ElementSelectionSet{}).hasOneCirclelike());
}

TEST(SketchDimensionSelectionTest, OneCirclelikeCountsCirclesAndArcsOnly) {
    // Circles and arcs are added together: one of each makes two, so there is no single round
    // element.
    EXPECT_FALSE(SketchDimensionSelection(selectionOf({circle(), arc()})).hasOneCirclelike());
    EXPECT_TRUE(SketchDimensionSelection(selectionOf({arc(), point(), point(), point()})).hasOneCirclelike());
    EXPECT_TRUE(SketchDimensionSelection(selectionOf({circle(), line()})).hasOneCirclelike());
}

TEST(ElementSelectionSetTest, KeepsInsertionOrderAndIdentity) {
    auto a = point();
    auto b = point();
    ElementSelectionSet set;
    EXPECT_TRUE(set.insert(b));
    EXPECT_TRUE(set.insert(a));
    // A repeated insert reports false and leaves b at the front.
    EXPECT_FALSE(set.insert(b));
    EXPECT_EQ(set.members(), (ElementSelectionSet::Members{b, a}));
    // A new point with equal coordinates is not a member.
    EXPECT_FALSE(set.contains(*point()));
    EXPECT_TRUE(set.erase(*b));
    EXPECT_FALSE(set.erase(*b));
    // After being erased, b counts as new and goes to the end, so the order turns from b, a into
    // a, b.
    EXPECT_TRUE(set.insert(b));
    EXPECT_EQ(set.members(), (ElementSelectionSet::Members{a, b}));
    // Equality ignores order: the members here are a, b and the other set was filled as b, a.
    EXPECT_EQ(set, selectionOf({b, a}));
}

}  // namespace
