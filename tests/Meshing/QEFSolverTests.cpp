#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <Eigen/Geometry>

#include "Design/Meshing/QEFSolver.hpp"

using namespace brenmoor;

namespace {

using Box = std::pair<Eigen::Vector3f, Eigen::Vector3f>;
const Box unitBox{Eigen::Vector3f(0, 0, 0), Eigen::Vector3f(1, 1, 1)};

void expectNear(const Eigen::Vector3f& actual, const Eigen::Vector3f& expected, float tolerance = 1e-5f) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
    }
}

TEST(QEFSolverTests, ThreePerpendicularPlanesMeetAtTheirCorner) {
    QEFSolver qef;
    qef.add({0.3f, 0.9f, 0.1f}, {1, 0, 0});
    qef.add({0.2f, 0.4f, 0.7f}, {0, 1, 0});
    qef.add({0.8f, 0.6f, 0.5f}, {0, 0, 1});
    expectNear(qef.solve(unitBox), {0.3f, 0.4f, 0.5f});
}

TEST(QEFSolverTests, RotatedCornerNeedsEigenRotations) {
    // The same sharp corner seen through tilted planes: off-diagonal terms
    // force the Jacobi sweep to rotate before it can invert.
    const Eigen::Matrix3f rotation =
        (Eigen::AngleAxisf(0.4f, Eigen::Vector3f(1, 2, 3).normalized())).toRotationMatrix();
    const Eigen::Vector3f corner(0.45f, 0.55f, 0.5f);
    QEFSolver qef;
    for (int axis = 0; axis < 3; ++axis) {
        const Eigen::Vector3f normal = rotation.col(axis);
        const Eigen::Vector3f inPlane = rotation.col((axis + 1) % 3) * 0.2f;
        qef.add(corner + inPlane, normal * 2.0f);
        qef.add(corner - inPlane, normal);
    }
    expectNear(qef.solve(unitBox), corner, 1e-4f);
}

TEST(QEFSolverTests, NoSamplesGiveTheBoxCentre) {
    const QEFSolver qef;
    expectNear(qef.solve({Eigen::Vector3f(1, 2, 3), Eigen::Vector3f(2, 4, 7)}), {1.5f, 3.0f, 5.0f});
}

TEST(QEFSolverTests, SamplesOnOnePlaneStayAtTheirMassPoint) {
    QEFSolver qef;
    const Eigen::Vector3f normal = Eigen::Vector3f(1, 1, 0).normalized();
    qef.add({0.2f, 0.6f, 0.1f}, normal);
    qef.add({0.6f, 0.2f, 0.5f}, normal);
    qef.add({0.4f, 0.4f, 0.9f}, normal);
    expectNear(qef.solve(unitBox), {0.4f, 0.4f, 0.5f});
}

TEST(QEFSolverTests, ZeroNormalsLeaveTheMassPoint) {
    QEFSolver qef;
    qef.add({0.1f, 0.2f, 0.3f}, Eigen::Vector3f::Zero());
    qef.add({0.3f, 0.4f, 0.5f}, Eigen::Vector3f::Zero());
    expectNear(qef.solve(unitBox), {0.2f, 0.3f, 0.4f});
}

TEST(QEFSolverTests, SolutionOutsideTheCellIsClampedOntoItsFaces) {
    // Planes x = 1.5 and y = -0.25 meet outside the box; z stays at the mass point.
    QEFSolver qef;
    qef.add({1.5f, 0.5f, 0.2f}, {1, 0, 0});
    qef.add({0.5f, -0.25f, 0.6f}, {0, 1, 0});
    expectNear(qef.solve(unitBox), {1.0f, 0.0f, 0.4f});
}

TEST(QEFSolverTests, NotANumberComponentLandsOnTheLowFace) {
    QEFSolver qef;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    qef.add({nan, 0.5f, 0.5f}, {0, 0, 1});
    const Eigen::Vector3f vertex = qef.solve(unitBox);
    EXPECT_EQ(vertex.x(), 0.0f);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(std::isnan(vertex[i]));
    }
}

TEST(QEFSolverTests, DiagonalSystemKeepsTheRelativeCutOff) {
    // A weak direction (1e-5 of the strongest) is dropped: y stays at the mass point.
    QEFSolver qef;
    qef.add({0.7f, 0.5f, 0.5f}, {1, 0, 0});
    qef.add({0.5f, 0.9f, 0.5f}, {0, 0.003f, 0});
    qef.add({0.5f, 0.5f, 0.2f}, {0, 0, 1});
    const Eigen::Vector3f vertex = qef.solve(unitBox);
    EXPECT_NEAR(vertex.x(), 0.7f, 1e-5f);
    EXPECT_NEAR(vertex.y(), 0.6333333f, 1e-5f);
    EXPECT_NEAR(vertex.z(), 0.2f, 1e-5f);
}

TEST(QEFSolverTests, WeakDirectionAboveTheCutOffIsSolved) {
    // A direction at 1e-2 of the strongest is far above the 1e-4 cut-off: the
    // vertex takes its plane, y = 0.9, instead of the mass point's 0.6333.
    QEFSolver qef;
    qef.add({0.7f, 0.5f, 0.5f}, {1, 0, 0});
    qef.add({0.5f, 0.9f, 0.5f}, {0, 0.1f, 0});
    qef.add({0.5f, 0.5f, 0.2f}, {0, 0, 1});
    expectNear(qef.solve(unitBox), {0.7f, 0.9f, 0.2f});
}

}  // namespace
