// Region algebra on areas that detection finds in real sketches.
#include <gtest/gtest.h>

#include <algorithm>

#include "AreaDetectionTestSupport.hpp"
#include "Sketch/AreaDetection/AreaBoundaryResolutionService.hpp"
#include "Sketch/AreaDetection/AreaDetectionEngine.hpp"
#include "Sketch/AreaDetection/RegionBoundaryWord.hpp"

using namespace brenmoor;
using namespace testing_area;
namespace Words = RegionBoundaryWord;
using Word = Words::Word;

namespace {

using Elements = AreaDetectionEngine::Elements;

// Gathers the elements of one test drawing. Detection runs afresh on whatever has been added by
// then, so a test adds all its elements first and calls detect() once.
struct Sketch {
    Elements elements;

    // A closed polygon of lines through shared corner points, each line drawn
    // from one corner to the next.
    std::vector<std::shared_ptr<Line2D>> polygon(const std::vector<Point2>& corners) {
        std::vector<std::shared_ptr<Point2D>> points;
        for (const auto& c : corners) points.push_back(Point2D::create(c));
        std::vector<std::shared_ptr<Line2D>> sides;
        // The modulo closes the loop: with four corners the last side runs from points[3] back to
        // points[0]. Neighbouring sides hold the same Point2D object, not two equal ones.
        for (std::size_t i = 0; i < points.size(); ++i)
            sides.push_back(add(Line2D::create(points[i], points[(i + 1) % points.size()])));
        return sides;
    }
    // Hands back the pointer it was given, with its concrete type, so a test can later compare the
    // element's id with the ids in words and boundary pieces.
    template <typename E>
    std::shared_ptr<E> add(std::shared_ptr<E> element) {
        elements.push_back(element);
        return element;
    }

    std::vector<DetectedArea> detect() const { return AreaDetectionEngine().detectAreas(elements, {}, nullptr); }
    // Words are read from boundary pieces that carry only an element id, so the lookup from id to
    // element has to cover the whole sketch.
    Words::ElementsByID byID() const {
        Words::ElementsByID index;
        for (const auto& e : elements) index[e->objectId()] = e;
        return index;
    }
};

// Returns a reference into the caller's vector, which must outlive it. The first match wins, so
// the size has to be unique among the areas; a miss throws, which fails the test instead of
// dereferencing end().
const DetectedArea& areaOfSize(const std::vector<DetectedArea>& areas, double size, double tolerance = 1e-6) {
    const auto found =
        std::find_if(areas.begin(), areas.end(), [&](const auto& a) { return std::fabs(a.area - size) < tolerance; });
    if (found == areas.end()) throw std::runtime_error("no area of that size");
    return *found;
}

// Picks an area by a point of its material: a point inside a hole belongs to the area filling that
// hole, not to the one around it. The result refers into the caller's vector.
const DetectedArea& areaAt(const std::vector<DetectedArea>& areas, const Point2& point) {
    const auto found = std::find_if(areas.begin(), areas.end(), [&](const auto& a) { return a.contains(point); });
    if (found == areas.end()) throw std::runtime_error("no area there");
    return *found;
}

// Flags the letters but keeps the order of the lines. A loop walked backwards needs its order
// reversed as well, which is left to the caller.
Word letters(const std::vector<std::shared_ptr<Line2D>>& lines, bool reversed) {
    Word word;
    for (const auto& line : lines) word.push_back({line->objectId(), reversed});
    return word;
}

}  // namespace

TEST(RegionAlgebraSketch, WordsOfSquaresAndCircles) {
    Sketch sketch;
    const auto inner = sketch.polygon({{2, 2}, {4, 2}, {4, 4}, {2, 4}});
    const auto outer = sketch.polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    const auto ring = sketch.add(circle({7, 7}, 1));
    const auto areas = sketch.detect();
    const auto elements = sketch.byID();

    // Size 4 is unique here: the disc has about 3.14 and the plate about 100 - 4 - 3.14 = 92.86.
    const DetectedArea& square = areaOfSize(areas, 4);
    const auto squareWord = Words::outerWord(square, elements);
    ASSERT_TRUE(squareWord);
    // Compared up to rotation, because the side at which detection starts the loop is not part of
    // the expectation.
    EXPECT_TRUE(Words::rotationEqual(*squareWord, letters(inner, false)));

    const DetectedArea& disc = areaAt(areas, {7, 7});
    EXPECT_EQ(Words::outerWord(disc, elements), (Word{{ring->objectId(), false}}));

    const DetectedArea& plate = areaAt(areas, {1, 1});
    EXPECT_TRUE(Words::rotationEqual(*Words::outerWord(plate, elements), letters(outer, false)));
    const auto holes = Words::holeWords(plate, elements);
    ASSERT_TRUE(holes);
    ASSERT_EQ(holes->size(), 2u);
    // The square hole walks its lines backwards, in reverse order.
    Word backwards = letters(inner, true);
    std::reverse(backwards.begin(), backwards.end());
    EXPECT_TRUE(Words::holeWordsMatch(*holes, {backwards, {{ring->objectId(), true}}}));
    // Matching is one to one, so a single word cannot stand for both holes.
    EXPECT_FALSE(Words::holeWordsMatch(*holes, {backwards}));
}

TEST(RegionAlgebraSketch, SideCutByCrossingLinesIsOneLetter) {
    Sketch sketch;
    const auto sides = sketch.polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    // The two lines cut the bottom side at x = 3 and x = 6 into three pieces, but end inside the
    // square at y = 2, so they divide nothing off. The three pieces must still read as one letter.
    sketch.add(line({3, -2}, {3, 2}));
    sketch.add(line({6, -2}, {6, 2}));
    const auto areas = sketch.detect();
    const DetectedArea& middle = areaAt(areas, {5, 6});
    EXPECT_TRUE(Words::rotationEqual(*Words::outerWord(middle, sketch.byID()), letters(sides, false)));
}

TEST(RegionAlgebraSketch, DividedRectangleMergesIntoOneLoop) {
    Sketch sketch;
    sketch.polygon({{0, 0}, {10, 0}, {10, 6}, {0, 6}});
    // Overshoots the rectangle by 1 at both ends, so it cuts the top and bottom sides and leaves
    // faces of 4 x 6 = 24 and 6 x 6 = 36.
    const auto divider = sketch.add(line({4, -1}, {4, 7}));
    const auto areas = sketch.detect();
    ASSERT_EQ(areas.size(), 2u);

    const AreaBoundaryResolutionService service;
    EXPECT_EQ(service.groupConnectedAreas(areas).size(), 1u);
    const ResolvedBoundaryLoop merged = service.mergeAreaBoundaries(areas);
    // The merge drops the shared divider but does not join collinear pieces: bottom and top stay
    // cut at x = 4, giving 2 + 2 pieces, plus the left and right sides.
    EXPECT_EQ(merged.curvedBoundary.size(), 6u);
    for (std::size_t i = 0; i < merged.curvedBoundary.size(); ++i) {
        EXPECT_EQ(merged.curvedBoundary[i].toVertex, merged.curvedBoundary[(i + 1) % 6].fromVertex);
        EXPECT_NE(merged.curvedBoundary[i].sourceElementID, std::optional(divider->objectId()));
    }
    // The sign of the area depends on the direction of the loop, which is not tested here; only
    // the size 24 + 36 counts.
    EXPECT_NEAR(std::fabs(AreaDetectionEngine::signedArea(merged.boundary)), 60, 1e-9);
}

TEST(RegionAlgebraSketch, ChordOfACircleCancels) {
    Sketch sketch;
    const auto c = sketch.add(circle({0, 0}, 2));
    // Crosses the circle at x = ±√3, about ±1.73, so both caps are bounded by an arc and the same
    // chord piece.
    sketch.add(line({-3, 1}, {3, 1}));
    const auto areas = sketch.detect();
    ASSERT_EQ(areas.size(), 2u);
    const AreaBoundaryResolutionService service;
    const ResolvedBoundaryLoop merged = service.mergeAreaBoundaries(areas);
    ASSERT_FALSE(merged.curvedBoundary.empty());
    for (const auto& segment : merged.curvedBoundary) {
        EXPECT_TRUE(std::holds_alternative<BoundaryCircleArc>(segment.kind));
        EXPECT_EQ(segment.sourceElementID, std::optional(c->objectId()));
    }
    // However many arcs the merged outline keeps, they all come from one circle and collapse into
    // a single letter.
    const auto word = Words::outerWord(*service.mergedDetectedArea(areas), sketch.byID());
    EXPECT_EQ(word, (Word{{c->objectId(), false}}));
}

TEST(RegionAlgebraSketch, SquaresTouchingAtACornerStayApart) {
    Sketch sketch;
    sketch.polygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    // Shares only the point (1, 1) with the first square. Adjacency takes a common edge, so both
    // neighbour lists stay empty.
    sketch.polygon({{1, 1}, {2, 1}, {2, 2}, {1, 2}});
    const auto areas = sketch.detect();
    ASSERT_EQ(areas.size(), 2u);
    const AreaBoundaryResolutionService service;
    EXPECT_EQ(service.groupConnectedAreas(areas).size(), 2u);
    EXPECT_EQ(service.buildAdjacencyList(areas), (std::vector<std::vector<std::size_t>>{{}, {}}));
}

TEST(RegionAlgebraSketch, PictureFrameHasItsInnerSquareAsHole) {
    Sketch sketch;
    sketch.polygon({{0, 0}, {3, 0}, {3, 3}, {0, 3}});
    sketch.polygon({{1, 1}, {2, 1}, {2, 2}, {1, 2}});
    // The diagonals cut the ring between the squares into four trapezoids of (3 + 1) / 2 * 1 = 2
    // each, which is how the loop below finds them. The inner square has 1 - 0.04 = 0.96 left
    // beside its island.
    for (const auto& [a, b] :
         std::vector<std::pair<Point2, Point2>>{{{0, 0}, {1, 1}}, {{3, 0}, {2, 1}}, {{3, 3}, {2, 2}}, {{0, 3}, {1, 2}}})
        sketch.add(line(a, b));
    sketch.polygon({{1.4, 1.4}, {1.6, 1.4}, {1.6, 1.6}, {1.4, 1.6}});
    const auto areas = sketch.detect();
    std::vector<DetectedArea> frame;
    for (const auto& area : areas) {
        if (std::fabs(area.area - 2) < 1e-9) frame.push_back(area);
    }
    ASSERT_EQ(frame.size(), 4u);

    const AreaBoundaryResolutionService service;
    const auto merged = service.mergedDetectedArea(frame, &areas);
    ASSERT_TRUE(merged && merged->holes);
    ASSERT_EQ(merged->holes->size(), 1u);
    // The hole is the whole inner square, 1 and not 0.96: the island inside it neither shrinks it
    // nor adds a second hole.
    EXPECT_NEAR(std::fabs(AreaDetectionEngine::signedArea(merged->holes->front())), 1, 1e-9);
    EXPECT_NEAR(merged->area, 8, 1e-9);
    // Without the full list of areas the same merge reports no holes.
    EXPECT_FALSE(service.mergedDetectedArea(frame)->holes);
}

TEST(RegionAlgebraSketch, HalvesKeepTheCircularHoleOfOne) {
    Sketch sketch;
    sketch.polygon({{0, 0}, {10, 0}, {10, 6}, {0, 6}});
    sketch.add(line({4, 0}, {4, 6}));
    const auto hole = sketch.add(circle({2, 3}, 1));
    const auto areas = sketch.detect();
    std::vector<DetectedArea> halves;
    for (const auto& area : areas) {
        // Leaves out the disc. The left half stays, since the circle's centre lies in its hole and
        // so is not contained in it.
        if (!area.contains({2, 3})) halves.push_back(area);
    }
    ASSERT_EQ(halves.size(), 2u);

    const AreaBoundaryResolutionService service;
    const auto merged = service.mergedDetectedArea(halves, &areas);
    ASSERT_TRUE(merged && merged->holes && merged->curvedHoles && merged->holeElementIDs);
    ASSERT_EQ(merged->holes->size(), 1u);
    EXPECT_EQ(merged->holeElementIDs->front(), (std::set<ObjectId>{hole->objectId()}));
    EXPECT_FALSE(merged->curvedHoles->front().empty());
    // The hole is a polygon of points, so its own area is subtracted instead of pi, which it would
    // not meet to 1e-9.
    EXPECT_NEAR(merged->area, 60 - std::fabs(AreaDetectionEngine::signedArea(merged->holes->front())), 1e-9);
}

TEST(RegionAlgebraSketch, AnnulusAndItsDiscComposeIntoTheDisc) {
    Sketch sketch;
    sketch.add(circle({0, 0}, 3));
    sketch.add(circle({0, 0}, 1));
    const auto areas = sketch.detect();
    ASSERT_EQ(areas.size(), 2u);
    const AreaBoundaryResolutionService service;
    const auto region = service.composeUnion(areas);
    ASSERT_TRUE(region);
    // The disc fills the annulus's hole exactly, so what remains is the annulus's outer outline
    // with no holes.
    EXPECT_EQ(region->boundary, areaAt(areas, {2, 0}).boundary);
    EXPECT_FALSE(region->holes);
    // The annulus alone keeps its hole; a point of its material avoids it.
    const DetectedArea& annulus = areaAt(areas, {2, 0});
    EXPECT_TRUE(service.composeUnion({annulus})->holes);
    // The centre of the annulus lies in its hole, so a plain centroid would fail the check below.
    const auto point = service.materialInteriorPoint({annulus});
    ASSERT_TRUE(point);
    EXPECT_TRUE(annulus.contains(*point));
}
