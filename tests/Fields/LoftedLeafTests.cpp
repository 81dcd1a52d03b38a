#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "Design/Bodies/LoftedBody.hpp"
#include "Design/Design.hpp"
#include "Design/Fields/LaneMath.hpp"
#include "Design/Fields/SDFLoftedPolygon.hpp"
#include "FieldTestSupport.hpp"
#include "LogCapture.hpp"
#include "ProfileBodies.hpp"
#include "TestLeaves.hpp"

using namespace brenmoor;
using namespace profilebodies;
using Eigen::Vector2d;
using Eigen::Vector3f;

namespace {

// The square of half-width w about (cx, cy), counter-clockwise.
Outline reversed(const Outline& outline) { return Outline(outline.rbegin(), outline.rend()); }

class LoftedLeafTest : public ::testing::Test {
protected:
    SDFLoftedPolygon leaf(const LoftedBody& body, float edgeRadius = 0) {
        return SDFLoftedPolygon(body, *design, std::nullopt, edgeRadius);
    }
    // Squares of half-width 2 on z = 0 and z = 4.
    SDFLoftedPolygon prism(float edgeRadius = 0) { return leaf(*loft(planeXY, square(2), top, square(2)), edgeRadius); }

    std::shared_ptr<Design> design = Design::create();
    int top = horizontalPlane(design, 4);
    LogCapture log;
};

std::vector<Vector3f> randomPoints3(int count, float lo, float hi, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> coordinate(lo, hi);
    std::vector<Vector3f> points;
    for (int i = 0; i < count; ++i) points.emplace_back(coordinate(random), coordinate(random), coordinate(random));
    return points;
}

void expectSameField(const SDFEvaluable& a, const SDFEvaluable& b, const char* what) {
    for (const Vector3f& p : randomPoints3(200, -4, 6, 3)) {
        EXPECT_NEAR(a.evaluate(p), b.evaluate(p), 1e-4f) << what << " at " << p.transpose();
    }
}

}  // namespace

TEST_F(LoftedLeafTest, SidesAreResampledToOneCount) {
    // The 40-gon's points, and the triangle's two corners that fall between
    // them (its first lies against the 40-gon's first point).
    const auto triangle = leaf(*loft(planeXY, regularPolygon(3, 2), top, regularPolygon(40, 3)));
    EXPECT_EQ(triangle.startWorld.size(), 42u);
    EXPECT_EQ(triangle.endWorld.size(), 42u);
    const auto fine = leaf(*loft(planeXY, regularPolygon(600, 3), top, square(2)));
    EXPECT_EQ(fine.startWorld.size(), 512u);
    EXPECT_EQ(fine.endWorld.size(), 512u);
    for (const auto& p : fine.endWorld) EXPECT_FLOAT_EQ(p.z(), 4);
}

TEST_F(LoftedLeafTest, WindingAndNormalSignsLeaveTheFieldAlone) {
    const auto plain = leaf(*loft(planeXY, square(2), top, square(1, 0.5, 0)));
    const auto clockwiseStart = leaf(*loft(planeXY, reversed(square(2)), top, square(1, 0.5, 0)));
    expectSameField(plain, clockwiseStart, "clockwise start");
    // The plane's frame is mirrored (v = −y), so its sketch point (0.5, 0) is still world (0.5, 0).
    const int downward = horizontalPlane(design, 4, -1);
    const auto awayNormal = leaf(*loft(planeXY, square(2), downward, square(1, 0.5, 0)));
    EXPECT_TRUE(awayNormal.endNormal.isApprox(Vector3f(0, 0, 1)));
    expectSameField(plain, awayNormal, "end normal pointing away");
    // The loft runs downwards from the upper plane just as well.
    const auto downwards = leaf(*loft(top, square(1, 0.5, 0), planeXY, square(2)));
    EXPECT_TRUE(downwards.startNormal.isApprox(Vector3f(0, 0, -1)));
    expectSameField(plain, downwards, "loft from the upper plane");
}

TEST_F(LoftedLeafTest, PrismBetweenIdenticalSquares) {
    const auto field = prism();
    struct Case {
        Vector3f p;
        float expected;
    };
    const Case cases[] = {
        {{1, 0.3f, 1.5f}, -1},        // nearer the side than the caps
        {{0.2f, 0, 0.5f}, -0.5f},     // nearer the bottom cap
        {{0, 0, 3.9f}, -0.1f},        // nearer the top cap
        {{0, 0, 5}, 1},               // above the end plane
        {{3, 0, 2}, 1},               // beside the side
        {{3, 0, 5}, std::sqrt(2.0f)}  // beyond the edge
    };
    for (const auto& c : cases) EXPECT_NEAR(field.evaluate(c.p), c.expected, 1e-5f) << c.p.transpose();
    EXPECT_TRUE(field.boundingBox().min.isApprox(Vector3f(-2, -2, 0)));
    EXPECT_TRUE(field.boundingBox().max.isApprox(Vector3f(2, 2, 4)));
}

TEST_F(LoftedLeafTest, EdgeRadiusRoundsOnlyTheSideToCapEdge) {
    const auto sharp = prism(0);
    const auto rounded = prism(1);
    const Vector3f edge(2, 0, 4);
    EXPECT_NEAR(sharp.evaluate(edge), 0, 1e-6f);
    EXPECT_NEAR(rounded.evaluate(edge), 0.41421354f, 1e-6f);
    EXPECT_NEAR(rounded.evaluate8(Float8(2), Float8(0), Float8(4))[3], 0.41421354f, 1e-6f);
    // Wherever d or c is at most −1 the rounding changes nothing.
    for (const Vector3f& p : {Vector3f(0, 0, 2), Vector3f(0.5f, 0, 3.5f), Vector3f(1.9f, 0, 1), Vector3f(0, 0, 6)}) {
        EXPECT_NEAR(sharp.evaluate(p), rounded.evaluate(p), 1e-6f) << p.transpose();
    }
}

TEST_F(LoftedLeafTest, HolesPairByNearestCentroidInStartOrder) {
    const Eigen::Matrix4f identity = Eigen::Matrix4f::Identity();
    using Pairs = std::vector<std::pair<int, int>>;
    // Start hole 1 lies on the end hole, yet start hole 0 takes it.
    EXPECT_EQ(
        SDFLoftedPolygon::pairHoles({square(0.2, -1, 0), square(0.2, 1, 0)}, {square(0.2, 1, 0)}, identity, identity),
        (Pairs{{0, 0}}));
    // End hole 1 is nearest to both start holes.
    EXPECT_EQ(SDFLoftedPolygon::pairHoles(
                  {square(0.2, -1, 0), square(0.2, 1, 0)}, {square(0.2, 20, 0), square(0.2, 0, 0)}, identity, identity),
              (Pairs{{0, 1}, {1, 0}}));
    // Equal distances: the lower index.
    EXPECT_EQ(SDFLoftedPolygon::pairHoles({square(0.2)}, {square(0.2, 1, 0), square(0.2, -1, 0)}, identity, identity),
              (Pairs{{0, 0}}));
    EXPECT_TRUE(SDFLoftedPolygon::pairHoles({}, {square(0.2)}, identity, identity).empty());

    // Two start holes and one end hole: one through-hole, from start hole 0.
    const auto field =
        leaf(*loft(planeXY, square(2), top, square(2), std::vector<Outline>{square(0.5, -1, 0), square(0.5, 1, 0)},
                   std::vector<Outline>{square(0.5, 1, 0)}));
    ASSERT_EQ(field.startHolesWorld.size(), 1u);
    ASSERT_EQ(field.endHolesWorld.size(), 1u);
    EXPECT_NEAR(field.startHolesWorld[0][0].x() + field.startHolesWorld[0][2].x(), -2, 1e-5f);
    EXPECT_GT(field.evaluate({-1, 0, 0.1f}), 0);          // in the hole at its start
    EXPECT_GT(field.evaluate({1, 0, 3.9f}), 0);           // in the hole at its end
    EXPECT_LT(field.evaluate({1, 0, 0.1f}), 0);           // start hole 1 was dropped
    EXPECT_NEAR(field.evaluate({0, 0, 2}), 0.5f, 1e-5f);  // the hole half way
    EXPECT_NEAR(field.evaluate({0, 1, 2}), -0.5f, 1e-5f);
}

TEST_F(LoftedLeafTest, DegenerateSides) {
    // A side of one point cannot be resampled: positive infinity everywhere.
    const auto point = leaf(*loft(planeXY, {{0.5, 0.5}}, top, square(2)));
    EXPECT_EQ(point.startWorld.size(), 1u);
    for (const Vector3f& p : {Vector3f(0, 0, 2), Vector3f(5, 5, 5)}) EXPECT_EQ(point.evaluate(p), INFINITY);
    EXPECT_EQ(point.evaluate8(Float8(0), Float8(0), Float8(2))[0], INFINITY);
    EXPECT_TRUE(point.boundingBox().min.isApprox(Vector3f(-2, -2, 0)));
    EXPECT_TRUE(point.boundingBox().max.isApprox(Vector3f(2, 2, 4)));
    // Both sides empty: the box spans the origins.
    const auto empty = leaf(*loft(planeXY, {}, top, {}));
    EXPECT_TRUE(empty.boundingBox().min.isApprox(Vector3f(0, 0, 0)));
    EXPECT_TRUE(empty.boundingBox().max.isApprox(Vector3f(0, 0, 4)));
    EXPECT_GT(empty.evaluate({0, 0, 2}), 0);
}

TEST_F(LoftedLeafTest, RotationCarriesOneDirectionOntoAnother) {
    const Vector3f v(1, 2, 3);
    EXPECT_EQ(SDFLoftedPolygon::rotate(v, {0, 0, 1}, {0, 0, -1}), -v);
    EXPECT_EQ(SDFLoftedPolygon::rotate(v, {0, 0, 1}, {0, 0, 1}), v);
    EXPECT_TRUE(SDFLoftedPolygon::rotate({1, 0, 0}, {0, 0, 1}, {1, 0, 0}).isApprox(Vector3f(0, 0, -1)));
    EXPECT_TRUE(SDFLoftedPolygon::normalizeOrZ({0, 0, 1e-9f}).isApprox(Vector3f(0, 0, 1)));
}

TEST_F(LoftedLeafTest, MissingPlaneGivesAnEmptyLeafAndOneWarning) {
    const auto field = leaf(*loft(planeXY, square(2), 9, square(2)));
    const auto messages = log.take(AppLogCategory::mesh);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Loft SDF 'Loft' uses sketch plane 9, which does not exist; the body will be empty.");
    EXPECT_EQ(field.evaluate({0, 0, 0}), greatestFloat);
    EXPECT_EQ(field.evaluateWithGradient({0, 0, 0}).value, greatestFloat);
    const Float8 lanes = field.evaluate8(Float8(0), Float8(1), Float8(2));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(lanes[i], greatestFloat);
    EXPECT_TRUE(field.boundingBox().min.isZero());
    EXPECT_TRUE(field.boundingBox().max.isZero());
}

TEST_F(LoftedLeafTest, BodyBuildsItsLeafWithItsEdgeRadius) {
    auto body = loft(planeXY, square(2), top, square(2));
    body->edgeRadius = 1;
    const auto field = body->makeSDF(*design);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->typeName(), "SDFLoftedPolygon");
    EXPECT_NEAR(field->evaluate({2, 0, 4}), 0.41421354f, 1e-6f);
}
