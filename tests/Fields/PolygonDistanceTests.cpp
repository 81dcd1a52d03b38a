/*
 * Checks signed distances to closed 2D polygons, negative inside, in three forms that must agree:
 * scalar, scalar with gradient, and eight lanes at once. Small shapes with hand-worked answers fix
 * the sign, the tie-breaking and the degenerate cases, and random stars then hold the lane forms
 * to the scalar ones. The later tests cover miter vectors, which say how far each vertex travels
 * per unit of offset: they feed the offset distance and firstEdgeCollapse, which finds the offset
 * at which an edge shrinks to nothing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "Design/Fields/LaneMath.hpp"
#include "Design/Fields/PolygonDistance.hpp"
#include "FieldTestSupport.hpp"

using namespace brenmoor;
using Eigen::Vector2f;

namespace {

// Either component of a unit vector along the diagonal.
const float rootHalf = std::sqrt(0.5f);

const Polygon2f squareCCW = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
// The same corners as squareCCW in the opposite order, starting from the same vertex. Its closing
// edge is therefore the bottom one, not the left one.
const Polygon2f squareCW = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};

float lane0(Float8 v) { return v[0]; }

// All three forms of the plain polygon distance at one point.
void expectDistanceInAllForms(const Polygon2f& polygon, Vector2f p, float expected, const char* what) {
    EXPECT_FLOAT_EQ(signedDistanceToPolygon(p, polygon), expected) << what;
    EXPECT_FLOAT_EQ(signedDistanceToPolygonWithGradient(p, polygon).distance, expected) << what;
    // The coordinates are spread over all lanes, so lane 0 speaks for the whole result.
    EXPECT_FLOAT_EQ(lane0(signedDistanceToPolygon8(p.x(), p.y(), polygon)), expected) << what;
}

// The tolerance is absolute because many expected components are 0, where a relative comparison
// would reject tiny rounding errors.
void expectVectorClose(Vector2f actual, Vector2f expected, const std::string& what) {
    EXPECT_NEAR(actual.x(), expected.x(), 1e-6f) << what;
    EXPECT_NEAR(actual.y(), expected.y(), 1e-6f) << what;
}

// A star-shaped polygon with random radii, so it is concave but simple.
Polygon2f randomStar(std::mt19937& random, int n) {
    std::uniform_real_distribution<float> radius(0.5f, 3.0f);
    Polygon2f polygon;
    for (int k = 0; k < n; ++k) {
        // The angles rise in even steps short of a full turn, so the vertices run
        // counter-clockwise around the origin and no two edges cross, whatever the radii. The
        // lower radius bound of 0.5 keeps the vertices off the origin.
        const float angle = 6.283185f * static_cast<float>(k) / static_cast<float>(n);
        const float r = radius(random);
        polygon.emplace_back(r * std::cos(angle), r * std::sin(angle));
    }
    return polygon;
}

}  // namespace

TEST(PolygonDistanceTest, SquareDistancesInBothOrientations) {
    struct Case {
        Vector2f p;
        float expected;
    } cases[] = {
        {{0.5f, 0.5f}, -0.5f}, {{2, 0.5f}, 1}, {{2, 2}, std::sqrt(2.0f)}, {{0.5f, -1}, 1}, {{0.25f, 0.5f}, -0.25f}};
    // Both windings must give the same sign, so it cannot come from the order of the vertices. For
    // (2, 2) the nearest point is the corner (1, 1), hence √2.
    for (const auto& c : cases) {
        expectDistanceInAllForms(squareCCW, c.p, c.expected, "counter-clockwise");
        expectDistanceInAllForms(squareCW, c.p, c.expected, "clockwise");
    }
}

TEST(PolygonDistanceTest, GradientsOfTheCounterClockwiseSquare) {
    struct Case {
        const char* what;
        Vector2f p;
        Vector2f expected;
    } cases[] = {
        {"edge interior outside", {0.5f, -1}, {0, -1}},
        {"vertex region", {2, 2}, {rootHalf, rootHalf}},
        {"centre: first of four equal edges (closing edge)", {0.5f, 0.5f}, {-1, 0}},
        {"exactly on a vertex: the edge ending there", {1, 0}, {0, -1}},
        {"inside near an edge points out", {0.9f, 0.5f}, {1, 0}},
    };
    // Edges are visited from the closing edge on, and a later one wins only if strictly nearer. At
    // the centre all four are 0.5 away, so the left edge (0, 1)–(0, 0) stays and gives (−1, 0). At
    // (1, 0) the bottom edge comes before the right one and gives (0, −1).
    for (const auto& c : cases) {
        expectVectorClose(signedDistanceToPolygonWithGradient(c.p, squareCCW).gradient, c.expected, c.what);
    }
    // Clockwise: the same outward directions.
    expectVectorClose(signedDistanceToPolygonWithGradient({0.5f, -1}, squareCW).gradient, {0, -1}, "clockwise edge");
    expectVectorClose(signedDistanceToPolygonWithGradient({0.9f, 0.5f}, squareCW).gradient, {1, 0}, "clockwise inside");
}

TEST(PolygonDistanceTest, InsideVertexRegionGradientPointsAwayFromTheBoundary) {
    // Inside an L-shape near its reflex corner (1, 1): the nearest point is the
    // vertex, and the distance grows (less negative) towards it.
    const Polygon2f lShape = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
    // The vertex is 0.2 away on each axis, so the distance is −√0.08. The vector from the vertex
    // to the point is (−0.2, −0.2); the negative sign inside turns it round, and the gradient
    // points at the vertex.
    const auto result = signedDistanceToPolygonWithGradient({0.8f, 0.8f}, lShape);
    EXPECT_NEAR(result.distance, -std::sqrt(0.08f), 1e-6f);
    expectVectorClose(result.gradient, {rootHalf, rootHalf}, "towards the reflex vertex");
    // The notch is outside.
    EXPECT_GT(signedDistanceToPolygon({1.5f, 1.5f}, lShape), 0);
}

TEST(PolygonDistanceTest, RayThroughVerticesCountsEachOnce) {
    const Polygon2f diamond = {{0, 0}, {1, 0.5f}, {0, 1}, {-0.5f, 0.5f}};
    // From here a ray towards +x meets two vertices, (−0.5, 0.5) and (1, 0.5). Counted once each
    // they make an even number, so the point is outside.
    expectDistanceInAllForms(diamond, {-1, 0.5f}, 0.5f, "diamond");
    // From inside, the ray leaves through the vertex (1, 0.5): counted once.
    expectDistanceInAllForms(diamond, {0.25f, 0.5f}, -0.375f / std::sqrt(1.25f), "inside on the vertex ray");
}

TEST(PolygonDistanceTest, FewerThanThreeVerticesAreEverywhereOutside) {
    for (const Polygon2f& polygon : {Polygon2f{}, Polygon2f{{0, 0}}, Polygon2f{{0, 0}, {1, 0}}}) {
        EXPECT_EQ(signedDistanceToPolygon({0, 0}, polygon), greatestFloat);
        const auto withGradient = signedDistanceToPolygonWithGradient({0, 0}, polygon);
        EXPECT_EQ(withGradient.distance, greatestFloat);
        EXPECT_EQ(withGradient.gradient, Vector2f(0, 1));
        const Float8 lanes = signedDistanceToPolygon8(Float8(0), Float8(0), polygon);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(lanes[i], greatestFloat);
        // The polygon doubles as its own miter list, so the counts match and it is the number of
        // vertices that leads to greatestFloat.
        EXPECT_EQ(signedDistanceToOffsetPolygon({0, 0}, polygon, polygon, 0), greatestFloat);
        EXPECT_EQ(computeMiterVectors(polygon, true), Polygon2f(polygon.size(), Vector2f::Zero()));
        // Without an interior to shrink into, the input comes back unchanged.
        EXPECT_EQ(offsetPolygonInterior(polygon, 0.1f), polygon);
    }
}

TEST(PolygonDistanceTest, DuplicatedVerticesChangeNoDistanceOrSign) {
    // The repeated (1, 0) and the repeated closing (0, 0) each add an edge of length zero, which
    // must neither divide by its length nor count as a crossing.
    const Polygon2f withDuplicates = {{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
    for (const auto& [x, y] : randomPoints(64, -1, 2, 7)) {
        const Vector2f p(x, y);
        const float expected = signedDistanceToPolygon(p, squareCCW);
        EXPECT_FLOAT_EQ(signedDistanceToPolygon(p, withDuplicates), expected);
        EXPECT_FLOAT_EQ(signedDistanceToPolygonWithGradient(p, withDuplicates).distance, expected);
        EXPECT_FLOAT_EQ(lane0(signedDistanceToPolygon8(x, y, withDuplicates)), expected);
    }
    // The repeated closing vertex is a zero-length closing edge: right at V(0)
    // no edge is strictly nearer, and the gradient gives up.
    EXPECT_EQ(signedDistanceToPolygonWithGradient({0, 0}, withDuplicates).gradient, Vector2f(0, 1));
}

TEST(PolygonDistanceTest, EightLanesEqualTheScalarFormOnRandomPolygons) {
    std::mt19937 random(42);
    for (int round = 0; round < 20; ++round) {
        Polygon2f polygon = randomStar(random, 3 + round);
        // Rounds 0 and 12 get both this duplicate and the repeated closing vertex below.
        if (round % 3 == 0) polygon.insert(polygon.begin() + 1, polygon[1]);  // zero-length edge
        if (round % 4 == 0) polygon.push_back(polygon.front());               // repeated closing vertex
        expectLanesMatchScalar(
            randomPoints(64, -4, 4, round),
            [&](Float8 xs, Float8 ys) { return signedDistanceToPolygon8(xs, ys, polygon); },
            [&](float x, float y) {
                return signedDistanceToPolygon({x, y}, polygon);
            },
            "polygon");
        // Even rounds use outward miters, odd rounds inward ones.
        const Polygon2f miters = computeMiterVectors(polygon, round % 2 == 0);
        // Each lane has its own offset, including zero and negative ones, so a lane that used its
        // neighbour's step would fail.
        const Float8 steps(0, 0.1f, -0.1f, 0.25f, 0.5f, -0.3f, 1, 0.05f);
        expectLanesMatchScalar(
            randomPoints(64, -4, 4, round + 100),
            [&](Float8 xs, Float8 ys) { return signedDistanceToOffsetPolygon8(xs, ys, polygon, miters, steps); },
            [&, lane = 0](float x, float y) mutable {
                // The counter picks the step of the matching lane. It relies on the scalar form
                // being called exactly once per point, in lane order and in groups of eight; an
                // extra call would shift all later steps.
                return signedDistanceToOffsetPolygon({x, y}, polygon, miters, steps[lane++ % 8]);
            },
            "offset polygon");
    }
}

TEST(PolygonDistanceTest, OffsetPolygonDistance) {
    const Polygon2f miters = computeMiterVectors(squareCCW, true);
    for (const auto& [x, y] : randomPoints(32, -1, 2, 3)) {
        // A step of 0 must give exactly the plain distance, without a tolerance.
        EXPECT_EQ(
            signedDistanceToOffsetPolygon({x, y}, squareCCW, miters, 0), signedDistanceToPolygon({x, y}, squareCCW));
    }
    // Grown by 0.5 on every side: the square [-0.5, 1.5]².
    EXPECT_FLOAT_EQ(signedDistanceToOffsetPolygon({0.5f, 0.5f}, squareCCW, miters, 0.5f), -1);
    // The right side has moved from x = 1 to 1.5, and 3 − 1.5 = 1.5.
    EXPECT_FLOAT_EQ(signedDistanceToOffsetPolygon({3, 0.5f}, squareCCW, miters, 0.5f), 1.5f);
    EXPECT_FLOAT_EQ(lane0(signedDistanceToOffsetPolygon8(3, 0.5f, squareCCW, miters, Float8(0.5f))), 1.5f);

    const Polygon2f pentagon = {{0, 0}, {2, 0}, {3, 1}, {1, 2}, {-1, 1}};
    // Four miters for five vertices. The query point lies inside the pentagon, so greatestFloat
    // can only come from the mismatch.
    const Polygon2f fourMiters(4, Vector2f(1, 0));
    EXPECT_EQ(signedDistanceToOffsetPolygon({0.5f, 0.5f}, pentagon, fourMiters, 0.1f), greatestFloat);
    EXPECT_EQ(signedDistanceToOffsetPolygon8(Float8(0.5f), Float8(0.5f), pentagon, fourMiters, Float8(0.1f))[3],
              greatestFloat);
}

TEST(PolygonDistanceTest, MiterVectorsOfTheSquare) {
    // A miter moves both edges at its vertex outward by one unit, so at a right angle it is √2
    // long, with components of ±1.
    const Polygon2f outward = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    EXPECT_EQ(computeMiterVectors(squareCCW, true), outward);
    Polygon2f inward;
    for (const auto& m : outward) inward.push_back(-m);
    EXPECT_EQ(computeMiterVectors(squareCCW, false), inward);
    // The clockwise square's vertices (0,0), (0,1), (1,1), (1,0): still outward.
    EXPECT_EQ(computeMiterVectors(squareCW, true), (Polygon2f{{-1, -1}, {-1, 1}, {1, 1}, {1, -1}}));
    // A hairpin (an edge running straight back) gets a zero miter.
    const Polygon2f hairpin = {{0, 0}, {2, 0}, {1, 0}, {1, 1}};
    // The edges at (2, 0) have opposite normals, which cancel: a miter there would have to be
    // infinitely long.
    EXPECT_EQ(computeMiterVectors(hairpin, true)[1], Vector2f(0, 0));
}

TEST(PolygonDistanceTest, InteriorOffset) {
    const Polygon2f inset = offsetPolygonInterior(squareCCW, 0.1f);
    const Polygon2f expected = {{0.1f, 0.1f}, {0.9f, 0.1f}, {0.9f, 0.9f}, {0.1f, 0.9f}};
    ASSERT_EQ(inset.size(), 4u);
    for (int k = 0; k < 4; ++k) expectVectorClose(inset[k], expected[k], "inset vertex");
    const Polygon2f insetCW = offsetPolygonInterior(squareCW, 0.1f);
    // A positive distance moves inward for either winding: (0, 1) goes to (0.1, 0.9).
    expectVectorClose(insetCW[1], {0.1f, 0.9f}, "clockwise inset vertex");

    // A very sharp spike moves by at most 4·d.
    const Polygon2f spike = {{0, 0}, {10, 0.05f}, {0, 0.1f}, {-1, 0.05f}};
    // The tip's half angle is about 0.005, so a full miter would move it about 0.1/0.005 = 20. The
    // lower bound below shows that the move is cut to the limit of 0.4 and not dropped.
    const Polygon2f moved = offsetPolygonInterior(spike, 0.1f);
    EXPECT_LE((moved[1] - spike[1]).norm(), 0.4f + 1e-6f);
    EXPECT_GT((moved[1] - spike[1]).norm(), 0.39f);
    // A vertex with a zero-length edge is copied unchanged.
    const Polygon2f repeated = {{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}};
    EXPECT_EQ(offsetPolygonInterior(repeated, 0.1f)[1], Vector2f(1, 0));
}

TEST(PolygonDistanceTest, EdgesCollapseWhereTheMiteredOffsetWouldFold) {
    struct Case {
        const char* what;
        Polygon2f polygon;
        float expected;  // the inset that turns an edge back, by hand
    };
    // The end edge (10, 0)–(10, 4) loses length at both corners, 4 − 2t, and reaches zero at t =
    // 2. The edge (10, 4)–(4, 4) loses t at its outer corner but gains t at the reflex corner, so
    // it keeps its length of 6.
    const Polygon2f ell = {{0, 0}, {10, 0}, {10, 4}, {4, 4}, {4, 10}, {0, 10}};
    const std::vector<Case> cases = {
        {"square 10: half its side", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 5},
        {"rectangle 10 x 30: half its narrow side", {{0, 0}, {30, 0}, {30, 10}, {0, 10}}, 5},
        {"clockwise rectangle", {{0, 0}, {0, 10}, {30, 10}, {30, 0}}, 5},
        // 3-4-5 right triangle: inradius (3 + 4 − 5) / 2.
        {"right triangle 3-4-5: its inradius", {{0, 0}, {4, 0}, {0, 3}}, 1},
        // Arms 4 wide: their ends close at 2.
        {"L with arms 4 wide", ell, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Passing false asks for miters that point into the polygon whatever its winding, so the
        // clockwise rectangle collapses at the same inset as the other one.
        const Polygon2f inward = computeMiterVectors(c.polygon, false);
        EXPECT_NEAR(firstEdgeCollapse(c.polygon, inward), c.expected, 1e-4f);
    }
    // Growing a convex outline shortens no edge.
    EXPECT_EQ(
        firstEdgeCollapse(squareCCW, computeMiterVectors(squareCCW, true)), std::numeric_limits<float>::infinity());
}
