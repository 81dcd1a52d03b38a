/*
 * Checks scalar and eight-lane field formulas, the numerical gradients taken from fields, and the
 * text form of blend modes. The formula tests compare results with hand-worked numbers. The
 * gradient tests mostly sample a field that records the points it is asked for, so they check
 * where the samples lie, in what order and through which entry point they were taken, as well as
 * the direction that comes out.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

#include "Design/Bodies/BlendMode.hpp"
#include "Design/Fields/SDFEvaluable.hpp"
#include "Design/Fields/SDFPrimitives.hpp"
#include "FieldTestSupport.hpp"

using namespace brenmoor;

namespace {

// A field given by a function, that records the points it was asked for.
class ProbeField final : public SDFEvaluable {
public:
    SDFKind kind() const override { return SDFKind::opaque; }
    using Function = float (*)(const Eigen::Vector3f&);
    // The function is held as a plain pointer, so a lambda passed here must not capture anything.
    explicit ProbeField(Function f) : f_(f) {}

    float evaluate(const Eigen::Vector3f& p) const override {
        scalarPoints.push_back(p);
        return f_(p);
    }
    // Calls the function directly instead of going through evaluate, so lane samples stay out of
    // scalarPoints and a test can tell which entry point was used. Each call appends eight points
    // in lane order, so after a single call index i is lane i.
    Float8 evaluate8(Float8 xs, Float8 ys, Float8 zs) const override {
        Float8 out;
        for (int i = 0; i < 8; ++i) {
            const Eigen::Vector3f p(xs[i], ys[i], zs[i]);
            lanePoints.push_back(p);
            out.set(i, f_(p));
        }
        return out;
    }
    SDFBoundingBox boundingBox() const override { return {}; }
    std::string_view typeName() const override { return "ProbeField"; }

    // Mutable because the sampling methods are const. The appends take no lock, so a probe must be
    // sampled from one thread at a time.
    mutable std::vector<Eigen::Vector3f> scalarPoints;
    mutable std::vector<Eigen::Vector3f> lanePoints;

private:
    Function f_;
};

// Each row names the same overloaded function twice; the type of the pointer being initialised
// selects the scalar overload for one and the Float8 overload for the other.
struct BinaryCase {
    const char* name;
    float (*f)(float, float, float);
    Float8 (*f8)(Float8, Float8, Float8);
    float a, b, k, expected;
};

}  // namespace

TEST(SDFPrimitivesTest, BlendAndIntersectionValuesInBothLaneForms) {
    // Some rows by hand: two values of 1 blend to 0.75, a quarter below either; the smoothMax
    // corner is sqrt(2) - 1; chamferMin gives (1 + 1 - 1) * sqrt(0.5), which is less than 1;
    // roundedIntersect gives sqrt(9 + 16) - 1 = 4.
    const BinaryCase cases[] = {
        {"smoothMin far apart", sdfSmoothMin, sdfSmoothMin, 0, 5, 1, 0},
        {"smoothMin equal", sdfSmoothMin, sdfSmoothMin, 1, 1, 1, 0.75f},
        {"smoothMin k=0", sdfSmoothMin, sdfSmoothMin, 2, -3, 0, -3},
        {"smoothMin k=0 equal (NaN ratio)", sdfSmoothMin, sdfSmoothMin, 2, 2, 0, 2},
        {"smoothMax inside", sdfSmoothMax, sdfSmoothMax, -1, -1, 0.5f, -1},
        {"smoothMax corner", sdfSmoothMax, sdfSmoothMax, 0, 0, 1, 0.41421354f},
        {"chamferMin", sdfChamferMin, sdfChamferMin, 1, 1, 1, 0.70710677f},
        {"chamferMin far", sdfChamferMin, sdfChamferMin, 5, 0, 1, 0},
        {"chamferMax", sdfChamferMax, sdfChamferMax, -1, -1, 1, -0.70710677f},
        {"roundedIntersect", roundedIntersect, roundedIntersect, 3, 4, 1, 4},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(c.f(c.a, c.b, c.k), c.expected) << c.name;
        // The one-argument Float8 constructor fills all lanes with the same number, so each lane
        // must give the scalar result.
        const Float8 lanes = c.f8(Float8(c.a), Float8(c.b), Float8(c.k));
        for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(lanes[i], c.expected) << c.name << " lane " << i;
    }
    // With both values positive the result is the length of (3, 4); otherwise it is the larger of
    // the two, as the next two checks show.
    EXPECT_FLOAT_EQ(sdfExactIntersect(3, 4), 5);
    EXPECT_FLOAT_EQ(sdfExactIntersect(-2, -1), -1);
    EXPECT_FLOAT_EQ(sdfExactIntersect(2, -1), 2);
    EXPECT_FLOAT_EQ(sdfExactIntersect(Float8(3), Float8(4))[5], 5);
}

TEST(SDFPrimitivesTest, SmoothMaxWithZeroRadiusIsTheExactIntersection) {
    // The values cover both signs and zero, so pairs fall on either side of the switch between the
    // larger value and the Euclidean length.
    for (float a : {-3.0f, -0.5f, 0.0f, 0.25f, 2.0f}) {
        for (float b : {-1.0f, 0.0f, 1.5f}) EXPECT_FLOAT_EQ(sdfSmoothMax(a, b, 0), sdfExactIntersect(a, b)) << a << b;
    }
}

TEST(SDFPrimitivesTest, InfinitiesPassThrough) {
    EXPECT_EQ(sdfSmoothMax(inf, 1, 0.5f), inf);
    EXPECT_EQ(sdfExactIntersect(inf, -1), inf);
    EXPECT_EQ(sdfChamferMin(inf, inf, 1), inf);
    // The greatest finite float squared overflows to +∞ (no fast-math).
    const float big = std::numeric_limits<float>::max();
    EXPECT_EQ(sdfExactIntersect(big, big), inf);
}

TEST(SDFPrimitivesTest, BoxDistanceIsZeroInsideAndEuclideanOutside) {
    const Eigen::Vector3f lo(-1, -1, -1), hi(0, 0, 0);
    // The point is 3 past the high corner in x, 4 in y and level with it in z, so the distance is
    // the length of (3, 4, 0).
    EXPECT_FLOAT_EQ(sdfBoxDistance({3, 4, 0}, lo, hi), 5);
    EXPECT_EQ(sdfBoxDistance({-0.5f, -0.5f, -0.5f}, lo, hi), 0);
    // A point on the boundary counts as inside and gives exactly zero.
    EXPECT_EQ(sdfBoxDistance({0, -1, 0}, lo, hi), 0);
    EXPECT_FLOAT_EQ(sdfBoxDistance({-3, -0.5f, -0.5f}, lo, hi), 2);
}

TEST(SDFPrimitivesTest, ToFloat4x4RoundsEveryElementToNearest) {
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    m(0, 3) = 0.1;
    // Set on one side of the diagonal only: a transposed conversion would leave 0 here and fail.
    m(2, 1) = 1.0 / 3.0;
    const Eigen::Matrix4f f = toFloat4x4(m);
    EXPECT_EQ(f(0, 3), 0.1f);
    EXPECT_EQ(f(2, 1), static_cast<float>(1.0 / 3.0));
    EXPECT_EQ(f(3, 3), 1.0f);
}

TEST(SDFEvaluableTest, DefaultGradientPacksSevenSamplesIntoOneEightLaneCall) {
    ProbeField plane([](const Eigen::Vector3f& p) { return p.x(); });
    const auto result = plane.evaluateWithGradient({10, -40, 3});
    ASSERT_EQ(plane.lanePoints.size(), 8u) << "one eight-lane call";
    EXPECT_TRUE(plane.scalarPoints.empty());
    // The step follows the largest coordinate by size: 40 * 0.0005 = 0.02. The sign of -40 must
    // not matter.
    const float h = 0.02f;
    const Eigen::Vector3f p(10, -40, 3);
    // Centre first, then a plus and minus pair for each axis. Seven samples leave one lane over,
    // which repeats the centre.
    const Eigen::Vector3f expected[8] = {p,
                                         p + Eigen::Vector3f(h, 0, 0),
                                         p - Eigen::Vector3f(h, 0, 0),
                                         p + Eigen::Vector3f(0, h, 0),
                                         p - Eigen::Vector3f(0, h, 0),
                                         p + Eigen::Vector3f(0, 0, h),
                                         p - Eigen::Vector3f(0, 0, h),
                                         p};
    // Compared exactly, so the step must be computed to the same float as here.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(plane.lanePoints[i], expected[i]) << "lane " << i;
    EXPECT_EQ(result.value, 10);
    EXPECT_EQ(result.gradient, Eigen::Vector3f(1, 0, 0));
}

TEST(SDFEvaluableTest, DefaultGradientStepHasAFloorAndAFlatFieldGivesUp) {
    // Neither point takes the step above the floor: the origin would give 0, and a largest
    // coordinate of 2 gives 2 * 0.0005 = 0.001, the floor itself.
    for (const Eigen::Vector3f& p : {Eigen::Vector3f(0, 0, 0), Eigen::Vector3f(2, -2, 1.5f)}) {
        ProbeField plane([](const Eigen::Vector3f& q) { return q.y(); });
        EXPECT_EQ(plane.evaluateWithGradient(p).gradient, Eigen::Vector3f(0, 1, 0));
        EXPECT_EQ(plane.lanePoints[1].x(), p.x() + 0.001f);
    }
    // Equal samples leave every difference at zero, with no direction to normalise; the gradient
    // is then +y, while the value is still the centre sample.
    ProbeField flat([](const Eigen::Vector3f&) { return 7.0f; });
    const auto result = flat.evaluateWithGradient({1, 2, 3});
    EXPECT_EQ(result.value, 7);
    EXPECT_EQ(result.gradient, Eigen::Vector3f(0, 1, 0));
    // A NaN coordinate: the step falls back to the floor instead of NaN.
    ProbeField nanProbe([](const Eigen::Vector3f& q) { return q.x(); });
    nanProbe.evaluateWithGradient({notANumber, 0, 0});
    // Lane 3 is the +y sample. Its y starts at 0, so it shows the step alone, whereas the x of
    // every lane is NaN.
    EXPECT_EQ(nanProbe.lanePoints[3].y(), 0.001f);
}

TEST(SDFEvaluableTest, SixCallGradientUsesItsOwnStepAndNoCentre) {
    ProbeField plane([](const Eigen::Vector3f& p) { return -p.z(); });
    // The last argument is a lower limit for the step, not the step: here 100 * 0.0005 = 0.05 is
    // larger and is used.
    EXPECT_EQ(sdfGradient(plane, {100, 0, 0}, 0.001f), Eigen::Vector3f(0, 0, -1));
    ASSERT_EQ(plane.scalarPoints.size(), 6u);
    EXPECT_EQ(plane.scalarPoints[0], Eigen::Vector3f(100.05f, 0, 0));
    EXPECT_EQ(plane.scalarPoints[5], Eigen::Vector3f(100, 0, -0.05f));
    EXPECT_TRUE(plane.lanePoints.empty());

    ProbeField near([](const Eigen::Vector3f& p) { return p.x(); });
    sdfGradient(near, {0.5f, 0, 0}, 0.001f);
    // Here 0.5 * 0.0005 is below the limit, so the step is 0.001. Index 1 is the minus x sample.
    EXPECT_EQ(near.scalarPoints[1], Eigen::Vector3f(0.5f - 0.001f, 0, 0));

    ProbeField flat([](const Eigen::Vector3f&) { return 1.0f; });
    EXPECT_EQ(sdfGradient(flat, {1, 1, 1}, 0.001f), Eigen::Vector3f(0, 1, 0));
}

TEST(SDFEvaluableTest, DefaultEightLaneEvaluationRunsTheScalarFormPerLane) {
    // Leaves evaluate8 to the base class, which is the form under test.
    class Sphere final : public SDFEvaluable {
    public:
        SDFKind kind() const override { return SDFKind::opaque; }
        float evaluate(const Eigen::Vector3f& p) const override { return p.norm() - 1; }
        SDFBoundingBox boundingBox() const override { return {Eigen::Vector3f(-1, -1, -1), Eigen::Vector3f(1, 1, 1)}; }
        std::string_view typeName() const override { return "Sphere"; }
    } sphere;
    // Lanes 0 to 3 move along x and lanes 4 to 7 along z, so each lane has its own distance from
    // the origin, 0 to 7. Less the radius 1 that gives -1 to 6, and swapped lanes would show.
    const Float8 d = sphere.evaluate8(Float8(0, 1, 2, 3, 0, 0, 0, 0), Float8(0), Float8(0, 0, 0, 0, 4, 5, 6, 7));
    const float expected[8] = {-1, 0, 1, 2, 3, 4, 5, 6};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(d[i], expected[i]);
    EXPECT_EQ(sphere.evaluateWithGradient({0, 0, 3}).gradient, Eigen::Vector3f(0, 0, 1));
}

TEST(BlendModeTest, RawValuesAndTheListOfAllCases) {
    EXPECT_EQ(fromRaw<BlendMode>("smooth"), BlendMode::smooth);
    // Matching is exact: a different case, an unknown word and empty text all give nullopt.
    for (const char* text : {"Smooth", "round", ""}) EXPECT_EQ(fromRaw<BlendMode>(text), std::nullopt) << text;
    ASSERT_EQ(allCases<BlendMode>().size(), 3u);
    EXPECT_EQ(allCases<BlendMode>()[0], BlendMode::sharp);
    EXPECT_EQ(allCases<BlendMode>()[1], BlendMode::smooth);
    EXPECT_EQ(allCases<BlendMode>()[2], BlendMode::chamfer);
    for (BlendMode mode : allCases<BlendMode>()) EXPECT_EQ(fromRaw<BlendMode>(rawValue(mode)), mode);
}
