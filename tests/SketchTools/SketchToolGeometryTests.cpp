#include <gtest/gtest.h>

#include <cmath>

#include "Sketch/Tools/SketchToolGeometry.hpp"

using namespace brenmoor;
using namespace brenmoor::SketchToolGeometry;

namespace tool_geometry {

TEST(SketchToolGeometry, TheCircleThroughThreePointsOrNoneWhenCollinear) {
    const auto circle = circumscribedCircle({0, 0}, {2, 0}, {0, 2});
    ASSERT_TRUE(circle);
    EXPECT_NEAR((circle->center - Point2(1, 1)).norm(), 0, 1e-12);
    EXPECT_NEAR(circle->radius, std::sqrt(2.0), 1e-12);
    EXPECT_FALSE(circumscribedCircle({0, 0}, {1, 1}, {2, 2}));
    EXPECT_FALSE(circumscribedCircle({3, 4}, {3, 4}, {3, 4}));
}

TEST(SketchToolGeometry, CentreRectangleCornersAreTheCornerTurnedAboutTheCentre) {
    const auto corners = computeCenterRectCorners({0, 0}, {2, 1});
    const std::array<Point2, 4> expected = {Point2(2, 1), Point2(-1, 2), Point2(-2, -1), Point2(1, -2)};
    EXPECT_EQ(corners, expected);
    for (const auto& corner : computeCenterRectCorners({5, 5}, {5, 5})) EXPECT_EQ(corner, Point2(5, 5));
}

// Three points at the corners of an equilateral triangle spread equally in x
// and y, uncorrelated: the axis lies along x.
TEST(SketchToolGeometry, AnEllipseFromFourPointsTakesItsAxesFromTheSpreadAndItsSizeFromTheFourth) {
    const Point2 p1(1, 0), p2(-0.5, std::sqrt(3.0) / 2), p3(-0.5, -std::sqrt(3.0) / 2);
    const double s = 1.5 * std::sqrt(0.5);
    // The fourth at the centroid: k = 0.5, semi-axes s and s/2.
    const auto atCentroid = computeEllipseFrom4Points(p1, p2, p3, {0, 0});
    EXPECT_NEAR(atCentroid.focus1.x(), s * std::sqrt(3.0) / 2, 1e-12);
    EXPECT_NEAR(atCentroid.focus1.y(), 0, 1e-12);
    EXPECT_NEAR((atCentroid.focus2 + atCentroid.focus1).norm(), 0, 1e-12);
    EXPECT_NEAR((atCentroid.pointOnEllipse - Point2(0, s / 2)).norm(), 0, 1e-12);
    // The point lies on the ellipse of major semi-axis s.
    const double sum =
        (atCentroid.pointOnEllipse - atCentroid.focus1).norm() + (atCentroid.pointOnEllipse - atCentroid.focus2).norm();
    EXPECT_NEAR(sum, 2 * s, 1e-12);
    // Far enough that b ≥ a: both foci on the centre.
    const auto wide = computeEllipseFrom4Points(p1, p2, p3, {10, 0});
    EXPECT_NEAR(wide.focus1.norm(), 0, 1e-12);
    EXPECT_NEAR(wide.focus2.norm(), 0, 1e-12);
}

}  // namespace tool_geometry
