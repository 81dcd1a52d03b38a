/*
 * Checks the mapping between sketch and screen coordinates: its order of scaling and translating,
 * its precision, snapping, anchored zoom and the inputs it ignores. The matrices work in single
 * precision while the translation is also kept in double, so some tests expect exact float results
 * and others allow a small tolerance. Calls that must be ignored are tested by copying the
 * transform first and comparing the two afterwards.
 */
#include <gtest/gtest.h>

#include <Eigen/LU>
#include <cmath>
#include <limits>

#include "Sketch/Elements/Transform.hpp"

using namespace brenmoor;

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Compares exactly, without a tolerance, since an ignored call must not even recompute the
// matrices. The view size is left out and checked by the tests that set it.
void expectSameMapping(const Transform& a, const Transform& b) {
    EXPECT_EQ(a.sketchToScreen(), b.sketchToScreen());
    EXPECT_EQ(a.screenToSketch(), b.screenToSketch());
    EXPECT_EQ(a.translation(), b.translation());
    EXPECT_EQ(a.scale(), b.scale());
}

TEST(TransformTest, StartsAsTheIdentity) {
    Transform transform;
    EXPECT_EQ(transform.translation(), Point2(0, 0));
    EXPECT_EQ(transform.rotation(), 0);
    EXPECT_EQ(transform.scale(), 1);
    EXPECT_EQ(transform.viewSize(), Size2{});
    // These coordinates are all exact in single precision, so the identity can be tested with
    // plain equality.
    for (Point2 p : {Point2(0, 0), Point2(3.25, -7), Point2(1e5, 0.125)}) {
        EXPECT_EQ(transform.applySketchToScreen(p), p);
        EXPECT_EQ(transform.applyScreenToSketch(p), p);
    }
}

TEST(TransformTest, ScalesThenTranslatesBothWays) {
    Transform transform;
    transform.scale(2, {0, 0});
    // The translation is applied after the scale and is not scaled itself: (3, 4) becomes (6, 8),
    // then (106, 58).
    transform.translate({100, 50});
    EXPECT_EQ(transform.translation(), Point2(100, 50));
    EXPECT_EQ(transform.applySketchToScreen({3, 4}), Point2(106, 58));
    EXPECT_EQ(transform.applyScreenToSketch({106, 58}), Point2(3, 4));
    EXPECT_EQ(transform.screenToSketch(), transform.sketchToScreen().inverse());
}

TEST(TransformTest, MapsThroughSinglePrecision) {
    Transform transform;
    transform.translate({0.5, 0});
    Point2 s = transform.applySketchToScreen({0.1, 1e-9});
    // The sum is formed in float and then widened; 0.1 + 0.5 in double would give a different
    // value.
    EXPECT_EQ(s.x(), static_cast<double>(0.1f + 0.5f));
    EXPECT_EQ(s.y(), static_cast<double>(1e-9f));
}

TEST(TransformTest, SnapsTheSinglePrecisionImage) {
    Transform transform;
    // Snapping goes to hundredths: 1.375 is exact in binary and its half rounds up to 1.38, while
    // -0.004 rounds to zero.
    Point2 snapped = transform.applyScreenToSketchSnapped({1.375, -0.004});
    EXPECT_EQ(snapped.x(), 1.38);
    EXPECT_EQ(snapped.y(), 0);
    // Needed besides the equality above, because -0.0 == 0 holds.
    EXPECT_FALSE(std::signbit(snapped.y()));
    // 1.005 becomes 1.00499999523 in single precision.
    EXPECT_EQ(transform.applyScreenToSketchSnapped({1.005, 2.675}).x(), 1.0);

    transform.scale(4, {0, 0});
    transform.translate({10, 20});
    // Undoes the translation, then the scale: (15 - 10) / 4 = 1.25 and (21 - 20) / 4 = 0.25.
    EXPECT_EQ(transform.applyScreenToSketchSnapped({15, 21}), Point2(1.25, 0.25));
    EXPECT_TRUE(std::isnan(transform.applyScreenToSketchSnapped({nan, 20}).x()));
    EXPECT_EQ(transform.applyScreenToSketchSnapped({inf, 20}).x(), inf);
}

TEST(TransformTest, ScalesOnlyAboveTheFloor) {
    // The floor itself is excluded: 1e-6 is ignored, while 2e-6 below is taken.
    for (double ignored : {1e-6, 0.0, -1.0, nan, inf}) {
        Transform transform;
        transform.translate({10, 20});
        Transform before = transform;
        transform.scale(ignored, {5, 5});
        expectSameMapping(transform, before);
    }
    Transform transform;
    transform.scale(2e-6, {0, 0});
    EXPECT_EQ(transform.scale(), 2e-6);
}

TEST(TransformTest, ScalingKeepsTheAnchorInPlace) {
    Transform transform;
    transform.translate({40, -30});
    const Point2 anchor(250, 80);
    const Point2 underAnchor = transform.applyScreenToSketch(anchor);
    const Point2 away = transform.applyScreenToSketch(anchor + Point2(60, 80));  // 100 px away

    transform.scale(3, anchor);
    EXPECT_EQ(transform.scale(), 3);
    EXPECT_NEAR((transform.applySketchToScreen(underAnchor) - anchor).norm(), 0, 1e-4);
    // The point lay 100 px from the anchor, so tripling the scale puts it at 300. The tolerance
    // allows for float rounding.
    EXPECT_NEAR((transform.applySketchToScreen(away) - anchor).norm(), 300, 1e-3);
}

TEST(TransformTest, TranslationIsExactWhileTheMatrixIsSinglePrecision) {
    Transform transform;
    // A float has 24 significant bits, so this value rounds to 16777216 in the matrix while the
    // stored double keeps the final 1.
    const double x = 16777217;  // 2^24 + 1
    transform.translate({x, 0});
    EXPECT_EQ(transform.translation().x(), x);
    EXPECT_EQ(transform.applySketchToScreen({0, 0}).x(), 16777216);
}

TEST(TransformTest, ViewSizeIsStoredWithoutChangingTheMapping) {
    Transform transform;
    transform.scale(2, {1, 1});
    Transform before = transform;
    transform.setViewSize({800, 600});
    EXPECT_EQ(transform.viewSize(), (Size2{800, 600}));
    expectSameMapping(transform, before);
    transform.setViewSize({800, 600});
    EXPECT_EQ(transform.viewSize(), (Size2{800, 600}));
}

TEST(TransformTest, NonFiniteInputsAreIgnored) {
    Transform transform;
    transform.translate({3, 4});
    transform.setViewSize({100, 50});
    Transform before = transform;
    // One bad component rejects the whole call: the finite 1 must not move the other axis either.
    transform.translate({nan, 1});
    transform.translate({1, inf});
    transform.scale(2, {nan, 0});
    transform.setViewSize({inf, 10});
    expectSameMapping(transform, before);
    EXPECT_EQ(transform.viewSize(), (Size2{100, 50}));
}

}  // namespace
