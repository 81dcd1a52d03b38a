/*
 * Pins residuals, Jacobian entries and convergence limits of constraints between lines, points and
 * planes to values that can be worked out by hand. Each test builds its geometry in a new design,
 * creates a constraint and mostly hands it to expectResiduals or expectNothing before reading
 * error() or jacobianRows(). Rows are looked up by variable reference, such as the refX of a
 * point. A constraint works on the current variable values when updated, so a test can change a
 * variable and check the same object again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "ConstraintTestAccess.hpp"
#include "Design/Constraints/AngleConstraint.hpp"
#include "Design/Constraints/CollinearConstraint.hpp"
#include "Design/Constraints/EqualLines.hpp"
#include "Design/Constraints/HorizontalConstraint.hpp"
#include "Design/Constraints/ParallelConstraint.hpp"
#include "Design/Constraints/PerpendicularConstraint.hpp"
#include "Design/Constraints/PointLineCoincidentConstraint.hpp"
#include "Design/Constraints/PointLineDistanceConstraint.hpp"
#include "Design/Constraints/SymmetryConstraintPlane.hpp"
#include "Design/Constraints/SymmetryLineConstraint.hpp"
#include "Design/Constraints/VerticalConstraint.hpp"
#include "Design/Design.hpp"
#include "DesignTestSupport.hpp"

using namespace brenmoor;
using namespace designtest;

namespace {
// 180/π. Angle residuals are in degrees, so derivatives taken in radians carry this factor.
constexpr double kDegrees = 57.29577951308232;
}  // namespace

TEST(AxisAlignment, WorldFrameResidualsAndRows) {
    auto design = Design::create();
    auto l = line(design, {0, 0, 0}, {5, 0, 0});
    auto horizontal = HorizontalConstraint::create(design, l);
    auto vertical = VerticalConstraint::create(design, l);
    expectResiduals(*horizontal, {0, 0});
    // Vertical looks at the x difference and the z difference, where horizontal looks at y and z.
    expectResiduals(*vertical, {5, 0});
    // The error is the sum of the squared residuals: 5² + 0² = 25.
    EXPECT_EQ(vertical->error(), 25);

    auto steep = line(design, {0, 0, 0}, {3, 4, 12});
    auto h = HorizontalConstraint::create(design, steep);
    expectResiduals(*h, {4, 12});
    const auto& across = h->jacobianRows()[0];
    // All six end point coordinates have an entry, although the y difference depends on just two
    // of them. The others are stored with the value 0.
    EXPECT_EQ(across.size(), 6u);
    EXPECT_EQ(across[steep->p1->refY], -1);
    EXPECT_EQ(across[steep->p2->refY], 1);
    EXPECT_EQ(across[steep->p2->refX], 0);
    EXPECT_TRUE(across.contains(steep->p1->refZ));
    EXPECT_EQ(h->jacobianRows()[1][steep->p1->refZ], -1);
    EXPECT_EQ(h->jacobianRows()[1][steep->p2->refZ], 1);

    // Along the normal: nothing across, the whole length off the plane.
    auto up = line(design, {1, 1, 0}, {1, 1, -2});
    expectResiduals(*HorizontalConstraint::create(design, up), {0, -2});
    expectResiduals(*VerticalConstraint::create(design, up), {0, -2});
}

TEST(AxisAlignment, MeasuresInThePlaneFrame) {
    auto design = Design::create();
    auto yz = design->referenceSystem().yz();
    PlaneFrame frame = yz->localFrame();
    V start(0, 1, 2);
    // Three units along the frame's first axis: nothing across it and nothing off the plane, so
    // horizontal gives {0, 0} while vertical sees the full 3.
    auto alongU = line(design, start, start + 3 * frame.u);
    expectResiduals(*HorizontalConstraint::create(design, alongU, yz), {0, 0});
    expectResiduals(*VerticalConstraint::create(design, alongU, yz), {3, 0});
    // In world XY terms the same line is not horizontal.
    EXPECT_FALSE(HorizontalConstraint::create(design, alongU)->hasConverged(1e-6));
}

TEST(AxisAlignment, DegenerateLinesAndConvergenceFloor) {
    auto design = Design::create();
    auto p = point(design, {1, 2, 3});
    // The same point at both ends gives a line without direction. The constraint then yields
    // nothing and counts as converged even at a tolerance of 0. A length of 1e-11 is treated
    // alike.
    auto zero = Line3D::create(design, p, p);
    auto horizontal = HorizontalConstraint::create(design, zero);
    expectNothing(*horizontal);
    EXPECT_TRUE(horizontal->hasConverged(0));
    expectNothing(*VerticalConstraint::create(design, line(design, {0, 0, 0}, {1e-11, 0, 0})));

    // Deviations of 5e-5 and 2e-4 are both above the requested 1e-6, yet the first passes: a floor
    // between the two applies to small tolerances. A larger tolerance such as 0.01 still takes
    // effect.
    auto nearly = HorizontalConstraint::create(design, line(design, {0, 0, 0}, {10, 5e-5, 0}));
    auto off = HorizontalConstraint::create(design, line(design, {0, 0, 0}, {10, 2e-4, 0}));
    EXPECT_TRUE(nearly->hasConverged(1e-6));
    EXPECT_FALSE(off->hasConverged(1e-6));
    EXPECT_TRUE(off->hasConverged(0.01));
}

TEST(ParallelPerpendicular, ResidualsScaleWithTheLines) {
    auto design = Design::create();
    auto x = line(design, {0, 0, 0}, {1, 0, 0});
    auto y = line(design, {0, 0, 0}, {0, 1, 0});
    // The residual is divided by the root of both squared lengths plus 1e-12, here 1 + 1 + 1e-12.
    // The error stays just below 0.5 as a result.
    double s = std::sqrt(2 + 1e-12);
    auto parallel = ParallelConstraint::create(design, x, y);
    expectResiduals(*parallel, {0, 0, 1 / s}, 0);
    EXPECT_LT(parallel->error(), 0.5);

    // Opposite directions count as parallel: the cross product of (1, 0, 0) and (-7, 0, 0) is
    // zero.
    auto reversed = line(design, {4, 2, 0}, {-3, 2, 0});
    expectResiduals(*ParallelConstraint::create(design, x, reversed), {0, 0, 0});

    auto diagonal = line(design, {0, 0, 0}, {1, 1, 0});
    auto perpendicular = PerpendicularConstraint::create(design, x, diagonal);
    double s3 = std::sqrt(3 + 1e-12);
    expectResiduals(*perpendicular, {1 / s3}, 1e-15);
    // Quotient rule for dot / s, where s depends on the moved point too: the other line's x over
    // s, less dot times this line's x over s³. All three factors are 1 here.
    EXPECT_NEAR(perpendicular->jacobianRows()[0][x->p2->refX], 1 / s3 - 1 / (s3 * s3 * s3), 1e-15);

    auto point = x->p1;
    auto dot = Line3D::create(design, point, point);
    expectNothing(*ParallelConstraint::create(design, x, dot));
    expectNothing(*PerpendicularConstraint::create(design, dot, line(design, {0, 0, 0}, {1e-13, 0, 0})));
}

TEST(ParallelPerpendicular, ConvergenceIsAPositionalTest) {
    auto design = Design::create();
    // Lines of length 10 from a common start. At 2 degrees the far end is about 0.35 off the base
    // and passes, at 5 degrees about 0.87 and fails, although the tolerance is 1e-6 in both. 88
    // and 85 degrees are the same deviations from a right angle.
    auto at = [&](double degrees) {
        double r = degrees * std::numbers::pi / 180;
        return line(design, {0, 0, 0}, {10 * std::cos(r), 10 * std::sin(r), 0});
    };
    auto base = at(0);
    EXPECT_TRUE(ParallelConstraint::create(design, base, at(2))->hasConverged(1e-6));
    EXPECT_FALSE(ParallelConstraint::create(design, base, at(5))->hasConverged(1e-6));
    EXPECT_TRUE(ParallelConstraint::create(design, base, at(5))->hasConverged(4));
    EXPECT_TRUE(PerpendicularConstraint::create(design, base, at(88))->hasConverged(1e-6));
    EXPECT_FALSE(PerpendicularConstraint::create(design, base, at(85))->hasConverged(1e-6));
    auto p = point(design, {0, 0, 0});
    auto none = Line3D::create(design, p, p);
    EXPECT_TRUE(ParallelConstraint::create(design, none, none)->hasConverged(0));
}

TEST(ParallelPerpendicular, SharedEndPointsAddTheirContributions) {
    auto design = Design::create();
    auto shared = point(design, {0, 0, 0});
    auto l1 = Line3D::create(design, shared, point(design, {1, 0, 0}));
    auto l2 = Line3D::create(design, shared, point(design, {1, 1, 0}));
    auto perpendicular = PerpendicularConstraint::create(design, l1, l2);
    // No expectResiduals call precedes the reading of the rows here, so the update is made
    // explicitly.
    perpendicular->update();
    const auto& row = perpendicular->jacobianRows()[0];
    EXPECT_EQ(row.size(), 9u);
    double s = std::sqrt(3 + 1e-12);
    // The derivatives by the x part of each direction, with a dot product of 1. The shared point
    // is the start of both lines and enters each direction with a minus, so its entry is -g1x -
    // g2x, about -0.77. Keeping one contribution alone would give half of that.
    double g1x = 1 / s - 1 * 1 / (s * s * s);
    double g2x = 1 / s - 1 * 1 / (s * s * s);
    EXPECT_NEAR(row[shared->refX], -g1x - g2x, 1e-15);
}

TEST(Angle, WrapsTheMeasuredAngleIntoOneTurn) {
    auto design = Design::create();
    auto l0 = line(design, {0, 0, 0}, {1, 0, 0});
    auto l1 = line(design, {0, 0, 0}, {0, 1, 0});
    VarRef wanted = design->variables().makeVarRef(0);
    auto angle = AngleConstraint::create(design, l0, l1, wanted);
    // Pairs of wanted angle and residual for a measured 90. The difference is brought into the
    // range from -180 up to but not including 180: 90 - 270 is -180, 90 + 90 = 180 turns into
    // -180, and 90 - 450 = -360 into 0.
    const std::pair<double, double> cases[] = {{90, 0}, {45, 45}, {-90, -180}, {270, -180}, {450, 0}};
    for (auto [target, residual] : cases) {
        design->variables().setVariableValue(wanted, target);
        expectResiduals(*angle, {residual}, 1e-12);
    }

    const auto& row = angle->jacobianRows()[0];
    // Twelve end point coordinates and the wanted angle.
    EXPECT_EQ(row.size(), 13u);
    // Raising the far end of the first line turns it towards the second, so the angle between them
    // shrinks. At length 1 a small step is as large as the turn in radians, hence the bare factor.
    EXPECT_NEAR(row[l0->p2->refY], -kDegrees, 1e-12);
    EXPECT_NEAR(row[l0->p1->refY], kDegrees, 1e-12);
    EXPECT_NEAR(row[l1->p2->refX], -kDegrees, 1e-12);
    EXPECT_NEAR(row[l1->p1->refX], kDegrees, 1e-12);
    // Moving an end along its own line or along the plane's normal does not turn the line. Those
    // entries are present with the value 0.
    for (VarRef r : {l0->p1->refX, l0->p2->refX, l0->p1->refZ, l1->p2->refY, l1->p2->refZ}) {
        EXPECT_TRUE(row.contains(r));
        EXPECT_EQ(row[r], 0);
    }
    EXPECT_EQ(row[wanted], -1);

    // Measured −179 against a wanted 179: a short way round.
    double r = -179 * std::numbers::pi / 180;
    auto turned = line(design, {0, 0, 0}, {std::cos(r), std::sin(r), 0});
    design->variables().setVariableValue(wanted, 179);
    expectResiduals(*AngleConstraint::create(design, l0, turned, wanted), {2}, 1e-9);
    // Measured the other way round, the angle is 179 against a wanted -179: the difference of 358
    // wraps to -2.
    design->variables().setVariableValue(wanted, -179);
    expectResiduals(*AngleConstraint::create(design, turned, l0, wanted), {-2}, 1e-9);

    // A line along the plane's normal has no angle; an absent wanted angle reads 0.
    expectNothing(*AngleConstraint::create(design, l0, line(design, {0, 0, 0}, {0, 0, 3}), wanted));
    // The direction is projected into the plane first: (1, 1, 5) leaves (1, 1), which is 45
    // degrees whatever its height.
    expectResiduals(*AngleConstraint::create(design, l0, line(design, {0, 0, 0}, {1, 1, 5}), 9999_ref), {45}, 1e-12);
}

TEST(Collinear, DirectionAndOffsetGroups) {
    auto design = Design::create();
    auto base = line(design, {0, 0, 0}, {2, 0, 0});
    // The first three residuals compare directions, the last three the offset. The lines need not
    // overlap or run the same way.
    expectResiduals(*CollinearConstraint::create(design, base, line(design, {5, 0, 0}, {9, 0, 0})), {0, 0, 0, 0, 0, 0});
    expectResiduals(*CollinearConstraint::create(design, base, line(design, {9, 0, 0}, {5, 0, 0})), {0, 0, 0, 0, 0, 0});
    // The unit direction (1, 0, 0) crossed with the offset (0, 3, 0) gives 3 in z. The base's
    // length of 2 does not scale it, or the value would be 6.
    auto offset = CollinearConstraint::create(design, base, line(design, {0, 3, 0}, {4, 3, 0}));
    expectResiduals(*offset, {0, 0, 0, 0, 0, 3});
    EXPECT_EQ(offset->error(), 9);
    // An offset row depends on the base line and one point of the other line, nine coordinates,
    // whereas a direction row needs all four end points.
    EXPECT_EQ(offset->jacobianRows()[3].size(), 9u);
    EXPECT_EQ(offset->jacobianRows()[0].size(), 12u);
    expectResiduals(
        *CollinearConstraint::create(design, line(design, {0, 0, 0}, {1, 0, 0}), line(design, {0, 0, 0}, {0, 1, 0})),
        {0, 0, 1, 0, 0, 0});
    expectNothing(*CollinearConstraint::create(design, base, line(design, {1, 1, 1}, {1, 1, 1 + 1e-13})));
}

TEST(EqualLinesConstraint, ComparesLengthsWithoutADegenerateBranch) {
    auto design = Design::create();
    auto a = line(design, {0, 0, 0}, {3, 4, 0});
    // Both lines have length 5, so the residual is 0 while the rows are not. They hold the unit
    // directions, (0.6, 0.8, 0) and (0, 0, 1), with opposite signs for the two lines, as the
    // residual is the first length less the second.
    auto b = line(design, {1, 1, 1}, {1, 1, 6});
    auto equal = EqualLines::create(design, a, b);
    expectResiduals(*equal, {0});
    const auto& row = equal->jacobianRows()[0];
    EXPECT_DOUBLE_EQ(row[a->p1->refX], -0.6);
    EXPECT_DOUBLE_EQ(row[a->p2->refY], 0.8);
    EXPECT_DOUBLE_EQ(row[b->p1->refZ], 1);
    EXPECT_DOUBLE_EQ(row[b->p2->refZ], -1);

    auto two = line(design, {0, 0, 0}, {2, 0, 0});
    auto five = line(design, {0, 0, 0}, {0, 5, 0});
    expectResiduals(*EqualLines::create(design, two, five), {-3});
    expectResiduals(*EqualLines::create(design, five, two), {3});

    auto p = point(design, {0, 0, 0});
    auto zero = Line3D::create(design, p, p);
    // Unlike the other kinds here, a line of no length still gives a residual, 0 - 5 = -5. Having
    // no direction, it gets zero entries in the row.
    auto degenerate = EqualLines::create(design, zero, five);
    expectResiduals(*degenerate, {-5});
    for (VarRef r : zero->allRefs()) EXPECT_EQ(degenerate->jacobianRows()[0][r], 0);
    expectResiduals(*EqualLines::create(design, zero, zero), {0});
}

TEST(PointLine, CoincidenceResidualsRowsAndIntersection) {
    auto design = Design::create();
    auto l = line(design, {0, 0, 0}, {2, 0, 0});
    auto p = point(design, {1, 1, 0});
    auto coincident = PointLineCoincidentConstraint::create(design, l, p);
    // The cross product of the line's unit direction with the vector from its start to the point:
    // (1, 0, 0) × (1, 1, 0) = (0, 0, 1).
    expectResiduals(*coincident, {0, 0, 1});
    EXPECT_EQ(coincident->jacobianRows()[2][p->refY], 1);
    EXPECT_EQ(coincident->jacobianRows()[1][p->refZ], -1);
    // Sliding the point along the line changes nothing, so the x entries are 0.
    for (const auto& row : coincident->jacobianRows()) EXPECT_EQ(row[p->refX], 0);
    // The point lies beyond the segment's end at x = 2 and still coincides: the line counts as
    // unbounded.
    expectResiduals(*PointLineCoincidentConstraint::create(design, l, point(design, {5, 0, 0})), {0, 0, 0});

    // Region detection reads the stored error, without updating.
    auto onLine = point(design, {3, 4, 0});
    auto meeting = PointLineCoincidentConstraint::create(design, line(design, {0, 0, 0}, {6, 8, 0}), onLine);
    auto xy = design->referenceSystem().xy();
    // Plants an error directly, with no update in between. 5e-7 still yields an intersection and
    // 1e-6 no longer does, so the limit lies above the first and at or below the second.
    ConstraintTestAccess::plantError(*meeting, 5e-7);
    auto hit = meeting->intersectionPoint(*xy);
    ASSERT_TRUE(hit.has_value());
    EXPECT_NEAR(hit->point[0], 3, 1e-12);
    EXPECT_NEAR(hit->point[1], 4, 1e-12);
    EXPECT_EQ(hit->kind, "coincident");
    ASSERT_EQ(hit->elements.size(), 2u);
    EXPECT_EQ(hit->elements[0], onLine);
    EXPECT_EQ(hit->elements[1], meeting->line);
    ConstraintTestAccess::plantError(*meeting, 1e-6);
    EXPECT_FALSE(meeting->intersectionPoint(*xy).has_value());
}

TEST(PointLine, DistanceResidualAndRow) {
    auto design = Design::create();
    auto l = line(design, {0, 0, 0}, {2, 0, 0});
    auto p = point(design, {1, 3, 0});
    VarRef target = design->variables().makeVarRef(3);
    auto distance = PointLineDistanceConstraint::create(design, p, l, target);
    expectResiduals(*distance, {0});
    const auto& row = distance->jacobianRows()[0];
    EXPECT_NEAR(row[p->refY], 1, 1e-12);
    // The foot of the point is the middle of the line. Raising one end by a small step raises the
    // middle by half of it, which shortens the distance: -0.5 for either end.
    EXPECT_NEAR(row[l->p1->refY], -0.5, 1e-12);
    EXPECT_NEAR(row[l->p2->refY], -0.5, 1e-12);
    for (VarRef r : {p->refX, p->refZ, l->p1->refX, l->p2->refZ}) EXPECT_NEAR(row[r], 0, 1e-12);
    EXPECT_EQ(row[target], -1);
    // The point stays 3 away, so a target of 1 leaves 3 - 1 = 2.
    design->variables().setVariableValue(target, 1);
    expectResiduals(*distance, {2});

    // On the line: only the dimension keeps a derivative.
    auto on =
        PointLineDistanceConstraint::create(design, point(design, {1, 0, 0}), l, design->variables().makeVarRef(2));
    expectResiduals(*on, {-2});
    // At distance zero there is no direction in which to measure, so the coordinates get 0 instead
    // of a division by the distance.
    for (const auto& [ref, value] : on->jacobianRows()[0]) {
        EXPECT_EQ(value, ref == on->refDistance() ? -1.0 : 0.0);
    }

    auto q = point(design, {0, 0, 0});
    auto zero = Line3D::create(design, q, point(design, {1e-13, 0, 0}));
    expectNothing(*PointLineDistanceConstraint::create(design, p, zero, target));
    expectNothing(*PointLineCoincidentConstraint::create(design, zero, p));
}

TEST(Symmetry, AboutAPlane) {
    auto design = Design::create();
    auto plane = design->referenceSystem().xy();
    auto p2 = point(design, {1, 2, 3});
    expectResiduals(*SymmetryConstraintPlane::create(design, point(design, {1, 2, -3}), p2, plane), {0, 0, 0});
    // The mirror image of (1, 2, 3) is at z = -3, which is 6 away from the point itself.
    auto same = SymmetryConstraintPlane::create(design, point(design, {1, 2, 3}), p2, plane);
    expectResiduals(*same, {0, 0, 6});
    EXPECT_EQ(same->error(), 36);

    // A normal of length 2 gives the same 6 as the unit one, so its length must not scale the
    // reflection.
    auto longNormal = Plane3D::create(design, point(design, {0, 0, 0}), Vector3D::create(design, 0, 0, 2));
    expectResiduals(*SymmetryConstraintPlane::create(design, point(design, {1, 2, 3}), p2, longNormal), {0, 0, 6});

    // An exactly zero normal and one of 1e-13 are both too short to define a mirror.
    for (double nx : {0.0, 1e-13}) {
        auto flat = Plane3D::create(design, point(design, {0, 0, 0}), Vector3D::create(design, nx, 0, 0));
        expectNothing(*SymmetryConstraintPlane::create(design, point(design, {1, 2, 3}), p2, flat));
    }

    // The second point as the plane's own origin: one entry per reference.
    auto origin = point(design, {1, 2, 0});
    auto through = Plane3D::create(design, origin, Vector3D::create(design, 0, 0, 1));
    auto onPlane = SymmetryConstraintPlane::create(design, point(design, {1, 2, 0}), origin, through);
    expectResiduals(*onPlane, {0, 0, 0});
    // Three coordinates for the first point, three for the origin that is also the second point,
    // and three for the normal. Counted apart they would be twelve.
    EXPECT_EQ(onPlane->jacobianRows()[2].size(), 9u);
}

TEST(Symmetry, AboutALine) {
    auto design = Design::create();
    auto axis = line(design, {0, 0, 0}, {1, 0, 0});
    auto p1 = point(design, {2, 3, 0});
    expectResiduals(*SymmetryLineConstraint::create(design, p1, point(design, {2, -3, 0}), axis), {0, 0, 0});
    // The residual is the first point turned half way round the axis, less the second: (2, -3, 0)
    // - (2, 3, 0) = (0, -6, 0).
    auto same = SymmetryLineConstraint::create(design, p1, point(design, {2, 3, 0}), axis);
    expectResiduals(*same, {0, -6, 0});
    EXPECT_EQ(same->error(), 36);
    expectResiduals(
        *SymmetryLineConstraint::create(design, point(design, {2, 3, 4}), point(design, {2, -3, -4}), axis), {0, 0, 0});
    // (5, 0, 0) lies on the axis and is its own image, so the residual is (5, 0, 0) - (1, 1, 1).
    expectResiduals(
        *SymmetryLineConstraint::create(design, point(design, {5, 0, 0}), point(design, {1, 1, 1}), axis), {4, -1, -1});
    auto q = point(design, {1, 1, 1});
    expectNothing(*SymmetryLineConstraint::create(design, p1, q, Line3D::create(design, q, q)));
}

// As the last check shows, the references of a constraint on a plane are just those of its line.
// They cannot tell two planes apart, so the key has to carry the plane as well.
TEST(LineConstraintKeys, PlaneKindsKeepDifferentPlanesApart) {
    auto design = Design::create();
    auto l = line(design, {0, 0, 0}, {1, 0, 0});
    auto onXY = HorizontalConstraint::create(design, l, design->referenceSystem().xy());
    auto onZX = HorizontalConstraint::create(design, l, design->referenceSystem().zx());
    auto again = HorizontalConstraint::create(design, l, design->referenceSystem().xy());
    // Created without a plane, this one must also differ in its key from the constraint on the xy
    // plane.
    auto world = HorizontalConstraint::create(design, l);
    EXPECT_NE(onXY->duplicateKey(), onZX->duplicateKey());
    EXPECT_EQ(onXY->duplicateKey(), again->duplicateKey());
    EXPECT_NE(onXY->duplicateKey(), world->duplicateKey());
    EXPECT_EQ(onXY->allRefs(), l->allRefs());
}
