/*
 * Tests how a cursor position becomes a sketch point: an existing point, a tangent anchor, or a
 * new point inferred where elements cross. resolveSnapTarget reports the choice as a kind with a
 * point or a candidate, while findOrCreateSnappablePoint returns the point itself, making it or
 * binding it to the crossing elements where needed. Distances are in sketch units and the reach
 * shrinks as the scale grows. The last test checks the indexed searches against plain scans.
 */
#include <gtest/gtest.h>

#include <random>

#include "Design/Constraints/PointLineCoincidentConstraint.hpp"
#include "PlainSketchQueries.hpp"
#include "SketchToolsFixture.hpp"

using namespace brenmoor;

namespace point_snapping {

using Kind = SketchPointSnapping::SnapTarget::Kind;

class PointSnappingTest : public SketchToolsTest {
protected:
    // Two long lines crossing at the origin, their ends far from it.
    std::pair<std::shared_ptr<Line2D>, std::shared_ptr<Line2D>> cross() {
        // With ends 50 units from the crossing, a cursor near the origin has no end point within
        // reach.
        return {line({-50, 0}, {50, 0}), line({0, -50}, {0, 50})};
    }
};

TEST_F(PointSnappingTest, WithoutACandidateATangentAnchorBeatsANearerPoint) {
    const auto c = circle({0, 0}, 10);
    // The line y = 10 touches the circle of radius 10 at (0, 10), which is where the anchor
    // stands.
    const auto l = line({-5, 10}, {5, 10});
    const auto anchor = model->scriptGeometry().createCircleTangentAnchor(c, l, std::nullopt, false);
    const auto plain = point(0, 35);
    // The anchor 20 from the cursor, the plain point 5: both in range.
    const auto target = snapping.resolveSnapTarget({0, 30}, 1);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->kind, Kind::existing);
    EXPECT_EQ(target->point, anchor);
    // Out of the anchor's range the plain point is taken.
    EXPECT_EQ(snapping.resolveSnapTarget({0, 36}, 1)->point, plain);
}

TEST_F(PointSnappingTest, ACandidateAndAPointEquallyNearGiveThePointAndAloneAnInferredPoint) {
    cross();
    // The cursor at (0, 8) is 8 from this point and 8 from the crossing at the origin, an exact
    // tie that the existing point must win.
    const auto plain = point(0, 16);
    const auto tie = snapping.resolveSnapTarget({0, 8}, 1);
    ASSERT_TRUE(tie);
    EXPECT_EQ(tie->kind, Kind::existing);
    EXPECT_EQ(tie->point, plain);

    // Nearer to the crossing than to any point: a new point there, bound to
    // both lines with one line each.
    const auto written = commands().size();
    // The cursor is 3 from the crossing and 13 from the point at (0, 16).
    const auto made = snapping.findOrCreateSnappablePoint({0, 3}, 1);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->p, Point2(0, 0));
    EXPECT_TRUE(made->scriptSymbolName || model->commandLogger()->existingVariableName(made));
    const auto lines = linesSince(written);
    // The new point's own definition comes first, then one coincidence for each line, which can
    // name the point only once it is defined.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(startsWith(lines[1], "cad.pointlinecoincident(point=")) << lines[1];
    EXPECT_TRUE(startsWith(lines[2], "cad.pointlinecoincident(point=")) << lines[2];
}

TEST_F(PointSnappingTest, APairsExistingTangentAnchorWinsWhereverItIs) {
    const auto c = circle({0, 0}, 10);
    // The line cuts the circle where x² = 100 - 25 = 75, at about (±8.66, 5). An anchor can still
    // be made for the pair although the line is not tangent now.
    const auto l = line({-50, 5}, {50, 5});
    const auto anchor = model->scriptGeometry().createCircleTangentAnchor(c, l, std::nullopt, false);
    const auto constraints = constraintCount();
    // At scale 10 the cursor is 0.05 from a crossing and ~10 (100 screen
    // points) from the anchor.
    const Point2 crossing(-std::sqrt(75.0), 5);
    // The reach at scale 10 is about 1.2 units, so the anchor is far outside it. It is taken
    // because it belongs to the same circle and line as the crossing under the cursor.
    const auto target = snapping.findOrCreateSnappablePoint(crossing + Point2(0.05, 0), 10);
    EXPECT_EQ(target, anchor);
    EXPECT_EQ(constraintCount(), constraints);
}

TEST_F(PointSnappingTest, AFreePointAtACrossingIsReusedAndBoundToBothLines) {
    cross();
    // This point is 0.5 from the crossing and lies on neither line. The cursor at (0, 0.2) is
    // nearer to the crossing, yet the point is used for it instead of a second one being made
    // beside it.
    const auto free = point(0.3, 0.4);
    const auto constraints = constraintCount();
    const auto written = commands().size();
    const auto points = model->points().size();
    EXPECT_EQ(snapping.findOrCreateSnappablePoint({0, 0.2}, 1), free);
    EXPECT_EQ(model->points().size(), points);
    const auto lines = linesSince(written);
    // Two lines, not three: the point was already defined, so only its coincidences are new.
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& l : lines) EXPECT_TRUE(startsWith(l, "cad.pointlinecoincident(point=")) << l;
    EXPECT_EQ(constraintCount(), constraints + 2);
    // Now bound, it matches the crossing by its constraints: nothing more.
    EXPECT_EQ(snapping.findOrCreateSnappablePoint({0, 0.2}, 1), free);
    EXPECT_EQ(constraintCount(), constraints + 2);
}

TEST_F(PointSnappingTest, TheSharedEndPointOfTwoLinesAddsNothing) {
    const auto shared = point(0, 0);
    // Both lines get the same point object, which the line() helper could not do since it makes
    // fresh ends. The crossing falls on an end that each line already owns, so no constraint is
    // needed.
    factory().createLine2D(shared, point(50, 0), model->plane());
    factory().createLine2D(shared, point(0, 50), model->plane());
    const auto constraints = constraintCount();
    const auto written = commands().size();
    const auto target = snapping.resolveSnapTarget({0.5, 0.5}, 1);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->point, shared);
    EXPECT_EQ(snapping.findOrCreateSnappablePoint({0.5, 0.5}, 1), shared);
    EXPECT_EQ(constraintCount(), constraints);
    EXPECT_EQ(commands().size(), written);
}

TEST_F(PointSnappingTest, TheLineBeingDrawnInfersNothing) {
    const auto [horizontal, vertical] = cross();
    // With both lines considered, the crossing 1 unit away is offered.
    EXPECT_EQ(snapping.resolveSnapTarget({0, 1}, 1)->kind, Kind::inferredCandidate);
    // Leaving out the vertical line removes the crossing, and the nearest end, at (0, 50), is 49
    // away, so there is no target at all.
    EXPECT_FALSE(snapping.resolveSnapTarget({0, 1}, 1, vertical.get()));
    // Its own end points can still be chosen.
    EXPECT_EQ(snapping.resolveSnapTarget({0, 49}, 1, vertical.get())->point, vertical->point2);
}

// The indexed searches against plain scans over a random sketch in a model.
TEST_F(PointSnappingTest, IndexedSearchesEqualPlainScans) {
    // The fixed seed makes a failure repeatable.
    std::mt19937 random(5858);
    const auto e = plain_sketch::randomSketch(random, 400, 150);
    // Stored directly rather than through the factory, and all before the first search, so the
    // index has no reason to be rebuilt later.
    for (const auto& p : e.points) model->sketchStore().addPointToStorage(p);
    for (const auto& l : e.lines) model->sketchStore().addLineToStorage(l);
    for (const auto& c : e.circles) model->sketchStore().addCircleToStorage(c);
    for (const auto& el : e.ellipses) model->sketchStore().addEllipseToStorage(el);
    for (const auto& a : e.arcs) model->sketchStore().addArcToStorage(a);
    plain_sketch::Elements all = e;
    // The plain scan must see the same points as the model, or the two could rightly disagree near
    // the origin.
    all.points = model->points();  // the plane's origin first
    const auto candidates = plain_sketch::allCandidates(all);
    std::uniform_real_distribution<double> at(-5, 155);
    for (int k = 0; k < 500; ++k) {
        const Point2 cursor(at(random), at(random));
        // Odd rounds use scale 1 and even ones scale 3, giving snap reaches of 12 and 4 units.
        const double scale = k % 2 ? 1 : 3;
        EXPECT_EQ(snapping.findNearbyPoint(cursor, 12 / scale), plain_sketch::nearestPoint(all, cursor, 12 / scale));
        // The hit test divides its tolerance by the scale itself, while the plain scan is given
        // the quotient.
        EXPECT_EQ(hitTesting.hitTest(cursor, 4, scale), plain_sketch::hitTest(all, cursor, 4 / scale));
        const auto expected = plain_sketch::nearestCandidate(candidates, cursor, 12 / scale);
        const auto target = snapping.resolveSnapTarget(cursor, scale);
        // Candidates are compared only where no existing point could be chosen instead. Looking
        // out to 13 rather than the reach of 12 keeps borderline points out of the comparison.
        if (expected && !plain_sketch::nearestPoint(all, cursor, 13 / scale)) {
            ASSERT_TRUE(target);
            ASSERT_EQ(target->kind, Kind::inferredCandidate);
            EXPECT_EQ(target->candidate->point, expected->point);
        }
    }
    // All the searches must share one build, since nothing in the sketch changes between them.
    EXPECT_EQ(index.buildCount(), 1u);
}

}  // namespace point_snapping
