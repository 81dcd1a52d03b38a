#pragma once

#include <array>
#include <functional>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "Design/Fields/CurveSegment2D.hpp"
#include "Design/Fields/Float8.hpp"
#include "Design/Fields/SDFEvaluable.hpp"

inline constexpr float inf = std::numeric_limits<float>::infinity();
inline constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
// The design's first sketch plane, XY.
inline constexpr int planeXY = 0;

// A straight piece of a curved boundary.
inline brenmoor::CurveSegment2D lineSegment(Eigen::Vector2f from, Eigen::Vector2f to) {
    brenmoor::CurveSegment2D s;
    s.kind = static_cast<std::uint32_t>(brenmoor::CurveSegment2D::Kind::line);
    s.from = from;
    s.to = to;
    return s;
}

inline void expectBox(const brenmoor::SDFBoundingBox& box, const Eigen::Vector3f& min, const Eigen::Vector3f& max,
                      float tolerance = 1e-5f) {
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_NEAR(box.min[axis], min[axis], tolerance) << "min, axis " << axis;
        EXPECT_NEAR(box.max[axis], max[axis], tolerance) << "max, axis " << axis;
    }
}

// Checks an eight-lane form against its one-point form on batches of points.
// Each batch is eight points; lane i of the eight-lane result must equal the
// one-point result at point i to within rounding.
inline void expectLanesMatchScalar(const std::vector<std::array<float, 2>>& points,
                                   const std::function<brenmoor::Float8(brenmoor::Float8, brenmoor::Float8)>& lanes,
                                   const std::function<float(float, float)>& scalar, const char* what) {
    for (std::size_t start = 0; start + 8 <= points.size(); start += 8) {
        brenmoor::Float8 xs, ys;
        for (int i = 0; i < 8; ++i) {
            xs.set(i, points[start + i][0]);
            ys.set(i, points[start + i][1]);
        }
        const brenmoor::Float8 result = lanes(xs, ys);
        for (int i = 0; i < 8; ++i) {
            const float expected = scalar(xs[i], ys[i]);
            const float tolerance = 2e-5f * std::max(1.0f, std::fabs(expected));
            ASSERT_NEAR(result[i], expected, tolerance) << what << " at (" << xs[i] << ", " << ys[i] << "), lane " << i;
        }
    }
}

// Uniform random points in [lo, hi]², from a fixed seed.
inline std::vector<std::array<float, 2>> randomPoints(std::size_t count, float lo, float hi, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> coordinate(lo, hi);
    std::vector<std::array<float, 2>> points(count);
    for (auto& p : points) p = {coordinate(random), coordinate(random)};
    return points;
}
