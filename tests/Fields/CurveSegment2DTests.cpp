/*
 * Checks the signed distance, gradient and bounding box of closed 2D outlines built from line,
 * circle arc, ellipse arc and cubic Bézier records, and the byte layout of the record itself. The
 * loops near the top are closed chains of records, and reversedLoop turns a loop round, so tests
 * can show that sign and outward normal do not depend on the running direction. expectDistance
 * sends one point through the scalar, the gradient and the eight-lane form, which must agree on a
 * value that is negative inside. Expected values come from plain geometry or, for ellipses, from
 * dense sampling in double precision.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <random>

#include "CurveSegmentRecords.hpp"
#include "Design/Bodies/BoundarySegment.hpp"
#include "Design/Fields/CurveSegment2D.hpp"
#include "Design/Fields/LaneMath.hpp"
#include "FieldTestSupport.hpp"

using namespace brenmoor;
using curverecords::bezier;
using curverecords::circleArc;
using curverecords::ellipseArc;
using curverecords::ellipsePoint;
using Eigen::Vector2f;
using Kind = CurveSegment2D::Kind;

namespace {

constexpr float pi = 3.14159265f;

// Gives the same outline run the other way: the records are taken last to first and each one is
// turned round as well, so the chain stays closed. A record with an unknown kind only has its end
// points swapped, since an empty decodedKind equals none of the kinds compared here.
std::vector<CurveSegment2D> reversedLoop(const std::vector<CurveSegment2D>& loop) {
    std::vector<CurveSegment2D> out;
    for (auto it = loop.rbegin(); it != loop.rend(); ++it) {
        CurveSegment2D s = *it;
        std::swap(s.from, s.to);
        if (s.decodedKind() == Kind::cubicBezier) {
            // A Bézier keeps its first control point in `center` and its second in `params.xy`.
            // Reversing the curve exchanges them, so the first must be saved before it is
            // overwritten.
            const Vector2f c1 = s.center;
            s.center = Vector2f(s.params.x(), s.params.y());
            s.params.x() = c1.x();
            s.params.y() = c1.y();
        }
        if (s.decodedKind() == Kind::circleArc || s.decodedKind() == Kind::ellipseArc) {
            // Both arc kinds keep the start angle in `params.w` and the end angle in `params2.x`,
            // so one swap serves both.
            const float start = s.params.w();
            s.params.w() = s.params2.x();
            s.params2.x() = start;
            // Swapping the angles alone would select the other part of the circle: 0 to pi
            // counter-clockwise is the upper half, while pi to 0 counter-clockwise is the lower
            // one. Flipping the clockwise flag as well keeps the same points.
            s.params2.y() = s.params2.y() > 0.5f ? 0.0f : 1.0f;
        }
        out.push_back(s);
    }
    return out;
}

// Runs counter-clockwise, and each record starts exactly where the one before it ends. The inside
// test counts ray crossings, so a gap between records could change the sign.
const std::vector<CurveSegment2D> squareLoop = {lineSegment({-1, -1}, {1, -1}), lineSegment({1, -1}, {1, 1}),
                                                lineSegment({1, 1}, {-1, 1}), lineSegment({-1, 1}, {-1, -1})};
// The unit circle as two counter-clockwise halves.
const std::vector<CurveSegment2D> circleLoop = {
    circleArc({0, 0}, 1, 0, pi, false), circleArc({0, 0}, 1, pi, 2 * pi, false)};
// An ellipse 2 × 1 turned by 0.3 as two halves.
const std::vector<CurveSegment2D> ellipseLoop = {
    ellipseArc({0.5f, -0.25f}, 2, 1, 0.3f, 0, pi), ellipseArc({0.5f, -0.25f}, 2, 1, 0.3f, pi, 2 * pi)};
// The square with its top bulging upwards to y = 1.75 at x = 0.
const std::vector<CurveSegment2D> bulgeLoop = {lineSegment({-1, -1}, {1, -1}), lineSegment({1, -1}, {1, 1}),
                                               bezier({1, 1}, {0.5f, 2}, {-0.5f, 2}, {-1, 1}),
                                               lineSegment({-1, 1}, {-1, -1})};
// A half disc: the upper half of the unit circle closed by its diameter.
const std::vector<CurveSegment2D> halfDiscLoop = {circleArc({0, 0}, 1, 0, pi, false), lineSegment({-1, 0}, {1, 0})};

// Hands one point to the eight-lane form and reads lane 0 only; tests that care about differing
// lanes use expectLanesMatchScalar.
float eightLane0(Vector2f p, const std::vector<CurveSegment2D>& loop) {
    return signedDistanceToCurvedBoundary8(p.x(), p.y(), loop)[0];
}

// A tolerance of 0 asks for exact equality in all three forms, so use it only where the arithmetic
// is exact in float, as with the axis-parallel edges of the square.
void expectDistance(const std::vector<CurveSegment2D>& loop, Vector2f p, float expected, float tolerance,
                    const std::string& what) {
    EXPECT_NEAR(signedDistanceToCurvedBoundary(p, loop), expected, tolerance) << what;
    EXPECT_NEAR(signedDistanceToCurvedBoundaryWithGradient(p, loop).distance, expected, tolerance) << what;
    EXPECT_NEAR(eightLane0(p, loop), expected, tolerance) << what;
}

void expectVectorNear(Vector2f actual, Vector2f expected, const std::string& what) {
    EXPECT_NEAR(actual.x(), expected.x(), 1e-5f) << what;
    EXPECT_NEAR(actual.y(), expected.y(), 1e-5f) << what;
}

}  // namespace

// The sizes add up without hidden padding: 4 + 4 for kind and pad0, 3 × 8 for the three points, 2
// × 16 for the two parameter vectors, 64 in all. The four-float vectors land on 32 and 48, both
// multiples of 16. Reordering or adding a field breaks code that relies on these offsets.
TEST(CurveSegment2DTest, RecordLayoutIsTheSixtyFourByteBufferEntry) {
    static_assert(sizeof(CurveSegment2D) == 64);
    CurveSegment2D s;
    const auto offset = [&](const void* field) {
        return static_cast<std::size_t>(static_cast<const char*>(field) - reinterpret_cast<const char*>(&s));
    };
    EXPECT_EQ(offset(&s.kind), 0u);
    EXPECT_EQ(offset(&s.pad0), 4u);
    EXPECT_EQ(offset(s.from.data()), 8u);
    EXPECT_EQ(offset(s.to.data()), 16u);
    EXPECT_EQ(offset(s.center.data()), 24u);
    EXPECT_EQ(offset(s.params.data()), 32u);
    EXPECT_EQ(offset(s.params2.data()), 48u);
    // Also pins the stride between neighbours in an array, which is what a consumer stepping
    // through a buffer of records depends on.
    std::vector<CurveSegment2D> two(2);
    EXPECT_EQ(reinterpret_cast<const char*>(&two[1]) - reinterpret_cast<const char*>(&two[0]), 64);
}

TEST(CurveSegment2DTest, DecodedKindKnowsFourCodes) {
    CurveSegment2D s;
    for (std::uint32_t code = 0; code < 4; ++code) {
        s.kind = code;
        EXPECT_EQ(s.decodedKind(), static_cast<Kind>(code));
    }
    s.kind = 4;
    EXPECT_EQ(s.decodedKind(), std::nullopt);
}

// Pins which slot each kind uses, because the distance code and reversedLoop read the slots by
// position. The kinds are given in an order that differs from their codes, so a record's code
// cannot be mistaken for its index.
TEST(CurveSegment2DTest, ConversionFillsEachKindsSlots) {
    std::vector<BoundarySegment> segments(4);
    for (auto& s : segments) {
        s.fromPoint = {0.1, 0.2};
        // One third has no exact binary form, so this shows that the double coordinates are
        // rounded to the nearest float, as the cast in the expectation does.
        s.toPoint = {1.0 / 3.0, 2};
    }
    segments[0].kind = BoundaryCircleArc{{3, 4}, 5, 0.25, 1.5, true};
    segments[1].kind = BoundaryEllipseArc{{-1, -2}, 3, 2, 0.5, -0.75, 2.5, false};
    segments[2].kind = BoundaryCubicBezier{{7, 8}, {9, 10}};
    segments[3].kind = BoundaryLine{};
    const auto records = CurveSegment2D::convert(segments);
    ASSERT_EQ(records.size(), 4u);
    for (const auto& r : records) {
        EXPECT_EQ(r.pad0, 0u);
        EXPECT_EQ(r.from, Vector2f(0.1f, 0.2f));
        EXPECT_EQ(r.to, Vector2f(static_cast<float>(1.0 / 3.0), 2));
    }
    EXPECT_EQ(records[0].kind, 1u);
    EXPECT_EQ(records[0].center, Vector2f(3, 4));
    // A circle leaves `params.y` and `params.z` at zero rather than moving its start angle
    // forward, so the angle sits in `params.w` just as it does for an ellipse, whose second
    // semi-axis and rotation fill those two slots.
    EXPECT_EQ(records[0].params, Eigen::Vector4f(5, 0, 0, 0.25f));
    EXPECT_EQ(records[0].params2, Eigen::Vector4f(1.5f, 1.0f, 0, 0)) << "clockwise flag 1.0";
    EXPECT_EQ(records[1].kind, 2u);
    EXPECT_EQ(records[1].params, Eigen::Vector4f(3, 2, 0.5f, -0.75f));
    EXPECT_EQ(records[1].params2, Eigen::Vector4f(2.5f, 0.0f, 0, 0));
    EXPECT_EQ(records[2].kind, 3u);
    EXPECT_EQ(records[2].center, Vector2f(7, 8));
    EXPECT_EQ(records[2].params, Eigen::Vector4f(9, 10, 0, 0));
    EXPECT_EQ(records[2].params2, Eigen::Vector4f::Zero());
    EXPECT_EQ(records[3].kind, 0u);
    EXPECT_EQ(records[3].center, Vector2f::Zero());
    EXPECT_EQ(records[3].params, Eigen::Vector4f::Zero());
    EXPECT_TRUE(CurveSegment2D::convert({}).empty());
}

TEST(CurvedBoundaryTest, FourLineSquareInBothOrientations) {
    for (const auto& loop : {squareLoop, reversedLoop(squareLoop)}) {
        expectDistance(loop, {0, 0}, -1, 0, "centre");
        expectDistance(loop, {2, 0}, 1, 0, "right of it");
        expectDistance(loop, {1, 0.5f}, 0, 0, "on the right edge");
        expectVectorNear(
            signedDistanceToCurvedBoundaryWithGradient({1, 0.5f}, loop).gradient, {1, 0}, "outward normal on the edge");
        // From (0.5, 0.2) the right edge is 0.5 away and the top 0.8. Inside, the distance rises
        // from negative towards zero on the way to the nearest edge, so the gradient points at
        // that edge and not away from it.
        expectVectorNear(signedDistanceToCurvedBoundaryWithGradient({0.5f, 0.2f}, loop).gradient, {1, 0},
                         "inside: towards the nearest edge");
        // The nearest point is the corner (1, 1), so the gradient is the offset (1, 1) scaled to
        // length 1.
        expectVectorNear(signedDistanceToCurvedBoundaryWithGradient({2, 2}, loop).gradient,
                         {std::sqrt(0.5f), std::sqrt(0.5f)}, "outside a corner");
    }
}

TEST(CurvedBoundaryTest, EmptyAndUnknownRecords) {
    const std::vector<CurveSegment2D> empty;
    EXPECT_EQ(signedDistanceToCurvedBoundary({0, 0}, empty), greatestFloat);
    const auto g = signedDistanceToCurvedBoundaryWithGradient({0, 0}, empty);
    EXPECT_EQ(g.distance, greatestFloat);
    // With no record to give a direction, the gradient falls back to the unit vector (0, 1)
    // instead of zero or NaN.
    EXPECT_EQ(g.gradient, Vector2f(0, 1));
    const Float8 lanes = signedDistanceToCurvedBoundary8(Float8(0), Float8(0), empty);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(lanes[i], greatestFloat);
    const auto box = curveSegmentsBBox(empty);
    // The empty box is inverted, with min above max, so that joining it with a real box by min and
    // max yields the real box.
    EXPECT_EQ(box.min, Vector2f(greatestFloat, greatestFloat));
    EXPECT_EQ(box.max, Vector2f(-greatestFloat, -greatestFloat));

    CurveSegment2D unknown = lineSegment({-3, 1}, {2, 5});
    unknown.kind = 7;
    const std::vector<CurveSegment2D> unknowns = {unknown};
    // This is the square root of the largest finite float, as left by a squared minimum that no
    // record has lowered. A loop with only unknown records therefore differs from an empty one,
    // which returns greatestFloat itself.
    EXPECT_FLOAT_EQ(signedDistanceToCurvedBoundary({0, 0}, unknowns), 1.8446743e19f);
    EXPECT_FLOAT_EQ(eightLane0({0, 0}, unknowns), 1.8446743e19f);
    EXPECT_EQ(signedDistanceToCurvedBoundaryWithGradient({0, 0}, unknowns).gradient, Vector2f(0, 1));
    const auto unknownBox = curveSegmentsBBox(unknowns);
    // The box still takes in the end points of an unknown record, although the distance ignores
    // it.
    EXPECT_EQ(unknownBox.min, Vector2f(-3, 1));
    EXPECT_EQ(unknownBox.max, Vector2f(2, 5));
    // Within a loop an unknown record is skipped.
    auto squareWithUnknown = squareLoop;
    squareWithUnknown.insert(squareWithUnknown.begin() + 2, unknown);
    expectDistance(squareWithUnknown, {0, 0.5f}, -0.5f, 0, "unknown record skipped");
}

TEST(CurvedBoundaryTest, RayThroughVerticesAndAlongEdges) {
    const std::vector<CurveSegment2D> diamond = {lineSegment({0, -1}, {1, 0}), lineSegment({1, 0}, {0, 1}),
                                                 lineSegment({0, 1}, {-1, 0}), lineSegment({-1, 0}, {0, -1})};
    // At height 0 the ray meets the vertices (-1, 0) and (1, 0), each shared by two lines. Each
    // must count as one crossing; if just one of them counted twice or not at all, the total would
    // be odd and the sign would flip.
    expectDistance(diamond, {-2, 0}, 1, 0, "ray through two vertices where the loop crosses");
    // Only the vertex (1, 0) lies ahead of the centre, so counting it for both of its lines would
    // put the centre outside.
    expectDistance(diamond, {0, 0}, -std::sqrt(0.5f), 1e-7f, "inside, ray through a vertex");
    // The loop touches the ray's height at (0, 0) and turns back.
    const std::vector<CurveSegment2D> wedge = {
        lineSegment({2, 1}, {0, 0}), lineSegment({0, 0}, {2, -1}), lineSegment({2, -1}, {2, 1})};
    // At height 0 the loop passes from y = 1 to y = -1 at (0, 0) and climbs back along x = 2. One
    // crossing at the vertex and one at (2, 0) make an even total, so the point is outside, 1 from
    // the vertex.
    expectDistance(wedge, {-1, 0}, 1, 0, "touching vertex counts twice");
    // A horizontal edge at the point's height adds nothing.
    expectDistance(squareLoop, {-3, 1}, 2, 0, "along the top edge");
    expectDistance(squareLoop, {-3, -1}, 2, 0, "along the bottom edge");
}

TEST(CurvedBoundaryTest, CircleArcs) {
    for (const auto& loop : {circleLoop, reversedLoop(circleLoop)}) {
        expectDistance(loop, {2, 0}, 1, 1e-6f, "outside");
        expectDistance(loop, {0.5f, 0}, -0.5f, 1e-6f, "inside on the seam's height");
        expectDistance(loop, {0, -0.25f}, -0.75f, 1e-6f, "inside below");
        // At height 1 the ray only touches the circle at (0, 1), which must not make the point
        // inside. The distance is that to the centre, the root of 3² + 1², less the radius.
        expectDistance(loop, {-3, 1}, std::sqrt(10.0f) - 1, 1e-6f, "ray tangent at the top: two crossings");
        // At the centre all points of the circle are equally near and there is no direction to
        // follow, yet the distance must still be the radius.
        expectDistance(loop, {0, 0}, -1, 1e-6f, "at the centre");
        expectVectorNear(signedDistanceToCurvedBoundaryWithGradient({0, 1}, loop).gradient, {0, 1}, "on the arc");
        expectVectorNear(signedDistanceToCurvedBoundaryWithGradient({0.5f, 0}, loop).gradient, {1, 0}, "inside");
        expectVectorNear(signedDistanceToCurvedBoundaryWithGradient({0, 3}, loop).gradient, {0, 1}, "outside");
    }
    // Half disc: the arc beyond its range measures to the nearer end point.
    // Its end points alone enclose no area; the normal still points out.
    for (const auto& loop : {halfDiscLoop, reversedLoop(halfDiscLoop)}) {
        expectVectorNear(signedDistanceToCurvedBoundaryWithGradient({0, 1}, loop).gradient, {0, 1}, "on the arc");
        expectVectorNear(signedDistanceToCurvedBoundaryWithGradient({0.5f, 0}, loop).gradient, {0, -1}, "diameter");
    }
    // Start and end point coincide here, so the chord between them gives no hint of the
    // orientation; the normal has to follow from the arc itself.
    const std::vector<CurveSegment2D> wholeCircle = {circleArc({0, 0}, 1, 0, 2 * pi, false)};
    expectVectorNear(
        signedDistanceToCurvedBoundaryWithGradient({-1, 0}, wholeCircle).gradient, {-1, 0}, "one arc of a whole turn");
    expectDistance(halfDiscLoop, {0, 0.5f}, -0.5f, 1e-6f, "inside the half disc");
    expectDistance(halfDiscLoop, {0, -0.5f}, 0.5f, 1e-6f, "below the diameter");
    // The full circle would be nearer, the root of 5 less 1 or about 1.236, but that point lies
    // outside the arc's range. The end (1, 0) counts instead, at the root of 2.
    expectDistance(halfDiscLoop, {2, -1}, std::sqrt(2.0f), 1e-6f, "beyond the arc's end");
}

TEST(CurvedBoundaryTest, ArcCrossingRulesAtTheirLimits) {
    // A zero-sweep arc adds no crossings of its own: this loop is the square
    // with an extra degenerate arc record in its top edge.
    auto squareWithDot = squareLoop;
    squareWithDot.insert(squareWithDot.begin() + 3, circleArc({-1, 1}, 0.5f, 0.5f, 0.5f, false));
    squareWithDot[3].from = squareWithDot[3].to = Vector2f(-1, 1);
    // Places the centre so that the arc's point at angle 0.5 falls on the corner: the centre is
    // about (-1.439, 0.760), and 0.5 · (cos 0.5, sin 0.5) leads back to (-1, 1). The record's ends
    // and its analytic ends then agree, and no joining line comes into play.
    squareWithDot[3].center = Vector2f(-1 - 0.5f * std::cos(0.5f), 1 - 0.5f * std::sin(0.5f));
    EXPECT_LT(signedDistanceToCurvedBoundary({0, 0}, squareWithDot), 0);

    // An arc whose record ends lie off its analytic ends is joined by lines:
    // the upper unit half circle with its `from` moved down to (1, -0.5).
    auto joined = halfDiscLoop;
    joined[0].from = Vector2f(1, -0.5f);
    // The diameter's end moves along with the arc's `from`, so the records still form a closed
    // chain; the only gap is between the record's end and the analytic arc start at (1, 0).
    joined[1].to = Vector2f(1, -0.5f);
    // The slanted line is at y = -0.475 for x = 0.9, so the point lies above it. To the right, the
    // ray at y = -0.1 meets nothing but the joining line at x = 1; without that join the point
    // would count as outside.
    EXPECT_LT(signedDistanceToCurvedBoundary({0.9f, -0.1f}, joined), 0) << "inside the joined gap";
    EXPECT_GT(signedDistanceToCurvedBoundary({1.1f, -0.1f}, joined), 0);
    // Off by exactly the tolerance or less: no join is counted.
    auto within = halfDiscLoop;
    within[0].from = Vector2f(1, 0.00005f);
    EXPECT_LT(signedDistanceToCurvedBoundary({0, 0.5f}, within), 0);
}

TEST(CurvedBoundaryTest, EllipseArcsMatchDenseSampling) {
    // Brute-force reference in double. Neighbouring samples are at most 2 · 2π / 200000, about
    // 6.3e-5, apart, so the sampling error stays well below the 2e-4 allowed.
    const auto nearestOnEllipse = [](Vector2f p) {
        double best = 1e30;
        for (int k = 0; k < 200000; ++k) {
            const double t = 2 * M_PI * k / 200000;
            const double x = 2 * std::cos(t), y = std::sin(t);
            const double c = std::cos(0.3), s = std::sin(0.3);
            const double qx = 0.5 + c * x - s * y, qy = -0.25 + s * x + c * y;
            best = std::min(best, std::hypot(p.x() - qx, p.y() - qy));
        }
        return best;
    };
    for (const auto& loop : {ellipseLoop, reversedLoop(ellipseLoop)}) {
        // Outside, near the curve and deep inside.
        for (const Vector2f& p : {Vector2f(3, 1), Vector2f(-1, 0.2f), Vector2f(0.7f, 1.5f), Vector2f(2.3f, 0.5f),
                                  Vector2f(-1.2f, -1.2f), Vector2f(0.5f, 0.6f)}) {
            const float d = signedDistanceToCurvedBoundary(p, loop);
            EXPECT_NEAR(std::fabs(d), nearestOnEllipse(p), 2e-4) << p.transpose();
            const Vector2f l = p - Vector2f(0.5f, -0.25f);
            // Turns the point back by 0.3 into the ellipse's own axes, where the inside test is
            // simply (x/2)² + y² < 1. This checks the sign independently of the ray crossings.
            const float lx = std::cos(0.3f) * l.x() + std::sin(0.3f) * l.y();
            const float ly = -std::sin(0.3f) * l.x() + std::cos(0.3f) * l.y();
            EXPECT_EQ(d < 0, (lx / 2) * (lx / 2) + ly * ly < 1) << p.transpose();
            EXPECT_NEAR(eightLane0(p, loop), d, 1e-6f);
        }
        const Vector2f onTop = ellipsePoint({0.5f, -0.25f}, 2, 1, 0.3f, pi / 2);
        // At parameter pi / 2 the point is the end of the minor axis, where the outward normal is
        // the ellipse's own y axis turned by 0.3.
        const Vector2f normal = Vector2f(-std::sin(0.3f), std::cos(0.3f));
        expectVectorNear(signedDistanceToCurvedBoundaryWithGradient(onTop, loop).gradient, normal, "on the ellipse");
    }
}

// A ray through a vertex where an arc meets a line counts the arc as a line
// to its end would count: a clockwise arc leaving a vertex downwards, or one
// arriving at it upwards, crosses nothing there.
TEST(CurvedBoundaryTest, ArcsMeetingTheRayAtTheirEndsCountAsLinesWould) {
    // A 6 × 4 block, its top a clockwise half circle dipping to y = 1.
    const std::vector<CurveSegment2D> notch = {lineSegment({0, 0}, {6, 0}), lineSegment({6, 0}, {6, 4}),
                                               circleArc({3, 4}, 3, 0, pi, true), lineSegment({0, 4}, {0, 0})};
    // The block run clockwise, its top a clockwise dome up to y = 7.
    const std::vector<CurveSegment2D> dome = {lineSegment({0, 0}, {0, 4}), circleArc({3, 4}, 3, -pi, -2 * pi, true),
                                              lineSegment({6, 4}, {6, 0}), lineSegment({6, 0}, {0, 0})};
    const struct {
        const char* what;
        // A reference, not a copy: the loops named in the table must outlive it.
        const std::vector<CurveSegment2D>& loop;
        Vector2f p;
        float distance;
    } cases[] = {
        {"in the notch, level with its ends", notch, {3, 4}, 3},
        {"left of the notch's end", notch, {-0.5f, 4}, 0.5f},
        {"right of the notch's start", notch, {6.5f, 4}, 0.5f},
        {"under the notch", notch, {3, 0.5f}, -0.5f},
        {"under the dome, level with its ends", dome, {3, 4}, -3},
        {"left of the dome's start", dome, {-0.5f, 4}, 0.5f},
        {"above the dome", dome, {3, 7.5f}, 0.5f},
    };
    for (const auto& c : cases) {
        expectDistance(c.loop, c.p, c.distance, 1e-5f, c.what);
        expectDistance(reversedLoop(c.loop), c.p, c.distance, 1e-5f, std::string(c.what) + ", run the other way");
    }
}

// At and near the centre the nearest points are the ends of the minor axis,
// or between them and the major axis: never the far ends of the major axis.
TEST(CurvedBoundaryTest, EllipsesAreMeasuredRightAtAndNearTheirCentre) {
    const Vector2f centre(1, 2);
    const float rotation = 0.3f, a = 4;
    // The minor semi-axes are 3.2, 2 and 0.8. Even for the flattest ellipse the offsets below stay
    // inside, so a negative sign is expected throughout.
    for (const float ratio : {1.25f, 2.0f, 5.0f}) {
        const float b = a / ratio;
        const auto nearestOnEllipse = [&](const Vector2f& p) {
            double best = 1e30;
            for (int k = 0; k < 100000; ++k) {
                const double t = 2 * M_PI * k / 100000;
                const double x = a * std::cos(t), y = b * std::sin(t);
                const double qx = centre.x() + std::cos(rotation) * x - std::sin(rotation) * y;
                const double qy = centre.y() + std::sin(rotation) * x + std::cos(rotation) * y;
                best = std::min(best, std::hypot(p.x() - qx, p.y() - qy));
            }
            return best;
        };
        const std::vector<CurveSegment2D> halves = {
            ellipseArc(centre, a, b, rotation, 0, pi), ellipseArc(centre, a, b, rotation, pi, 2 * pi)};
        // The halves are cut at the ends of the major axis; these quarters are cut at odd
        // multiples of pi / 4, so the ends of both axes lie within an arc. The result must not
        // depend on where the cuts fall.
        const std::vector<CurveSegment2D> quarters = {ellipseArc(centre, a, b, rotation, -pi / 4, pi / 4),
                                                      ellipseArc(centre, a, b, rotation, pi / 4, 3 * pi / 4),
                                                      ellipseArc(centre, a, b, rotation, 3 * pi / 4, 5 * pi / 4),
                                                      ellipseArc(centre, a, b, rotation, 5 * pi / 4, 7 * pi / 4)};
        for (const auto& loop : {halves, reversedLoop(halves), quarters, reversedLoop(quarters)}) {
            for (const Vector2f& offset : {Vector2f(0, 0), Vector2f(0.3f, 0), Vector2f(0, 0.1f), Vector2f(-0.5f, 0.2f),
                                           Vector2f(1.5f, -0.05f), Vector2f(0.01f, 0.01f)}) {
                const Vector2f p = centre + offset;
                const float d = signedDistanceToCurvedBoundary(p, loop);
                EXPECT_LT(d, 0) << "ratio " << ratio << " at " << offset.transpose();
                EXPECT_NEAR(-d, nearestOnEllipse(p), 2e-4) << "ratio " << ratio << " at " << offset.transpose();
                EXPECT_NEAR(eightLane0(p, loop), d, 1e-6f);
            }
        }
        // Both ends of the minor axis are equally near here, so the answer is the minor semi-axis
        // exactly, without relying on the sampling.
        EXPECT_NEAR(signedDistanceToCurvedBoundary(centre, halves), -b, 1e-5) << "ratio " << ratio;
    }
}

// The curve is measured by its chords, not exactly. The chord from t = 7/16 at about (0.1404,
// 1.7383) to the top (0, 1.75) has the normal (0.0832, 0.9965), so (0, 1.5) is 0.25 · 0.9965 =
// 0.2491 away rather than 0.25. Another number of chords would change the expected values.
TEST(CurvedBoundaryTest, BezierUsesItsSixteenChordPolyline) {
    for (const auto& loop : {bulgeLoop, reversedLoop(bulgeLoop)}) {
        // The chords beside the top vertex (0, 1.75) pass slightly nearer.
        expectDistance(loop, {0, 1.5f}, -0.24913f, 1e-4f, "below the bulge's top");
        expectDistance(loop, {0, 2}, 0.25f, 1e-6f, "above it");
        expectDistance(loop, {0, 0}, -1, 1e-6f, "nearest is the bottom edge");
        // On the top vertex: the normal at the middle of the first nearest chord.
        const Vector2f g = signedDistanceToCurvedBoundaryWithGradient({0, 1.75f}, loop).gradient;
        EXPECT_NEAR(g.norm(), 1, 1e-6f);
        // The two chords at the top lean to opposite sides, and which one comes first depends on
        // the running direction, so only the size of x is fixed.
        EXPECT_NEAR(std::fabs(g.x()), 0.08315f, 1e-4f);
        EXPECT_GT(g.y(), 0.99f);
    }
}

TEST(CurvedBoundaryTest, EightLanesEqualTheScalarFormOnRandomPoints) {
    auto withZeroLength = squareLoop;
    // A line whose ends coincide has no length to divide by when a point is projected onto it; it
    // must neither bring in a NaN nor add a crossing.
    withZeroLength.insert(withZeroLength.begin() + 1, lineSegment({1, -1}, {1, -1}));
    // One closed counter-clockwise loop with all four kinds: the circle arc bulges right to x = 2,
    // and the ellipse arc, its major axis turned upright, bulges left to x = -1.5.
    const std::vector<CurveSegment2D> mixed = {
        lineSegment({-1, -1}, {1, -1}), circleArc({1, 0}, 1, -pi / 2, pi / 2, false),
        bezier({1, 1}, {0.5f, 2}, {-0.5f, 2}, {-1, 1}), ellipseArc({-1, 0}, 1, 0.5f, pi / 2, 0, pi)};
    struct Case {
        const char* name;
        std::vector<CurveSegment2D> loop;
    } cases[] = {{"square", squareLoop},
                 {"zero-length line", withZeroLength},
                 {"circle", circleLoop},
                 {"ellipse", ellipseLoop},
                 {"bezier", bulgeLoop},
                 {"mixed", mixed},
                 {"reversed mixed", reversedLoop(mixed)}};
    for (const auto& c : cases) {
        expectLanesMatchScalar(
            randomPoints(256, -3, 3, 11),
            [&](Float8 xs, Float8 ys) { return signedDistanceToCurvedBoundary8(xs, ys, c.loop); },
            [&](float x, float y) {
                return signedDistanceToCurvedBoundary({x, y}, c.loop);
            },
            c.name);
        for (const auto& [x, y] : randomPoints(64, -3, 3, 12)) {
            // Exact equality on purpose: asking for the gradient as well must not change a single
            // bit of the distance.
            EXPECT_EQ(signedDistanceToCurvedBoundaryWithGradient({x, y}, c.loop).distance,
                      signedDistanceToCurvedBoundary({x, y}, c.loop))
                << c.name;
        }
    }
}

TEST(CurvedBoundaryTest, BoundingBoxes) {
    const CurveSegment2D quarter = circleArc({0, 0}, 1, 0, 1.5707963f, false);
    std::vector<CurveSegment2D> one = {quarter};
    auto box = curveSegmentsBBox(one);
    // The ends are computed from rounded angles, so this box is compared with a tolerance, unlike
    // the exact ones below.
    expectVectorNear(box.min, {0, 0}, "quarter min");
    expectVectorNear(box.max, {1, 1}, "quarter max");
    one[0].params2.y() = 1;  // clockwise: the other three quarters
    box = curveSegmentsBBox(one);
    // Run clockwise from 0 to pi / 2, the arc passes (0, -1) and (-1, 0). The box must include
    // these extreme points, which are not ends of the record.
    EXPECT_EQ(box.min, Vector2f(-1, -1));
    EXPECT_EQ(box.max, Vector2f(1, 1));

    box = curveSegmentsBBox(bulgeLoop);
    EXPECT_EQ(box.min, Vector2f(-1, -1));
    // The curve itself only reaches y = 1.75; the box takes the control points at y = 2 and so may
    // be larger than the curve, but never cuts it off.
    EXPECT_EQ(box.max, Vector2f(1, 2)) << "the control polygon";
    const std::vector<CurveSegment2D> smallEllipseArc = {ellipseArc({5, 5}, 2, 1, 0.3f, 0, 0.1f)};
    box = curveSegmentsBBox(smallEllipseArc);
    // The larger semi-axis, 2, is applied in both directions around (5, 5), whatever the rotation
    // and although the arc sweeps only 0.1.
    EXPECT_EQ(box.min, Vector2f(3, 3)) << "the square of the whole ellipse";
    EXPECT_EQ(box.max, Vector2f(7, 7));
    std::vector<CurveSegment2D> withNaN = {lineSegment({0, 0}, {1, 1}), lineSegment({std::nanf(""), 2}, {0, 0})};
    box = curveSegmentsBBox(withNaN);
    EXPECT_EQ(box.min, Vector2f(0, 0));
    // The NaN is passed over by itself and does not discard its point: the y of 2 beside it still
    // raises the maximum, while x keeps the 1 of the first line.
    EXPECT_EQ(box.max, Vector2f(1, 2));
}
