/*
 * Checks the nodes that combine two distance fields: the sharp union, difference and intersection,
 * their smooth and chamfer blends, and the combiner that picks among them. The children are
 * spheres and planes whose values can be worked out by hand, so expected values, gradients and
 * boxes are written as plain numbers. A logging wrapper shows which child the union evaluates and
 * in what order. Scalar results are checked first, and the eight-lane path is then compared with
 * the scalar one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Design/Fields/SDFBlendedBooleans.hpp"
#include "Design/Fields/SDFBooleans.hpp"
#include "Design/Fields/SDFCombiner.hpp"
#include "Design/Fields/SDFOffset.hpp"
#include "Design/Fields/SDFTransformed.hpp"
#include "TestLeaves.hpp"

using namespace brenmoor;

namespace {

using Field = std::shared_ptr<const SDFEvaluable>;

// Forwards to a child and appends its label to a shared log on every call.
class LoggingField final : public SDFEvaluable {
public:
    SDFKind kind() const override { return SDFKind::opaque; }
    LoggingField(Field child, char label, std::string& log) : child_(std::move(child)), label_(label), log_(log) {}
    // The label is logged before the child runs, so the log gives the order of calls. A child that
    // is skipped leaves no mark.
    float evaluate(const Eigen::Vector3f& p) const override {
        log_ += label_;
        return child_->evaluate(p);
    }
    SDFValueGradient evaluateWithGradient(const Eigen::Vector3f& p) const override {
        log_ += label_;
        return child_->evaluateWithGradient(p);
    }
    // One call adds one label, however many lanes it serves.
    Float8 evaluate8(Float8 xs, Float8 ys, Float8 zs) const override {
        log_ += label_;
        return child_->evaluate8(xs, ys, zs);
    }
    SDFBoundingBox boundingBox() const override { return child_->boundingBox(); }
    std::string_view typeName() const override { return "LoggingField"; }

private:
    Field child_;
    char label_;
    // A reference lets the const methods append and lets two fields share one log. The string must
    // outlive both fields.
    std::string& log_;
};

// The box is given separately from the plane, which is unbounded, so a test can place it freely to
// steer the order of evaluation or the resulting box.
Field plane(Eigen::Vector3f normal, float offset, SDFBoundingBox box = {{-10, -10, -10}, {10, 10, 10}}) {
    return std::make_shared<const PlaneField>(normal, offset, box);
}

// Compares the length of the difference, so the tolerance covers the whole vector and not each
// coordinate on its own.
void expectVector(const Eigen::Vector3f& actual, const Eigen::Vector3f& expected, const char* what) {
    EXPECT_NEAR((actual - expected).norm(), 0, 1e-5f) << what << ": " << actual.transpose();
}

}  // namespace

// The union starts with the child whose box is nearer and skips the other if the first value is no
// larger than the distance to the other's box. A field outside its box cannot be smaller than that
// distance, so the result stays exact. At (1.2, 0.9, 0) a gives √(1.44 + 0.81) − 1 = 0.5, b's box
// is 0.8 away, and b is never called.
TEST(SDFUnionTest, EvaluatesTheNearerBoxFirstAndSkipsExactlyWhenAllowed) {
    struct Case {
        Eigen::Vector3f p;
        const char* order;
    };
    // a: unit ball at the origin, box [-1, 1]³; b: unit ball at (3, 0, 0), box [2, 4]×[-1, 1]².
    const Case cases[] = {
        {{0, 0, 0}, "a"},        // inside a's box: a only, since va ≤ dB
        {{1.2f, 0.9f, 0}, "a"},  // a nearer, va 0.50 ≤ dB 0.8
        {{1.4f, 1, 0}, "ab"},    // a nearer, va 0.72 > dB 0.6
        {{1.6f, 1, 0}, "ba"},    // b nearer, vb 0.72 > dA 0.6
        {{1.8f, 0.9f, 0}, "b"},  // b nearer, vb 0.50 ≤ dA 0.8
        {{1.5f, 5, 0}, "ab"},    // equal box distances: a first; va 4.22 > dB 4.03
    };
    std::string log;
    const auto a = std::make_shared<const LoggingField>(sphere({0, 0, 0}, 1), 'a', log);
    const auto b = std::make_shared<const LoggingField>(sphere({3, 0, 0}, 1), 'b', log);
    const SDFUnion unite(a, b);
    for (const Case& c : cases) {
        const float expected = std::min((c.p).norm() - 1, (c.p - Eigen::Vector3f(3, 0, 0)).norm() - 1);
        // The log is cleared before each call, because the value and gradient paths must each show
        // the expected order by themselves.
        log.clear();
        EXPECT_FLOAT_EQ(unite.evaluate(c.p), expected) << c.p.transpose();
        EXPECT_EQ(log, c.order) << "value at " << c.p.transpose();
        log.clear();
        EXPECT_NEAR(unite.evaluateWithGradient(c.p).value, expected, 1e-6f);
        EXPECT_EQ(log, c.order) << "gradient at " << c.p.transpose();
    }
    log.clear();
    // The scalar path needs only a at the origin, so seeing both labels shows that the lanes take
    // no shortcut.
    unite.evaluate8(Float8(0), Float8(0), Float8(0));
    EXPECT_EQ(log, "ab") << "eight lanes never cull";
    expectEightLanesMatch(unite, -2, 5, "union");

    const SDFBoundingBox box = unite.boundingBox();
    expectVector(box.min, {-1, -1, -1}, "union min");
    expectVector(box.max, {4, 1, 1}, "union max");
}

// A tie has to go to a even when b was evaluated first. Otherwise the gradient would depend on
// where the boxes lie and could jump between neighbouring points.
TEST(SDFUnionTest, EqualValuesGiveTheFirstGradientInEitherOrder) {
    const Eigen::Vector3f p(1, 1, 0);
    // Both boxes hold p: a first.
    const SDFUnion near(plane({1, 0, 0}, 0), plane({0, 1, 0}, 0));
    expectVector(near.evaluateWithGradient(p).gradient, {1, 0, 0}, "a first");
    // a's box 0.5 away, b's holds p: b first, then a since vb 1 > 0.5.
    const SDFUnion far(plane({1, 0, 0}, 0, {{1.5f, -5, -5}, {5, 5, 5}}), plane({0, 1, 0}, 0));
    expectVector(far.evaluateWithGradient(p).gradient, {1, 0, 0}, "b first");
}

TEST(SDFSharpBooleanTest, DifferenceAndIntersectionValuesGradientsAndBoxes) {
    const Field a = sphere({0, 0, 0}, 2);
    const Field b = sphere({2, 0, 0}, 1);
    const SDFDifference cut(a, b);
    // The value is max(va, −vb). Here va = 0 and vb = −1, which gives 1.
    EXPECT_FLOAT_EQ(cut.evaluate({2, 0, 0}), 1);  // inside the bore: −vb wins
    // At x = 1.5 both spheres read −0.5, so −vb = 0.5 wins. b's own gradient points to −x there,
    // and negation turns it to +x.
    const SDFValueGradient inBore = cut.evaluateWithGradient({1.5f, 0, 0});
    EXPECT_FLOAT_EQ(inBore.value, 0.5f);
    EXPECT_NEAR(inBore.gradient.x(), 1, 1e-3f) << "b's gradient negated";
    EXPECT_FLOAT_EQ(cut.evaluate({-1, 0, 0}), -1);
    // The box is a's, however large b is.
    const SDFDifference cutByLarge(a, sphere({0, 0, 0}, 100));
    expectVector(cutByLarge.boundingBox().min, {-2, -2, -2}, "difference min");
    expectVector(cutByLarge.boundingBox().max, {2, 2, 2}, "difference max");
    // Equal values: a's gradient.
    const SDFDifference tie(plane({1, 0, 0}, 0), plane({0, 1, 0}, 0));
    // At (1, −1, 0) va is 1 and −vb is 1 as well. b would give (0, −1, 0), so the result shows
    // which side won.
    expectVector(tie.evaluateWithGradient({1, -1, 0}).gradient, {1, 0, 0}, "difference tie");
    expectEightLanesMatch(cut, -3, 3, "difference");

    const SDFIntersection common(a, b);
    // The value is max(va, vb): −2 from a and 1 from b give 1.
    EXPECT_FLOAT_EQ(common.evaluate({0, 0, 0}), 1);
    expectVector(common.evaluateWithGradient({-1, 0, 0}).gradient.cast<float>(), {-1, 0, 0}, "b larger");
    // The box is the overlap of the children's: x from 1 to 2, where a ends at 2 and b starts at
    // 1.
    expectVector(common.boundingBox().min, {1, -1, -1}, "intersection min");
    expectVector(common.boundingBox().max, {2, 1, 1}, "intersection max");
    const SDFIntersection tieI(plane({1, 0, 0}, 0), plane({0, 1, 0}, 0));
    expectVector(tieI.evaluateWithGradient({1, 1, 0}).gradient, {1, 0, 0}, "intersection tie");
    expectEightLanesMatch(common, -3, 3, "intersection");

    // The x ranges −1 to 1 and 4 to 6 do not meet, so the overlap has min 4 above max 1. An
    // inverted box is how an empty intersection shows itself.
    const SDFIntersection disjoint(sphere({0, 0, 0}, 1), sphere({5, 0, 0}, 1));
    EXPECT_GT(disjoint.boundingBox().min.x(), disjoint.boundingBox().max.x());
}

TEST(SDFBlendedBooleanTest, BlendValuesAndGradients) {
    // With these planes va is simply p.x and vb is p.y, so each expected number can be read off
    // the point.
    const Field x = plane({1, 0, 0}, 0), y = plane({0, 1, 0}, 0);
    const float root2 = std::sqrt(2.0f), half = std::sqrt(0.5f);

    // Smooth union: equal values sit k/4 lower with the mean direction.
    const SDFSmoothUnion smooth(x, y, 2);
    const SDFValueGradient equal = smooth.evaluateWithGradient({1, 1, 0});
    // Both children are 1 and k is 2, so the value is 1 − 2/4 = 0.5. The mean direction comes back
    // at unit length, hence √½ in x and y.
    EXPECT_FLOAT_EQ(equal.value, 0.5f);
    expectVector(equal.gradient, {half, half, 0}, "smooth union, equal");
    // vb − va ≥ k: exactly a.
    const SDFValueGradient farApart = smooth.evaluateWithGradient({1, 3, 0});
    EXPECT_FLOAT_EQ(farApart.value, 1);
    expectVector(farApart.gradient, {1, 0, 0}, "smooth union, a alone");

    // Smooth intersection on the seam: (√2 − 1)k; deep inside both: the sharp maximum.
    const SDFSmoothIntersection rounded(x, y, 1);
    EXPECT_NEAR(rounded.evaluate({0, 0, 0}), root2 - 1, 1e-6f);
    const SDFSmoothIntersection deep(x, plane({0, 0, 1}, 0), 1);
    // The children read −3 and −2, both more than k = 1 below zero, so the rounding has faded out
    // and the larger child decides alone.
    const SDFValueGradient inside = deep.evaluateWithGradient({-3, 0, -2});
    EXPECT_FLOAT_EQ(inside.value, -2);
    expectVector(inside.gradient, {0, 0, 1}, "smooth intersection, larger child");

    // Smooth difference removes the half-space x > 0 from y < 0: b enters negated.
    const SDFSmoothDifference carved(y, plane({-1, 0, 0}, 0), 1);
    EXPECT_NEAR(carved.evaluate({0, 0, 0}), root2 - 1, 1e-6f);
    expectVector(carved.evaluateWithGradient({0, 0, 0}).gradient, {half, half, 0}, "smooth difference");

    // Chamfer union: on the face the mean direction; where c equals min the sharp child.
    const SDFChamferUnion filled(x, y, 2);
    // The chamfer value is c = (va + vb − k)/√2, here (0.5 + 0.5 − 2)/√2 = −√½, which is below
    // both children.
    const SDFValueGradient face = filled.evaluateWithGradient({0.5f, 0.5f, 0});
    EXPECT_NEAR(face.value, -half, 1e-6f);
    expectVector(face.gradient, {half, half, 0}, "chamfer union face");
    // Here va = 0 and vb = 2, so c = (0 + 2 − 2)/√2 = 0 equals the minimum. The tie must go to the
    // sharp child, not to the mean direction.
    const SDFValueGradient edge = filled.evaluateWithGradient({0, 2, 0});
    EXPECT_FLOAT_EQ(edge.value, 0);
    expectVector(edge.gradient, {1, 0, 0}, "chamfer union at c = min");

    // Chamfer intersection of opposite faces: the gradients cancel to (0, 1, 0).
    const SDFChamferIntersection slab(plane({1, 0, 0}, 1), plane({-1, 0, 0}, 1), 2);
    const SDFValueGradient cancelled = slab.evaluateWithGradient({0, 0, 0});
    EXPECT_FLOAT_EQ(cancelled.value, 0);
    expectVector(cancelled.gradient, {0, 1, 0}, "chamfer intersection, opposite gradients");

    // Chamfer difference: the face of y < 0 minus x > 0.
    const SDFChamferDifference notched(y, plane({-1, 0, 0}, 0), 1);
    // With va = 0, −vb = 0 and k = 1 the face value is (0 + 0 + 1)/√2 = √½.
    const SDFValueGradient notch = notched.evaluateWithGradient({0, 0, 0});
    EXPECT_NEAR(notch.value, half, 1e-6f);
    expectVector(notch.gradient, {half, half, 0}, "chamfer difference face");
}

TEST(SDFBlendedBooleanTest, BoxesGrowByTheBlend) {
    const Field a =
        std::make_shared<const PlaneField>(Eigen::Vector3f(1, 0, 0), 0.0f, SDFBoundingBox{{0, 0, 0}, {1, 1, 1}});
    const Field b =
        std::make_shared<const PlaneField>(Eigen::Vector3f(1, 0, 0), 0.0f, SDFBoundingBox{{3, 0, 0}, {4, 1, 1}});
    const float k = 0.5f;
    // The smooth union grows the joined box by k/2 = 0.25 on every side, the chamfer union by the
    // full k = 0.5.
    expectVector(SDFSmoothUnion(a, b, k).boundingBox().min, {-0.25f, -0.25f, -0.25f}, "smooth union min");
    expectVector(SDFSmoothUnion(a, b, k).boundingBox().max, {4.25f, 1.25f, 1.25f}, "smooth union max");
    expectVector(SDFChamferUnion(a, b, k).boundingBox().min, {-0.5f, -0.5f, -0.5f}, "chamfer union min");
    expectVector(SDFChamferUnion(a, b, k).boundingBox().max, {4.5f, 1.5f, 1.5f}, "chamfer union max");
    // Differences start from a's box alone, as in the sharp case, and grow it by k: 0 to 1 becomes
    // −0.5 to 1.5.
    for (const auto& box : {SDFSmoothDifference(a, b, k).boundingBox(), SDFChamferDifference(a, b, k).boundingBox()}) {
        expectVector(box.min, {-0.5f, -0.5f, -0.5f}, "difference min");
        expectVector(box.max, {1.5f, 1.5f, 1.5f}, "difference max");
    }
    // A gap of 2 in x: inverted by 2 − 2k when k is small, 2k − 2 wide when large.
    const SDFBoundingBox gapped = SDFSmoothIntersection(a, b, k).boundingBox();
    EXPECT_FLOAT_EQ(gapped.min.x() - gapped.max.x(), 1);
    const SDFBoundingBox bridged = SDFChamferIntersection(a, b, 1.5f).boundingBox();
    EXPECT_FLOAT_EQ(bridged.max.x() - bridged.min.x(), 1);
}

TEST(SDFCombinerTest, BuildsTheNodeOfEachOperationAndBlend) {
    struct Case {
        CSGOperation operation;
        BlendMode mode;
        const char* typeName;
    };
    const Case cases[] = {
        {CSGOperation::union_, BlendMode::sharp, "SDFUnion"},
        {CSGOperation::difference, BlendMode::sharp, "SDFDifference"},
        {CSGOperation::intersection, BlendMode::sharp, "SDFIntersection"},
        {CSGOperation::union_, BlendMode::smooth, "SDFSmoothUnion"},
        {CSGOperation::difference, BlendMode::smooth, "SDFSmoothDifference"},
        {CSGOperation::intersection, BlendMode::smooth, "SDFSmoothIntersection"},
        {CSGOperation::union_, BlendMode::chamfer, "SDFChamferUnion"},
        {CSGOperation::difference, BlendMode::chamfer, "SDFChamferDifference"},
        {CSGOperation::intersection, BlendMode::chamfer, "SDFChamferIntersection"},
    };
    // The centres are about 1.58 apart, between the radii's difference of 1 and their sum of 3, so
    // the surfaces cross and each operation has a seam to blend.
    const Field a = sphere({0, 0, 0}, 2), b = sphere({1.5f, 0.5f, 0}, 1);
    for (const Case& c : cases) {
        // A radius of 0 must still build the blended type and keep k = 0, not fall back to the
        // sharp node.
        for (const float radius : {5.0f, 0.0f}) {
            const Field node = SDFCombiner::combine(c.operation, a, b, c.mode, radius);
            EXPECT_EQ(node->typeName(), c.typeName);
            // The cast gives null for a node that is not a blended boolean, and the field checks
            // are then skipped.
            if (const auto* blended = dynamic_cast<const SDFBlendedBoolean*>(node.get())) {
                EXPECT_EQ(blended->k, radius);
                // Comparing shared pointers demands the very same child objects, not equal copies.
                EXPECT_EQ(blended->a, a);
                EXPECT_EQ(blended->b, b);
            }
            // Every node's eight lanes agree with its scalar path, also below a transform and an offset.
            expectEightLanesMatch(*node, -3, 3, c.typeName);
            // The scale argument 2.0 matches the matrix, which doubles every axis. The sampled
            // range doubles with it, from 3 to 6, so the wrapped shape is covered as widely as the
            // bare node.
            const SDFOffset wrapped(std::make_shared<const SDFTransformed>(
                                        node, Eigen::Matrix4d(Eigen::Vector4d(2, 2, 2, 1).asDiagonal()), 2.0),
                                    0.25f);
            expectEightLanesMatch(wrapped, -6, 6, c.typeName);
        }
    }
}
