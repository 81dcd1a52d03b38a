/*
 * Cuts lines, circles, ellipses, arcs and splines with CurveSplitter and checks the boundary
 * segments that come back. Each call gets a curve, its cuts, the key function and a source id. The
 * tests then read the number of pieces, their end points and vertex keys, the tangent flags and
 * the geometry held in the kind variant. Line cuts carry a parameter, a point and a flag, cuts of
 * round curves a point and a flag, and spline cuts a parameter alone. Pieces of circles, ellipses
 * and arcs come back halved, so their counts are twice the number of stretches between cuts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "AreaDetectionTestSupport.hpp"
#include "Sketch/AreaDetection/CurveIntersectionService.hpp"
#include "Sketch/AreaDetection/CurveSplitter.hpp"

using namespace brenmoor;
using namespace testing_area;

namespace {

// Gives the vertex keys by which neighbouring pieces are joined. A piece with an end that gets no
// key is left out, which the last test relies on.
const CurveSplitter::VertexKeyFunction keys = gridKey;
constexpr ObjectId source = 7;

// The chain runs from the first segment's start to the last one's end
// without a gap.
void expectChained(const std::vector<BoundarySegment>& segments) {
    // With i + 1 on the left an empty list ends the loop at once, where size() - 1 would wrap
    // round to a huge number.
    for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
        EXPECT_EQ(segments[i].toVertex, segments[i + 1].fromVertex) << i;
        // Tolerance 0: both neighbours must hold the same coordinates, not two roundings of one
        // point.
        expectNear(segments[i].toPoint, segments[i + 1].fromPoint, 0);
    }
}

TEST(CurveSplitter, LineCutsMergeWithinAMillionth) {
    auto l = line({0, 0}, {10, 0});
    const auto whole = CurveSplitter::splitLine(*l, {}, keys, source);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<BoundaryLine>(whole[0].kind));
    EXPECT_EQ(whole[0].sourceElementID, source);

    // The parameters differ by 5e-7, so one cut remains. It takes its point from the later cut,
    // (5.000005, 0), and its tangent flag from the earlier one: a merge must not lose a flag set
    // on either.
    const auto cut =
        CurveSplitter::splitLine(*l, {{0.5, {5, 0}, true}, {0.5000005, {5.000005, 0}, false}}, keys, source);
    ASSERT_EQ(cut.size(), 2u);
    expectChained(cut);
    expectNear(cut[0].toPoint, {5.000005, 0}, 0);
    EXPECT_TRUE(cut[0].toIsTangentVertex);
    EXPECT_TRUE(cut[1].fromIsTangentVertex);
    EXPECT_FALSE(cut[0].fromIsTangentVertex);

    // A cut at an end moves that end to the cut's point and carries its flag.
    const auto atEnd = CurveSplitter::splitLine(*l, {{1.0000004, {10.00001, 0}, true}}, keys, source);
    ASSERT_EQ(atEnd.size(), 1u);
    expectNear(atEnd[0].toPoint, {10.00001, 0}, 0);
    EXPECT_TRUE(atEnd[0].toIsTangentVertex);

    // A line only 0.00001 long gives no piece, even with no cuts.
    EXPECT_TRUE(CurveSplitter::splitLine(*line({0, 0}, {0.00001, 0}), {}, keys, source).empty());
}

TEST(CurveSplitter, CircleCutsBecomeCounterClockwiseHalvedPieces) {
    auto c = circle({0, 0}, 2);
    const auto halves = CurveSplitter::splitCircle(*c, {{{2, 0}, true}, {{-2, 0}, false}}, keys, source);
    // Two cuts leave two half turns, and halving each gives four quarter pieces.
    ASSERT_EQ(halves.size(), 4u);
    expectChained(halves);
    // The chain of a full circle closes on itself; expectChained stops before this last joint.
    EXPECT_EQ(halves.back().toVertex, halves.front().fromVertex);
    const double starts[] = {0, pi / 2, pi, 3 * pi / 2};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& k = std::get<BoundaryCircleArc>(halves[i].kind);
        EXPECT_FALSE(k.clockwise);
        EXPECT_NEAR(k.startAngle, starts[i], 1e-12);
        // fmod turns the last end, 3π/2 + π/2 = 2π, into 0, so that piece ends at a smaller angle
        // than it starts.
        EXPECT_NEAR(k.endAngle, std::fmod(starts[i] + pi / 2, 2 * pi), 1e-12);
    }
    // Only the cut was tangent; middle vertices never are.
    EXPECT_TRUE(halves[0].fromIsTangentVertex);
    EXPECT_TRUE(halves[3].toIsTangentVertex);
    EXPECT_FALSE(halves[0].toIsTangentVertex);
    EXPECT_FALSE(halves[1].toIsTangentVertex);
}

TEST(CurveSplitter, CircleCutsCloserThanAMilliradianMerge) {
    auto c = circle({0, 0}, 2);
    // The cuts lie at 0.0005 and −0.0002, which is 0.0007 apart across angle 0, so merging has to
    // look past the wrap. The single cut left does not divide the circle, and nothing comes back.
    EXPECT_TRUE(CurveSplitter::splitCircle(
                    *c, {{polar({0, 0}, 2, 0.0005), false}, {polar({0, 0}, 2, 2 * pi - 0.0002), false}}, keys, source)
                    .empty());
    const auto merged = CurveSplitter::splitCircle(
        *c, {{polar({0, 0}, 2, 1.0005), false}, {polar({0, 0}, 2, 1), true}, {polar({0, 0}, 2, 4), false}}, keys,
        source);
    // The cuts are passed out of order. Those at 1 and 1.0005 merge, leaving 1 and 4, and so two
    // stretches of two pieces. Unlike on a line, the point of the smaller parameter stays.
    ASSERT_EQ(merged.size(), 4u);
    expectNear(merged[0].fromPoint, polar({0, 0}, 2, 1), 0);
    EXPECT_TRUE(merged[0].fromIsTangentVertex);
    EXPECT_TRUE(
        CurveSplitter::splitCircle(*circle({0, 0}, 1e-6), {{{0, 0}, false}, {{1, 1}, false}}, keys, source).empty());
}

TEST(CurveSplitter, EllipseCutsUseEccentricAngles) {
    auto e = Ellipse2D::create(Point2D::create(-3, 0), Point2D::create(3, 0), Point2D::create(5, 0));
    const CurveIntersectionService service;
    const auto pieces = CurveSplitter::splitEllipse(*e, {{{5, 0}, false}, {{-5, 0}, false}}, service, keys, source);
    ASSERT_EQ(pieces.size(), 4u);
    expectChained(pieces);
    // The cuts are at eccentric angles 0 and π, so the first middle vertex is at π/2. The
    // distances from (5, 0) to the foci add up to 8 + 2 = 10, hence a = 5 and b = √(25 − 9) = 4.
    expectNear(pieces[0].toPoint, {0, 4}, 1e-12);
    const auto& k = std::get<BoundaryEllipseArc>(pieces[0].kind);
    EXPECT_EQ(k.semiMajor, 5);
    EXPECT_NEAR(k.semiMinor, 4, 1e-12);
    EXPECT_NEAR(k.endAngle, pi / 2, 1e-12);
}

TEST(CurveSplitter, ArcPiecesKeepTheArcsDirection) {
    auto a = arc({0, 0}, 2, pi / 2, 0, true);
    const auto pieces = CurveSplitter::splitArc(*a, {{polar({0, 0}, 2, pi / 4), false}}, keys, source);
    ASSERT_EQ(pieces.size(), 4u);
    expectChained(pieces);
    // The outer ends are the arc's own points, not ones computed again from radius and angle, so
    // they match those of adjoining curves exactly.
    expectNear(pieces.front().fromPoint, a->startPoint->p, 0);
    expectNear(pieces.back().toPoint, a->endPoint->p, 0);
    expectNear(pieces[1].toPoint, polar({0, 0}, 2, pi / 4), 0);
    // Clockwise angles fall: the cut at π/4 leaves two stretches of π/4, each halved into steps of
    // π/8.
    const double expectedStarts[] = {pi / 2, 3 * pi / 8, pi / 4, pi / 8};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& k = std::get<BoundaryCircleArc>(pieces[i].kind);
        EXPECT_TRUE(k.clockwise);
        EXPECT_NEAR(k.startAngle, expectedStarts[i], 1e-12);
    }
}

TEST(CurveSplitter, CutsNearAnArcsEndSnapOrDrop) {
    auto a = arc({0, 0}, 2, 0, pi / 2, false);
    struct Case {
        double angle;
        std::size_t segments;
    };
    // Past the end: snapped to it or dropped; inside: a cut (its short piece
    // still halved, 0.004 long on this radius); before the start: dropped.
    for (const Case& k :
         {Case{pi / 2 + 0.0005, 2}, Case{pi / 2 + 0.002, 2}, Case{pi / 2 - 0.002, 4}, Case{-0.0005, 2}}) {
        SCOPED_TRACE(k.angle);
        // An uncut quarter gives 2 pieces and a real cut 4. Snapped and dropped cuts both give 2,
        // so only the flag checked after the loop tells them apart.
        const auto pieces = CurveSplitter::splitArc(*a, {{polar({0, 0}, 2, k.angle), true}}, keys, source);
        ASSERT_EQ(pieces.size(), k.segments);
        // A snapped cut does not move the arc's end, whereas a cut at the end of a line does.
        expectNear(pieces.back().toPoint, a->endPoint->p, 0);
        expectNear(pieces.front().fromPoint, a->startPoint->p, 0);
    }
    // The snapped cut's tangent flag stays on the end it joined.
    const auto snapped = CurveSplitter::splitArc(*a, {{polar({0, 0}, 2, pi / 2 + 0.0005), true}}, keys, source);
    EXPECT_TRUE(snapped.back().toIsTangentVertex);
}

TEST(CurveSplitter, AFullTurnArcNeedsACut) {
    auto full = Arc2D::create(Point2D::create(0, 0), Point2D::create(2, 0), Point2D::create(2, 0), false);
    EXPECT_TRUE(CurveSplitter::splitArc(*full, {}, keys, source).empty());
    // The shared start and end at (2, 0) counts as a vertex too, so one cut gives two half turns
    // and four pieces.
    const auto halves = CurveSplitter::splitArc(*full, {{{-2, 0}, false}}, keys, source);
    ASSERT_EQ(halves.size(), 4u);
    expectChained(halves);
}

TEST(CurveSplitter, SplinePiecesAreBeziersPerSegment) {
    auto closed = spline({{0, 0}, {10, 0}, {5, 8}}, true);
    // These parameters are the joints of the three segments, where a cut adds no further piece.
    const auto pieces = CurveSplitter::splitSpline(*closed, {0, 1.0 / 3, 2.0 / 3}, keys, source);
    const auto& segments = closed->segments();
    ASSERT_EQ(pieces.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& k = std::get<BoundaryCubicBezier>(pieces[i].kind);
        expectNear(pieces[i].fromPoint, segments[i].p0, 1e-12);
        expectNear(k.control1, segments[i].p1, 1e-12);
        expectNear(k.control2, segments[i].p2, 1e-12);
        expectNear(pieces[i].toPoint, segments[i].p3, 1e-12);
        // Spline cuts carry no flag, so no end can be marked tangent.
        EXPECT_FALSE(pieces[i].fromIsTangentVertex || pieces[i].toIsTangentVertex);
    }

    auto open = spline({{0, 0}, {10, 0}, {10, 10}}, false);
    // With two segments, global 0.25 is the middle of the first. That one splits in two and the
    // second stays whole; spline pieces are not halved.
    const auto cut = CurveSplitter::splitSpline(*open, {0.25}, keys, source);
    ASSERT_EQ(cut.size(), 3u);
    expectChained(cut);
    expectNear(cut[0].toPoint, open->point(0.25), 1e-12);
    expectNear(cut[1].toPoint, open->segments()[0].p3, 1e-12);
    expectNear(std::get<BoundaryCubicBezier>(cut[2].kind).control1, open->segments()[1].p1, 1e-12);
    // The halves of the first segment trace the same curve.
    const auto& first = std::get<BoundaryCubicBezier>(cut[1].kind);
    // This piece runs from global 0.25 to 0.5, so its own 0.5 is global 0.375.
    const CubicSegment2D half{cut[1].fromPoint, first.control1, first.control2, cut[1].toPoint};
    expectNear(half.point(0.5), open->point(0.375), 1e-12);
}

TEST(CurveSplitter, PiecesWithoutKeysGiveNoSegment) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(CurveSplitter::splitLine(*line({nan, 0}, {10, 0}), {}, keys, source).empty());
    EXPECT_TRUE(CurveSplitter::splitLine(*line({0, 0}, {1e300, 0}), {}, keys, source).empty());
    // Only the piece with the keyless end goes.
    const auto rest = CurveSplitter::splitLine(*line({0, 0}, {2e11, 0}), {{0.5, {1e11, 0}, false}}, keys, source);
    // The point at 1e11 still gets a key and the one at 2e11 does not, so the second piece goes
    // and the first stays.
    ASSERT_EQ(rest.size(), 1u);
    expectNear(rest[0].toPoint, {1e11, 0}, 0);
    // Cuts that are not numbers are left out.
    EXPECT_EQ(CurveSplitter::splitLine(*line({0, 0}, {10, 0}), {{nan, {nan, 0}, false}}, keys, source).size(), 1u);
}

}  // namespace
