#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "Design/Bodies/RevolvedBody.hpp"
#include "Design/Design.hpp"
#include "Design/Fields/LaneMath.hpp"
#include "Design/Fields/SDFPrimitives.hpp"
#include "Design/Fields/SDFRevolvedPolygon.hpp"
#include "Design/Meshing/ExtrudedMesh.hpp"
#include "FieldTestSupport.hpp"
#include "LogCapture.hpp"
#include "ProfileBodies.hpp"
#include "TestLeaves.hpp"

using namespace brenmoor;
using namespace profilebodies;
using Eigen::Vector2d;
using Eigen::Vector3f;

namespace {

// Plane YZ: a sketch point (x, y) lies at world (0, x, y), so the sketch's y
// axis is the world z axis.
constexpr int planeYZ = 1;

class RevolvedLeafTest : public ::testing::Test {
protected:
    // The ring of radii 5…8 and heights 0…10 about the world z axis.
    std::shared_ptr<RevolvedBody> ring(double degrees) {
        return revolution(design, rectangle(5, 0, 3, 10), {0, 0}, {0, 1}, degrees, planeYZ);
    }
    SDFRevolvedPolygon leaf(const RevolvedBody& body, float edgeRadius = 0) {
        return SDFRevolvedPolygon(body, *design, std::nullopt, edgeRadius);
    }
    // The world point at radius r, angle θ (radians, from radialBase) and height z.
    static Vector3f at(const SDFRevolvedPolygon& field, float r, float theta, float z) {
        return field.axisOrigin + z * field.axisDir +
               r * (std::cos(theta) * field.radialBase + std::sin(theta) * field.tangentBase);
    }
    std::shared_ptr<Design> design = Design::create();
    LogCapture log;
};

}  // namespace

TEST_F(RevolvedLeafTest, ProfileLiesInAxisCoordinates) {
    const auto field = leaf(*ring(360));
    EXPECT_TRUE(field.axisOrigin.isZero());
    EXPECT_TRUE(field.axisDir.isApprox(Vector3f(0, 0, 1)));
    // Angle 0 points at the first farthest outline point, (8, 0) → world (0, 8, 0).
    EXPECT_TRUE(field.radialBase.isApprox(Vector3f(0, 1, 0)));
    EXPECT_TRUE(field.tangentBase.isApprox(Vector3f(-1, 0, 0)));
    const Polygon2f expected{{0, 5}, {0, 8}, {10, 8}, {10, 5}};
    ASSERT_EQ(field.polygon.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(field.polygon[i].isApprox(expected[i])) << i;
    EXPECT_TRUE(field.holeProfiles.empty());

    // The same outline drawn on the other side of the axis gives the same profile.
    const auto mirrored = leaf(*revolution(design, rectangle(-8, 0, 3, 10), {0, 0}, {0, 1}, 360, planeYZ));
    for (const auto& q : mirrored.polygon) EXPECT_GE(q.y(), 5 - 1e-6f);
    EXPECT_TRUE(mirrored.radialBase.isApprox(Vector3f(0, -1, 0)));
}

TEST_F(RevolvedLeafTest, AngleDecidesFullTurnAndWedgeRule) {
    struct Case {
        double degrees;
        bool full;
        float endAngle;
    };
    const Case cases[] = {
        {360, true, 6.283185f},
        {359.995, true, 359.995f * 3.1415925f / 180},
        {359.98, false, 359.98f * 3.1415925f / 180},
        {180, false, 3.1415925f},
        {270, false, 270 * 3.1415925f / 180},
    };
    for (const auto& c : cases) {
        const auto field = leaf(*ring(c.degrees));
        EXPECT_EQ(field.isFullRevolution, c.full) << c.degrees;
        EXPECT_EQ(field.startAngle, 0) << c.degrees;
        EXPECT_FLOAT_EQ(field.endAngle, c.endAngle) << c.degrees;
    }
    // Half a turn is the intersection of the two half-spaces: the point
    // across the axis at angle 270° lies outside; 270° of sweep is their
    // union and holds it.
    EXPECT_GT(leaf(*ring(180)).evaluate(at(leaf(*ring(180)), 6.5f, -3.1415925f / 2, 5)), 0);
    EXPECT_LT(leaf(*ring(270)).evaluate(at(leaf(*ring(270)), 6.5f, 3 * 3.1415925f / 2 - 0.1f, 5)), 0);
    EXPECT_GT(leaf(*ring(270)).evaluate(at(leaf(*ring(270)), 6.5f, -0.3f, 5)), 0);
}

TEST_F(RevolvedLeafTest, AnglesAsScriptsGiveThem) {
    // A negative angle sweeps from it up to 0.
    const auto backwards = leaf(*ring(-90));
    EXPECT_FLOAT_EQ(backwards.startAngle, -90 * 3.1415925f / 180);
    EXPECT_EQ(backwards.endAngle, 0);
    EXPECT_FALSE(backwards.isFullRevolution);
    const float eighth = 3.1415925f / 4;
    EXPECT_NEAR(backwards.evaluate(at(backwards, 6.5f, -eighth, 5)), -1.5f, 1e-5f);
    EXPECT_GT(backwards.evaluate(at(backwards, 6.5f, eighth, 5)), 0);
    expectEightLanesMatch(backwards, -14, 14, "negative angle");
    // Beyond a whole turn, either way: full.
    for (double degrees : {450.0, 720.0, -360.0, -400.0}) {
        const auto field = leaf(*ring(degrees));
        EXPECT_TRUE(field.isFullRevolution) << degrees;
        EXPECT_NEAR(field.evaluate(at(field, 6.5f, 2, 5)), -1.5f, 1e-5f) << degrees;
    }
    // No angle: nothing anywhere, in a box at the axis.
    const auto none = leaf(*ring(0));
    for (const Vector3f& p : {Vector3f(0, 6.5f, 5), Vector3f(0, 0, 5), Vector3f(3, -7, 2)}) {
        EXPECT_GE(none.evaluate(p), greatestFloat);
        EXPECT_GE(none.evaluateWithGradient(p).value, greatestFloat);
    }
    const Float8 lanes = none.evaluate8(Float8(0), Float8(6.5f), Float8(5));
    for (int i = 0; i < 8; ++i) EXPECT_GE(lanes[i], greatestFloat);
    expectBox(none.boundingBox(), {0, 0, 0}, {0, 0, 0});
}

TEST_F(RevolvedLeafTest, MissingAngleIsAFullTurn) {
    auto body = ring(90);
    body->refAngle = toVarRef(999999);
    EXPECT_TRUE(leaf(*body).isFullRevolution);
}

TEST_F(RevolvedLeafTest, BoxSpansTheAxialRangeWidenedByTheRadius) {
    for (double degrees : {360.0, 90.0}) expectBox(leaf(*ring(degrees)).boundingBox(), {-8, -8, -8}, {8, 8, 18});
}

TEST_F(RevolvedLeafTest, ValuesOfTheFullRing) {
    const auto field = leaf(*ring(360));
    for (float theta : {0.0f, 1.0f, 2.5f, -2.0f}) {
        EXPECT_NEAR(field.evaluate(at(field, 6.5f, theta, 5)), -1.5f, 1e-5f) << theta;
        EXPECT_NEAR(field.evaluate(at(field, 7.5f, theta, 9)), -0.5f, 1e-5f) << theta;
        EXPECT_NEAR(field.evaluate(at(field, 10, theta, 5)), 2, 1e-5f) << theta;
    }
    EXPECT_NEAR(field.evaluate({0, 0, 5}), 5, 1e-5f);                             // the axis, 5 from the inner wall
    EXPECT_FLOAT_EQ(leaf(*ring(360), 2).evaluate(at(field, 6.5f, 1, 5)), -1.5f);  // a full turn has no end edges
}

TEST_F(RevolvedLeafTest, WedgeIsTheSharpMaximumWithoutEdgeRadius) {
    const auto field = leaf(*ring(90));
    const float quarter = 3.1415925f / 2;
    EXPECT_NEAR(field.evaluate(at(field, 6.5f, quarter / 2, 5)), -1.5f, 1e-5f);  // inside the sweep
    EXPECT_GT(field.evaluate(at(field, 6.5f, -quarter / 2, 5)), 0);              // before its start
    EXPECT_GT(field.evaluate(at(field, 6.5f, 3 * quarter / 2, 5)), 0);           // past its end
    // Exactly max(d, wd) with the wedge distance of the end faces.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> coordinate(-12, 12);
    const SDFRevolvedPolygon full = leaf(*ring(360));
    for (int i = 0; i < 200; ++i) {
        const Vector3f p(coordinate(random), coordinate(random), coordinate(random) + 5);
        const Vector3f w = p - field.axisOrigin;
        const Vector3f radial = w - w.dot(field.axisDir) * field.axisDir;
        const float u = radial.dot(field.radialBase), v = radial.dot(field.tangentBase);
        const float a1 = std::sin(field.startAngle) * u - std::cos(field.startAngle) * v;
        const float a2 = std::cos(field.endAngle) * v - std::sin(field.endAngle) * u;
        const float d = full.evaluate(p);
        EXPECT_EQ(field.evaluate(p), std::max(d, std::max(a1, a2))) << p.transpose();
    }
    // A point on the axis has wedge distance 0.
    for (float z : {-3.0f, 5.0f, 14.0f}) EXPECT_GE(field.evaluate({0, 0, z}), 0);
}

TEST_F(RevolvedLeafTest, EdgeRadiusRoundsOnlyTheEndFaces) {
    const auto sharp = leaf(*ring(90));
    const auto rounded = leaf(*ring(90), 0.5f);
    // Inside, far from every surface: unchanged. On the end face's edge with
    // the outer wall: material removed, k·(√2 − 1) outside.
    EXPECT_FLOAT_EQ(rounded.evaluate(at(sharp, 6.5f, 0.7f, 5)), sharp.evaluate(at(sharp, 6.5f, 0.7f, 5)));
    EXPECT_NEAR(rounded.evaluate(at(sharp, 8, 0, 5)), 0.5f * (std::sqrt(2.0f) - 1), 1e-5f);
}

TEST_F(RevolvedLeafTest, HolesAreSubtractedAndCurvedHolesFlattened) {
    auto body = revolution(design, rectangle(4, 0, 8, 10), {0, 0}, {0, 1}, 360, planeYZ);
    body->holes = std::vector<Outline>{rectangle(6, 4, 2, 2), regularPolygon(12, 1, {10, 5})};
    body->curvedHoles = std::vector<Segments>{{}, circleArcs({10, 5}, 1, 2, true)};
    const auto field = leaf(*body);
    ASSERT_EQ(field.holeProfiles.size(), 2u);
    EXPECT_EQ(field.holeProfiles[0].size(), 4u);  // the empty curved entry keeps the hole's points
    EXPECT_EQ(
        field.holeProfiles[1].size(), ExtrudedMesh::discretizeCurvedBoundary((*body->curvedHoles)[1], {}, 0.1).size());
    EXPECT_NEAR(field.evaluate(at(field, 7, 0.4f, 5)), 1, 1e-5f);   // centre of the square hole
    EXPECT_NEAR(field.evaluate(at(field, 10, 2.0f, 5)), 1, 0.03f);  // centre of the round hole's chords
    EXPECT_NEAR(field.evaluate(at(field, 5, 0, 5)), -1, 1e-5f);
}

TEST_F(RevolvedLeafTest, GradientsAgreeWithCentralDifferences) {
    auto holed = revolution(design, rectangle(4, 0, 8, 10), {0, 0}, {0, 1}, 360, planeYZ);
    holed->holes = std::vector<Outline>{rectangle(6, 4, 2, 2)};
    const auto tilted = revolution(design, {{2, 1}, {9, 2}, {6, 7}}, {-1, -1}, {3, 0.5}, 200, 2);
    struct Case {
        const char* what;
        SDFRevolvedPolygon field;
    };
    const Case cases[] = {
        {"full", leaf(*holed)},
        {"wedge", leaf(*ring(120))},
        {"wide wedge, rounded", leaf(*ring(250), 0.7f)},
        {"tilted axis", leaf(*tilted, 0.3f)},
    };
    std::mt19937 random(11);
    std::uniform_real_distribution<float> coordinate(-13, 13);
    for (const auto& c : cases) {
        int checked = 0;
        for (int i = 0; i < 400 && checked < 60; ++i) {
            const Vector3f p(coordinate(random), coordinate(random), coordinate(random) + 5);
            const float h = 1e-3f;
            Vector3f numeric;
            for (int axis = 0; axis < 3; ++axis) {
                const Vector3f step = Vector3f::Unit(axis) * h;
                numeric[axis] = (c.field.evaluate(p + step) - c.field.evaluate(p - step)) / (2 * h);
            }
            // Only where the field is smooth: a unit-length difference quotient.
            if (std::fabs(numeric.norm() - 1) > 1e-2f && !(c.field.edgeRadius > 0)) continue;
            if (numeric.norm() < 0.5f) continue;
            const auto analytic = c.field.evaluateWithGradient(p);
            EXPECT_FLOAT_EQ(analytic.value, c.field.evaluate(p)) << c.what;
            EXPECT_GT(analytic.gradient.dot(numeric.normalized()), 0.999f) << c.what << " at " << p.transpose();
            ++checked;
        }
        EXPECT_GE(checked, 30) << c.what;
    }
}

TEST_F(RevolvedLeafTest, OnTheAxisTheGradientTakesRadialBase) {
    // A disc of radius 5 about the axis, heights 0…10: below its centre the
    // nearest surface is the bottom cap.
    const auto field = leaf(*revolution(design, rectangle(0, 0, 5, 10), {0, 0}, {0, 1}, 360, planeYZ));
    const auto g = field.evaluateWithGradient({0, 0, -1});
    EXPECT_TRUE(g.gradient.isApprox(Vector3f(0, 0, -1)));
    // On the axis inside the ring's bore the inner wall is nearest; its
    // outward normal points at the axis, and there along −radialBase.
    const auto bore = leaf(*ring(360));
    const auto centre = bore.evaluateWithGradient({0, 0, 5});
    EXPECT_NEAR(centre.value, 5, 1e-6f);
    EXPECT_TRUE(centre.gradient.isApprox(-bore.radialBase));
}

TEST_F(RevolvedLeafTest, EightLanesEqualOnePoint) {
    auto holed = revolution(design, rectangle(4, 0, 8, 10), {0, 0}, {0, 1}, 360, planeYZ);
    holed->holes = std::vector<Outline>{rectangle(6, 4, 2, 2)};
    expectEightLanesMatch(leaf(*holed), -14, 14, "full, holed");
    expectEightLanesMatch(leaf(*ring(100), 0.5f), -14, 14, "wedge, rounded");
    expectEightLanesMatch(leaf(*ring(300)), -14, 14, "wide wedge");
    expectEightLanesMatch(
        leaf(*revolution(design, {{2, 1}, {9, 2}, {6, 7}}, {-1, -1}, {3, 0.5}, 360, 2)), -14, 14, "tilted axis");
}

TEST_F(RevolvedLeafTest, EmptyOrUnplacedProfilesAreOutsideWithAFiniteBox) {
    const auto empty = leaf(*revolution(design, {}, {1, 2}, {1, 5}, 360, planeYZ));
    expectBox(empty.boundingBox(), {0, 1, 2}, {0, 1, 2});  // the axis origin
    EXPECT_GE(empty.evaluate({0, 1, 3}), greatestFloat);
    EXPECT_TRUE(log.entries().empty());

    const auto body = revolution(design, rectangle(5, 0, 3, 10), {0, 0}, {0, 1}, 360, 7);
    const auto unplaced = leaf(*body);
    EXPECT_EQ(
        log.messages(), std::vector<std::string>{"Revolve SDF 'Revolve' uses sketch plane 7, which does not exist; "
                                                 "the body will be empty."});
    EXPECT_EQ(log.entries()[0].level, AppLogLevel::warning);
    EXPECT_EQ(log.entries()[0].category, AppLogCategory::mesh);
    EXPECT_GE(unplaced.evaluate({6, 0, 5}), greatestFloat);
    const Float8 lanes = unplaced.evaluate8(Float8(6), Float8(0), Float8(5));
    for (int i = 0; i < 8; ++i) EXPECT_GE(lanes[i], greatestFloat);
    expectBox(unplaced.boundingBox(), {0, 0, 0}, {0, 0, 0});
}

TEST_F(RevolvedLeafTest, CoincidentAxisPointsRunAlongZ) {
    const auto field = leaf(*revolution(design, rectangle(5, 0, 3, 10), {2, 3}, {2, 3}, 360, planeYZ));
    EXPECT_TRUE(field.axisDir.isApprox(Vector3f(0, 0, 1)));
    EXPECT_TRUE(field.axisOrigin.isApprox(Vector3f(0, 2, 3)));
}

TEST_F(RevolvedLeafTest, MakeSDFUsesTheBodysEdgeRadius) {
    auto body = ring(90);
    body->edgeRadius = 0.25;
    const auto field = std::dynamic_pointer_cast<const SDFRevolvedPolygon>(body->makeSDF(*design));
    ASSERT_TRUE(field);
    EXPECT_FLOAT_EQ(field->edgeRadius, 0.25f);
}

TEST_F(RevolvedLeafTest, AProfileEdgeOnTheAxisIsNoSurface) {
    // A cylinder of radius 10, heights 0…20, turned about its own edge: inside
    // it the nearest surface is the wall or a cap, never the axis.
    const auto body = revolution(design, rectangle(0, 0, 10, 20), {0, 0}, {0, 1}, 360, planeYZ);
    const auto cylinder = leaf(*body);
    EXPECT_GT(cylinder.axisTolerance, 0);
    EXPECT_EQ(leaf(*ring(360)).axisTolerance, 0);  // a ring does not touch its axis
    struct Case {
        float r, z, expected;
        Vector3f gradient;  // in (radial, tangential, axial) of angle 0
    };
    const Case cases[] = {
        {0, 11, -9, {0, 0, 1}},        // on the axis: the top cap, 9 away (the wall is 10)
        {1, 10, -9, {1, 0, 0}},        // near the axis: the wall, not the axis 1 away
        {0.5f, 3, -3, {0, 0, -1}},     // near the axis, low: the bottom cap
        {2, 18.5f, -1.5f, {0, 0, 1}},  // near the axis, high: the top cap
        {0, 25, 5, {0, 0, 1}},         // above the top on the axis: outside, 5 away
        {12, 10, 2, {1, 0, 0}},        // outside the wall
    };
    for (const auto& c : cases) {
        const Vector3f p = at(cylinder, c.r, 0, c.z);
        EXPECT_NEAR(cylinder.evaluate(p), c.expected, 1e-4f) << c.r << ", " << c.z;
        const auto g = cylinder.evaluateWithGradient(p);
        EXPECT_NEAR(g.value, c.expected, 1e-4f) << c.r << ", " << c.z;
        const Vector3f world = c.gradient.x() * cylinder.radialBase + c.gradient.y() * cylinder.tangentBase +
                               c.gradient.z() * cylinder.axisDir;
        EXPECT_GT(g.gradient.dot(world), 0.999f) << c.r << ", " << c.z;
    }
    expectEightLanesMatch(cylinder, -22, 22, "cylinder on its axis");

    // A quarter turn of it keeps its end faces: 0.5 inside the sweep's start
    // face the nearest surface is that face.
    const auto wedge = leaf(*revolution(design, rectangle(0, 0, 10, 20), {0, 0}, {0, 1}, 90, planeYZ));
    EXPECT_NEAR(wedge.evaluate(at(wedge, 5, std::asin(0.1f), 10)), -0.5f, 1e-4f);
    EXPECT_NEAR(wedge.evaluate(at(wedge, 5, 3.1415925f / 4, 10)), -5 * std::sin(3.1415925f / 4), 1e-4f);
    expectEightLanesMatch(wedge, -22, 22, "quarter turn on its axis");
}

TEST_F(RevolvedLeafTest, AHoleStillCountsWhereTheOutlineTouchesTheAxis) {
    // A cylinder turned about its edge with a ring-shaped hole inside: the
    // hole's walls are surfaces, the axis is not.
    auto body = revolution(design, rectangle(0, 0, 10, 20), {0, 0}, {0, 1}, 360, planeYZ);
    body->holes = std::vector<Outline>{rectangle(4, 8, 2, 4)};
    const auto field = leaf(*body);
    EXPECT_NEAR(field.evaluate(at(field, 0, 0, 10)), -4, 1e-4f);  // the hole's inner wall at radius 4
    EXPECT_NEAR(field.evaluate(at(field, 5, 0, 10)), 1, 1e-4f);   // in the hole
    EXPECT_NEAR(field.evaluate(at(field, 1, 1, 2)), -2, 1e-4f);   // the bottom cap
    expectEightLanesMatch(field, -22, 22, "holed cylinder on its axis");
}
