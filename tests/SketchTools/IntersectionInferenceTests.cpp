/*
 * Checks the points the inference service derives from pairs of sketch curves, and the box grid
 * that finds which boxes meet. Small sketches built by hand go through allCandidates and are
 * compared with a table by position and order, while random ones are compared with the plain walk
 * over all pairs. The grid gets the same treatment against a box-by-box scan. Only the tangency
 * test needs a model and a design, because its candidates come from constraints between 3D
 * counterparts.
 */
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "Design/Constraints/CircleTangentLine.hpp"
#include "PlainSketchQueries.hpp"
#include "Sketch/AreaDetection/BoundsGrid.hpp"
#include "Sketch/SketchCounterparts3D.hpp"
#include "SketchToolsFixture.hpp"

using namespace brenmoor;

namespace intersection_inference {

using Kind = InferredIntersectionSource::Kind;

// These helpers build elements directly, without a model. Each call makes new points, so two
// elements given equal coordinates share a place but no point object.
std::shared_ptr<Line2D> looseLine(Point2 a, Point2 b) { return Line2D::create(Point2D::create(a), Point2D::create(b)); }
std::shared_ptr<Circle2D> looseCircle(Point2 c, double r) { return Circle2D::create(Point2D::create(c), r); }
// With false as the last argument the arc runs counterclockwise from s to e. From (10, 0) to (-10,
// 0) about the origin it is the upper half, which is why a line at y = -5 misses it.
std::shared_ptr<Arc2D> looseArc(Point2 c, Point2 s, Point2 e) {
    return Arc2D::create(Point2D::create(c), Point2D::create(s), Point2D::create(e), false);
}

// The order of the parameters matters when reading the cases: lines, circles, ellipses, arcs. An
// empty list stands in for each kind skipped before a later one.
plain_sketch::Elements sketchOf(std::vector<std::shared_ptr<Line2D>> lines,
                                std::vector<std::shared_ptr<Circle2D>> circles = {},
                                std::vector<std::shared_ptr<Ellipse2D>> ellipses = {},
                                std::vector<std::shared_ptr<Arc2D>> arcs = {}) {
    plain_sketch::Elements e;
    e.lines = std::move(lines), e.circles = std::move(circles), e.ellipses = std::move(ellipses);
    e.arcs = std::move(arcs);
    return e;
}

// The expected points are listed in the order the service returns them, since they are compared
// index by index.
struct InferenceCase {
    const char* name;
    plain_sketch::Elements sketch;
    std::vector<Point2> expected;
};

TEST(IntersectionInference, CrossingsOfEachPairKindAndTheirDegenerateCases) {
    // Some numbers behind the table: the circle and the arc about (6, 0) both have radius 5 and
    // meet at (3, 4) and (3, -4), but only the first lies on the upper half. The ellipse is given
    // by its foci and one point on it: (0, 4) is 5 from each focus, so the half axis is 10 / 2 = 5
    // and the line cuts it at x = -5 and 5. The last case has crossings at (0, 0), (-5e-7, 0) and
    // (0, 5e-7), which must merge into the first.
    const std::vector<InferenceCase> cases = {
        {"crossing lines", sketchOf({looseLine({-1, 0}, {1, 0}), looseLine({0, -1}, {0, 1})}), {{0, 0}}},
        {"parallel lines", sketchOf({looseLine({0, 0}, {1, 0}), looseLine({0, 1}, {1, 1})}), {}},
        {"lines that would cross beyond an end", sketchOf({looseLine({0, 0}, {1, 0}), looseLine({2, -1}, {2, 1})}), {}},
        {"a line through a circle",
         sketchOf({looseLine({-20, 0}, {20, 0})}, {looseCircle({0, 0}, 10)}),
         {{-10, 0}, {10, 0}}},
        {"a line 1e-7 short of a circle",
         sketchOf({looseLine({0, 0}, {10 - 1e-7, 0})}, {looseCircle({0, 0}, 10)}),
         {{10 - 1e-7, 0}}},
        {"a line touching a circle", sketchOf({looseLine({-5, 10}, {5, 10})}, {looseCircle({0, 0}, 10)}), {{0, 10}}},
        {"crossing circles have no case", sketchOf({}, {looseCircle({0, 0}, 5), looseCircle({6, 0}, 5)}), {}},
        {"a concentric arc", sketchOf({}, {looseCircle({0, 0}, 5)}, {}, {looseArc({0, 0}, {3, 0}, {0, 3})}), {}},
        {"an arc crossing a circle inside its sweep",
         sketchOf({}, {looseCircle({0, 0}, 5)}, {}, {looseArc({6, 0}, {11, 0}, {1, 0})}),
         {{3, 4}}},
        {"a line crossing an arc's circle outside the sweep",
         sketchOf({looseLine({-20, -5}, {20, -5})}, {}, {}, {looseArc({0, 0}, {10, 0}, {-10, 0})}),
         {}},
        {"a line through an ellipse",
         sketchOf({looseLine({-20, 0}, {20, 0})}, {},
                  {Ellipse2D::create(
                      Point2D::create(Point2(-3, 0)), Point2D::create(Point2(3, 0)), Point2D::create(Point2(0, 4)))}),
         {{-5, 0}, {5, 0}}},
        {"two lines crossing 5e-7 from a third: listed once",
         sketchOf({looseLine({-1, 0}, {1, 0}), looseLine({0, -1}, {0, 1}), looseLine({-1, -1 + 5e-7}, {1, 1 + 5e-7})}),
         {{0, 0}}},
    };
    const IntersectionInferenceService service;
    for (const auto& c : cases) {
        const auto& s = c.sketch;
        const auto found = service.allCandidates(s.lines, s.circles, s.ellipses, s.arcs, {}, nullptr);
        // The sizes must agree before the loop below, which indexes both lists by k. A mismatch
        // ends the whole test, so later cases are not run.
        ASSERT_EQ(found.size(), c.expected.size()) << c.name;
        for (std::size_t k = 0; k < found.size(); ++k)
            EXPECT_LT((found[k].point - c.expected[k]).norm(), 1e-6) << c.name << " #" << k;
    }
}

TEST(IntersectionInference, TheNearestCandidateIsTheFirstOfEquallyNearOnes) {
    const IntersectionInferenceService service;
    // Two crossings, (0, 0) and (2, 0), both 1 from the cursor at (1, 0).
    const std::vector lines = {looseLine({-1, 0}, {3, 0}), looseLine({0, -1}, {0, 1}), looseLine({2, -1}, {2, 1})};
    const auto nearest = service.nearestCandidate({1, 0}, 1, lines, {}, {}, {}, {}, nullptr);
    ASSERT_TRUE(nearest);
    EXPECT_LT(nearest->point.norm(), 1e-12);
    EXPECT_FALSE(service.nearestCandidate({1, 0}, 0.999, lines, {}, {}, {}, {}, nullptr));
}

// The grid visits only pairs whose boxes meet; the list it gives must be the
// one the walk over all pairs gives, in the same order with the same sources.
TEST(IntersectionInference, TheIndexedListEqualsThePlainAllPairsListOn200RandomSketches) {
    // A fixed seed gives the same sequence of numbers on each run, so a failing sketch number can
    // be reproduced.
    std::mt19937 random(58);
    const IntersectionInferenceService service;
    std::size_t total = 0;
    for (int sketch = 0; sketch < 200; ++sketch) {
        // The two arguments wrap at different periods, so their combination varies: sketch 85
        // passes 95 and 25.
        const auto e = plain_sketch::randomSketch(random, 10 + sketch % 90, 20 + sketch % 80);
        const auto expected = plain_sketch::allCandidates(e);
        const auto found = service.allCandidates(e.lines, e.circles, e.ellipses, e.arcs, {}, nullptr);
        ASSERT_EQ(found.size(), expected.size()) << "sketch " << sketch;
        for (std::size_t k = 0; k < found.size(); ++k) {
            // Points are compared exactly, without a tolerance. The indexed path must therefore do
            // the same arithmetic on the same operands in the same order as the plain walk.
            ASSERT_EQ(found[k].point, expected[k].point) << "sketch " << sketch << " #" << k;
            ASSERT_EQ(found[k].source.kind, expected[k].source.kind);
            ASSERT_EQ(found[k].source.first, expected[k].source.first);
            ASSERT_EQ(found[k].source.second, expected[k].source.second);
        }
        total += found.size();
    }
    // Guards against a hollow pass: if the random sketches hardly ever crossed, two empty lists
    // would agree each time.
    EXPECT_GT(total, 1000u);
}

TEST(BoundsGrid, PairsAndQueriesMatchABoxByBoxScan) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> at(0, 100), size(0, 5), huge(0, 1);
    std::vector<BoundsGrid::Box> boxes;
    for (int k = 0; k < 500; ++k) {
        // About one box in fifty is 80 wide and the rest are under 5, so the grid has to handle
        // long boxes next to small ones.
        const double x = at(random), y = at(random), w = huge(random) < 0.02 ? 80 : size(random);
        boxes.push_back({x, y, x + w, y + size(random)});
    }
    const BoundsGrid grid(boxes);
    auto pairs = grid.overlappingPairs();
    // The grid may list pairs in any order, so they are sorted to match the scan. Sorting does not
    // hide a pair listed twice or one with the larger index first; both would still fail.
    std::sort(pairs.begin(), pairs.end());
    std::vector<std::pair<std::uint32_t, std::uint32_t>> expected;
    for (std::uint32_t i = 0; i < boxes.size(); ++i)
        for (std::uint32_t j = i + 1; j < boxes.size(); ++j)
            if (boxes[i].meets(boxes[j])) expected.emplace_back(i, j);
    EXPECT_EQ(pairs, expected);
    std::vector<std::uint32_t> found;
    for (int k = 0; k < 100; ++k) {
        // A box without size that only holds a random corner, so that the same corner can be used
        // for both ends of the query below.
        const BoundsGrid::Box probe = BoundsGrid::Box{at(random), at(random), 0, 0};
        const BoundsGrid::Box query{probe.minX, probe.minY, probe.minX + size(random), probe.minY + size(random)};
        // The same vector is passed on each round, so query has to replace what an earlier round
        // left in it.
        grid.query(query, found);
        std::vector<std::uint32_t> scan;
        for (std::uint32_t i = 0; i < boxes.size(); ++i)
            if (boxes[i].meets(query)) scan.push_back(i);
        // Nothing is sorted here: query must give each index once and in ascending order.
        EXPECT_EQ(found, scan);
    }
}

// Boxes spread wider than the largest double make the cell infinite and
// every cell quotient NaN: all fall into one cell, still found exactly.
TEST(BoundsGrid, BoxesSpreadPastTheLargestDoubleAreStillFound) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    // From -1e308 to 1e308 is a width of 2e308, which overflows a double to infinity although each
    // coordinate is finite.
    const std::vector<BoundsGrid::Box> boxes{
        {-1e308, 0, -9e307, 1}, {9e307, 0, 1e308, 1}, {-1, -1, 1, 1}, {0, 0, 2, 2}};
    const BoundsGrid grid(boxes);
    using Pair = std::pair<std::uint32_t, std::uint32_t>;
    EXPECT_EQ(grid.overlappingPairs(), (std::vector<Pair>{{2, 3}}));
    // The first query is a single point on a corner of box 0, so touching counts as meeting. The
    // last one is infinite on all sides and must list every box in index order.
    const std::pair<BoundsGrid::Box, std::vector<std::uint32_t>> queries[] = {
        {{-1e308, 0, -1e308, 0}, {0}},
        {{0.5, 0.5, 0.6, 0.6}, {2, 3}},
        {{9.5e307, 0.5, inf, 0.5}, {1}},
        {{-inf, -inf, inf, inf}, {0, 1, 2, 3}},
    };
    std::vector<std::uint32_t> found;
    for (const auto& [query, expected] : queries) {
        grid.query(query, found);
        EXPECT_EQ(found, expected) << query.minX << " " << query.maxX;
    }
}

class TangencyInferenceTest : public SketchToolsTest {};

// A tangent constraint makes a line touch a circle it does not cross: the
// touching point is a candidate, unless the pair misses by more than the
// threshold (3 at radius 10) or crosses anyway.
TEST_F(TangencyInferenceTest, AConstraintHeldTangencyGivesOneLineCircleCandidate) {
    struct Case {
        double lineY;
        std::size_t expected;
    };
    // With radius 10 the gaps to the circle are 0.5, 2.9 and 3.1, on either side of the threshold
    // of 3. No line crosses the circle, so a candidate can only come from the constraint.
    for (const Case c : {Case{10.5, 1}, Case{12.9, 1}, Case{13.1, 0}}) {
        const auto l = line({-5, c.lineY}, {5, c.lineY});
        const auto circ = circle({0, 0}, 10);
        // The constraint joins 3D elements, so the line's counterpart must exist before line3D is
        // locked on the next line.
        model->counterparts3D().ensure3DExists(l);
        CircleTangentLine::create(design, circ->circle3D, l->line3D.lock());
        // The design is not cleared between rounds, so the list also holds the constraints of
        // earlier ones. They must add no candidates, as their line and circle are not among the
        // elements passed.
        const auto constraints = design->constraints();
        const std::vector<std::shared_ptr<Constraint>> list(constraints.begin(), constraints.end());
        const auto found = IntersectionInferenceService().allCandidates({l}, {circ}, {}, {}, list, model->plane());
        ASSERT_EQ(found.size(), c.expected) << c.lineY;
        if (c.expected) {
            EXPECT_EQ(found[0].source.kind, Kind::lineCircle);
            // The candidate lies on the circle and not on the line: for y = 10.5 it is (0, 10),
            // not (0, 10.5).
            EXPECT_LT((found[0].point - Point2(0, 10)).norm(), 1e-9);
        }
    }
}

}  // namespace intersection_inference
