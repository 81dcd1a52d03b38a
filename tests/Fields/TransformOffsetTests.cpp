/*
 * Checks the two fields that wrap another field: one places its child by a matrix, the other
 * shifts its child's values by a constant. Each test compares values, boxes or gradients with the
 * child's own or with hand-worked numbers, and most also compare the eight-lane form with the
 * scalar one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include <Eigen/Geometry>

#include "Design/Fields/SDFOffset.hpp"
#include "Design/Fields/SDFTransformed.hpp"
#include "FieldTestSupport.hpp"
#include "TestLeaves.hpp"

using namespace brenmoor;

namespace {

// Starts from the identity so that the bottom row stays 0, 0, 0, 1.
Eigen::Matrix4d affine(const Eigen::Matrix3d& linear, const Eigen::Vector3d& translation = Eigen::Vector3d::Zero()) {
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    m.topLeftCorner<3, 3>() = linear;
    m.topRightCorner<3, 1>() = translation;
    return m;
}

}  // namespace

TEST(SDFTransformedTest, TranslationMovesValuesAndBox) {
    const auto child = sphere({0, 0, 0}, 1);
    const SDFTransformed moved(child, affine(Eigen::Matrix3d::Identity(), {5, 0, 0}), 1);
    EXPECT_FLOAT_EQ(moved.evaluate({5, 0, 0}), child->evaluate({0, 0, 0}));
    // Pulled back by 5 in x, the point is (0, 3, 0) for the child, 3 from the centre of a sphere
    // of radius 1.
    EXPECT_FLOAT_EQ(moved.evaluate({5, 3, 0}), 2);
    expectBox(moved.boundingBox(), {4, -1, -1}, {6, 1, 1});
    expectEightLanesMatch(moved, -3, 8, "translated");
}

TEST(SDFTransformedTest, ScaleCorrectsDistancesByTheSmallestFactor) {
    const auto child = sphere({1, 0, 0}, 1);
    // A world point 2p is p for the child, whose distance is then doubled. For p = (3, 1, -2) the
    // child gives 3 - 1 = 2, so the result is 4.
    const SDFTransformed uniform(child, affine(Eigen::Matrix3d::Identity() * 2), 2);
    for (const Eigen::Vector3f& p : {Eigen::Vector3f(0, 0, 0), Eigen::Vector3f(3, 1, -2), Eigen::Vector3f(1, 0.5f, 0)})
        EXPECT_FLOAT_EQ(uniform.evaluate(2 * p), 2 * child->evaluate(p));
    expectBox(uniform.boundingBox(), {0, -2, -2}, {4, 2, 2});

    // Stretched along z with minScale 1: the child's value, an underestimate.
    const SDFTransformed stretched(child, affine(Eigen::Vector3d(1, 1, 3).asDiagonal()), 1);
    // The child sees z = 6 / 3 = 2 and gives 1, though the stretched top is at z = 3, a true
    // distance of 3.
    EXPECT_FLOAT_EQ(stretched.evaluate({1, 0, 6}), child->evaluate({1, 0, 2}));
    expectEightLanesMatch(stretched, -4, 4, "stretched");
}

TEST(SDFTransformedTest, RotationGrowsTheBoxAndMirrorFlipsIt) {
    const auto child =
        std::make_shared<const PlaneField>(Eigen::Vector3f(1, 0, 0), 0.0f, SDFBoundingBox{{-1, -1, -1}, {1, 1, 1}});
    const double angle = std::numbers::pi / 4;
    const SDFTransformed rotated(
        child, affine(Eigen::AngleAxisd(angle, Eigen::Vector3d::UnitZ()).toRotationMatrix()), 1);
    // A unit square turned by 45 degrees reaches cos + sin = sqrt(2) along x and y; z is
    // untouched.
    const float root2 = std::sqrt(2.0f);
    expectBox(rotated.boundingBox(), {-root2, -root2, -1}, {root2, root2, 1});
    // The gradient is taken numerically in world space: the rotated normal.
    const SDFValueGradient g = rotated.evaluateWithGradient({0.3f, 0.2f, 0.1f});
    EXPECT_NEAR(g.gradient.x(), std::sqrt(0.5f), 1e-3f);
    EXPECT_NEAR(g.gradient.y(), std::sqrt(0.5f), 1e-3f);
    EXPECT_NEAR(g.gradient.z(), 0, 1e-3f);
    expectEightLanesMatch(rotated, -3, 3, "rotated");

    const auto offCentre = sphere({2, 1, 0}, 1);
    const SDFTransformed mirrored(offCentre, affine(Eigen::Vector3d(-1, 1, 1).asDiagonal()), 1);
    // Negating x turns the child's range 1 to 3 into -3 to -1, so the low and high corners must be
    // sorted again.
    expectBox(mirrored.boundingBox(), {-3, 0, -1}, {-1, 2, 1});
    EXPECT_FLOAT_EQ(mirrored.evaluate({-2, 1, 0}), -1);
}

TEST(SDFTransformedTest, SingularTransformGivesNonFiniteValuesAndNoError) {
    // Scaling z by 0 leaves no inverse to pull points back with. Construction and evaluation must
    // still not throw, which would fail the test.
    const SDFTransformed flat(sphere({0, 0, 0}, 1), affine(Eigen::Vector3d(1, 1, 0).asDiagonal()), 1);
    EXPECT_FALSE(std::isfinite(flat.evaluate({0.5f, 0.5f, 0.5f})));
}

TEST(SDFOffsetTest, MovesTheSurfaceAndGrowsTheBoxEitherWay) {
    const auto inner = sphere({1, 2, 3}, 2);
    for (const float offset : {0.5f, -0.5f, 0.0f}) {
        const SDFOffset node(inner, offset);
        // This point is 3 from the centre of a sphere of radius 2, so the child gives 1 and the
        // offsets give 0.5, 1.5 and 1.
        const Eigen::Vector3f p(4, 2, 3);
        EXPECT_FLOAT_EQ(node.evaluate(p), inner->evaluate(p) - offset);
        const SDFValueGradient g = node.evaluateWithGradient(p);
        EXPECT_FLOAT_EQ(g.value, inner->evaluate(p) - offset);
        EXPECT_NEAR(g.gradient.x(), 1, 1e-3f);
        // The box grows by the size of the offset even when a negative one shrinks the surface: at
        // -0.5 the radius is 1.5 but the box reaches 2.5 from the centre.
        const float grow = std::fabs(offset);
        expectBox(
            node.boundingBox(), Eigen::Vector3f(-1, 0, 1).array() - grow, Eigen::Vector3f(3, 4, 5).array() + grow);
        expectEightLanesMatch(node, -2, 6, "offset");
    }
}
