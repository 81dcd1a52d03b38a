/*
 * Checks curve constraints at hand-computed positions: residuals, Jacobian entries, convergence
 * limits, duplicate keys and the tangency candidates projected onto a plane. Tests build geometry
 * in a Design, create a constraint on it, evaluate it through expectResiduals or update(), and
 * then read the rows. Most positions are chosen so that distances come out as whole numbers, for
 * instance 3-4-5 triangles. Degenerate input, such as zero-length lines and coinciding centres,
 * has its own expectations, since a solve must get finite values or no rows from it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "ConstraintTestAccess.hpp"
#include "Design/Constraints/CircleTangentCircle.hpp"
#include "Design/Constraints/CircleTangentLine.hpp"
#include "Design/Constraints/ConcentricConstraint.hpp"
#include "Design/Constraints/EllipseTangentLine.hpp"
#include "Design/Constraints/EqualRadius.hpp"
#include "Design/Constraints/InstanceMateConstraint.hpp"
#include "Design/Constraints/PointOnCircleConstraint.hpp"
#include "Design/Constraints/PointOnEllipseConstraint.hpp"
#include "Design/Constraints/RadiusConstraint.hpp"
#include "Design/Constraints/SplineTangentLine.hpp"
#include "Design/Design.hpp"
#include "DesignTestSupport.hpp"

using namespace brenmoor;
using namespace designtest;

namespace {

// Looks up the entries through the point's variable refs, so the order of entries in the row does
// not matter. A tolerance of 0 demands the exact value.
void expectEntries(const JacobianRow& row, const Point3D& p, V expected, double tol = 1e-12) {
    EXPECT_NEAR(row[p.refX], expected.x(), tol);
    EXPECT_NEAR(row[p.refY], expected.y(), tol);
    EXPECT_NEAR(row[p.refZ], expected.z(), tol);
}
}  // namespace

// The residual is the distance from centre to point minus the radius. Its slope for the point is
// the unit direction outward, (3, 4, 0) / 5 = (0.6, 0.8, 0), and the centre gets the opposite.
// Three entries for each point and one for the radius make seven.
TEST(CirclePoint, PointOnCircleRowsAndCentreFallback) {
    auto design = Design::create();
    auto c = circle(design, {0, 0, 0}, 5);
    auto p = point(design, {3, 4, 0});
    auto on = PointOnCircleConstraint::create(design, c, p);
    expectResiduals(*on, {0});
    const auto& row = on->jacobianRows()[0];
    expectEntries(row, *p, {0.6, 0.8, 0});
    expectEntries(row, *c->center(), {-0.6, -0.8, 0});
    EXPECT_EQ(row[c->sphere->refRadius], -1);
    EXPECT_EQ(row.size(), 7u);
    // Measured in 3D, not in the circle's plane.
    expectResiduals(*PointOnCircleConstraint::create(design, c, point(design, {0, 0, 10})), {5});

    // At the centre there is no outward direction. A tiny slope along x stands in for it, so the
    // row is not all zero for the points while the residual is 0 - 5 = -5. The error is the
    // square, 25.
    auto centre = PointOnCircleConstraint::create(design, c, point(design, {0, 0, 0}));
    expectResiduals(*centre, {-5});
    EXPECT_EQ(centre->error(), 25);
    expectEntries(centre->jacobianRows()[0], *centre->point, {1e-6, 0, 0}, 0);
    expectEntries(centre->jacobianRows()[0], *c->center(), {-1e-6, 0, 0}, 0);

    // The lookup goes by object, not by coordinates: an equal circle or an equal point at the same
    // place does not count.
    EXPECT_TRUE(design->hasPointOnCircleConstraint(p, c));
    EXPECT_FALSE(design->hasPointOnCircleConstraint(p, circle(design, {0, 0, 0}, 5)));
    EXPECT_FALSE(design->hasPointOnCircleConstraint(point(design, {3, 4, 0}), c));
}

// Whether a point is offered depends on the constraint's error, not on a fresh measurement: the
// geometry stays exact throughout, and only the planted error changes. 5e-7 still passes, while
// 1e-6 itself is refused.
TEST(CirclePoint, IntersectionPointOnceTheRelationHolds) {
    auto design = Design::create();
    auto c = circle(design, {0, 0, 0}, 5);
    auto p = point(design, {3, 4, 0});
    auto on = PointOnCircleConstraint::create(design, c, p);
    ConstraintTestAccess::plantError(*on, 5e-7);
    auto hit = on->intersectionPoint(*design->referenceSystem().xy());
    ASSERT_TRUE(hit.has_value());
    EXPECT_NEAR(hit->point[0], 3, 1e-12);
    EXPECT_NEAR(hit->point[1], 4, 1e-12);
    EXPECT_EQ(hit->kind, "point_on_circle");
    // The order matters to the reader of the result: the point first, then the circle.
    ASSERT_EQ(hit->elements.size(), 2u);
    EXPECT_EQ(hit->elements[0], p);
    EXPECT_EQ(hit->elements[1], c);
    ConstraintTestAccess::plantError(*on, 1e-6);
    EXPECT_FALSE(on->intersectionPoint(*design->referenceSystem().xy()).has_value());
}

// The residual is the focal sum of the tested point minus that of the ellipse's own point, here 5
// + 5 - (8 + 2) = 0. At the origin it is 3 + 3 - 10 = -4.
TEST(EllipsePoint, FocalSumResidualAndRows) {
    auto design = Design::create();
    auto e = ellipse(design, {-3, 0, 0}, {3, 0, 0}, {5, 0, 0});
    auto p = point(design, {0, 4, 0});
    auto on = PointOnEllipseConstraint::create(design, e, p);
    expectResiduals(*on, {0});
    const auto& row = on->jacobianRows()[0];
    // The two unit directions from the foci, (0.6, 0.8) and (-0.6, 0.8), add up to (0, 1.6).
    expectEntries(row, *p, {0, 1.6, 0});
    // A focus acts on both sums. For focus1 that is -(0.6, 0.8) from the tested point plus (1, 0)
    // from the ellipse's point, giving (0.4, -0.8).
    expectEntries(row, *e->focus1, {0.4, -0.8, 0});
    expectEntries(row, *e->focus2, {1.6, -0.8, 0});
    expectEntries(row, *e->point, {-2, 0, 0});
    expectResiduals(*PointOnEllipseConstraint::create(design, e, point(design, {0, 0, 0})), {-4});

    // On a focus: nothing divides by zero.
    auto onFocus = PointOnEllipseConstraint::create(design, e, point(design, {-3, 0, 0}));
    expectResiduals(*onFocus, {-4});
    // The distance to the point's own focus contributes no direction. What remains is the unit
    // direction from the other focus, (-1, 0, 0).
    expectEntries(onFocus->jacobianRows()[0], *onFocus->point, {-1, 0, 0});
}

// These residuals are plain differences, first minus second: radius 4 against dimension 5 gives
// -1. Swapping the operands would flip the signs of the residual and of the row.
TEST(CircleRelations, RadiusConcentricAndEqualRadius) {
    auto design = Design::create();
    auto four = circle(design, {1, 2, 3}, 4);
    VarRef dimension = design->variables().makeVarRef(5);
    auto radius = RadiusConstraint::create(design, four, dimension);
    expectResiduals(*radius, {-1});
    EXPECT_EQ(radius->jacobianRows()[0][four->sphere->refRadius], 1);
    EXPECT_EQ(radius->jacobianRows()[0][dimension], -1);
    EXPECT_EQ(radius->allRefs().size(), 11u);
    // Here the dimension is the circle's own radius variable. The entries +1 and -1 fall on the
    // same key and must be summed to 0; overwriting one with the other would leave a false slope.
    auto own = RadiusConstraint::create(design, four, four->sphere->refRadius);
    expectResiduals(*own, {0});
    EXPECT_EQ(own->jacobianRows()[0].size(), 1u);
    EXPECT_EQ(own->jacobianRows()[0][four->sphere->refRadius], 0);

    auto other = circle(design, {1, 2, 4}, 5);
    auto concentric = ConcentricConstraint::create(design, four, other);
    // One residual for each axis. The centres differ only in z, 3 - 4 = -1.
    expectResiduals(*concentric, {0, 0, -1});
    EXPECT_EQ(concentric->jacobianRows()[2][four->center()->refZ], 1);
    EXPECT_EQ(concentric->jacobianRows()[2][other->center()->refZ], -1);

    auto three = circle(design, {0, 0, 0}, 3);
    expectResiduals(*EqualRadius::create(design, three, other), {-2});
    auto same = EqualRadius::create(design, three, three);
    expectResiduals(*same, {0});
    EXPECT_EQ(same->jacobianRows()[0][three->sphere->refRadius], 0);
}

// Outer tangency measures centre distance minus the sum of the radii, 5 - (2 + 3) = 0. Inner
// tangency uses the difference of the radii instead, 5 - |2 - 3| = 4.
TEST(CircleTangency, CircleToCircle) {
    auto design = Design::create();
    auto two = circle(design, {0, 0, 0}, 2);
    auto three = circle(design, {5, 0, 0}, 3);
    expectResiduals(*CircleTangentCircle::create(design, two, three), {0});
    auto inside = CircleTangentCircle::create(design, two, three, true);
    expectResiduals(*inside, {4});
    // With the first circle the smaller one, the residual is distance - (r2 - r1), so growing the
    // first radius raises it and growing the second lowers it.
    EXPECT_EQ(inside->jacobianRows()[0][two->sphere->refRadius], 1);
    EXPECT_EQ(inside->jacobianRows()[0][three->sphere->refRadius], -1);
    expectResiduals(*CircleTangentCircle::create(design, two, circle(design, {1, 0, 0}, 3), true), {0});

    // At equal radii the absolute difference has a kink and no single slope. The row then treats
    // the first circle as the larger one, giving -1 and +1 rather than zeros.
    auto twin = circle(design, {1, 0, 0}, 2);
    auto equal = CircleTangentCircle::create(design, two, twin, true);
    equal->update();
    EXPECT_EQ(equal->jacobianRows()[0][two->sphere->refRadius], -1);
    EXPECT_EQ(equal->jacobianRows()[0][twin->sphere->refRadius], 1);

    // This circle's radius ref is redirected to the first circle's variable, so both radii are one
    // unknown. The residual is 9 - 2 - 2 = 5 and the two slopes of -1 must add up to -2.
    auto sharing =
        Circle3D::create(design, Sphere3D::create(design, point(design, {9, 0, 0}), 0), design->referenceSystem().xy());
    sharing->sphere->refRadius = two->sphere->refRadius;
    auto shared = CircleTangentCircle::create(design, two, sharing);
    expectResiduals(*shared, {5});
    EXPECT_EQ(shared->jacobianRows()[0][two->sphere->refRadius], -2);

    // Coincident centres: no direction, finite entries.
    auto concentric = CircleTangentCircle::create(design, two, circle(design, {0, 0, 0}, 3));
    expectResiduals(*concentric, {-5});
    EXPECT_EQ(concentric->jacobianRows()[0][two->center()->refX], 0);

    // Inner and outer tangency of the same pair are different relations, so the flag has to be
    // part of the key.
    EXPECT_NE(CircleTangentCircle::create(design, two, three, true)->duplicateKey(),
              CircleTangentCircle::create(design, two, three, false)->duplicateKey());
}

TEST(CircleTangency, CircleToLineResidualAndConvergence) {
    auto design = Design::create();
    auto c = circle(design, {0, 2, 0}, 2);
    auto l = line(design, {-1, 0, 0}, {1, 0, 0});
    auto tangent = CircleTangentLine::create(design, c, l);
    // The distance is smoothed as sqrt(d² + 1e-12), so exact tangency leaves a residual of about
    // 2.5e-13. The tolerance of 1e-15 is tight enough to see that term.
    expectResiduals(*tangent, {std::sqrt(4 + 1e-12) - 2}, 1e-15);
    EXPECT_EQ(tangent->jacobianRows()[0][c->sphere->refRadius], -1);
    EXPECT_EQ(tangent->allRefs().size(), 16u);

    // A line with both ends on one point has no direction to measure from. The constraint then
    // gives no residuals and counts as converged even at tolerance 0, so it does not hold up a
    // solve.
    auto p = point(design, {1, 1, 1});
    auto degenerate = CircleTangentLine::create(design, c, Line3D::create(design, p, p));
    degenerate->update();
    EXPECT_TRUE(degenerate->residuals().empty());
    EXPECT_EQ(degenerate->error(), 0);
    EXPECT_TRUE(degenerate->hasConverged(0));

    // Miss = |distance − |r||; the threshold grows with large radii.
    struct Case {
        // At radius 50 a miss of 0.09 passes and 0.1 does not; at radius 500 the limit lies at
        // 0.5, so it does not grow in proportion. At radius 10 the looser tolerance decides: 0.19²
        // = 0.0361 is under 0.04. A negative radius counts by its size.
        double radius, miss, tolerance;
        bool converged;
    } cases[] = {{50, 0.09, 1e-6, true},  {50, 0.1, 1e-6, false}, {500, 0.49, 1e-6, true},
                 {500, 0.5, 1e-6, false}, {10, 0.19, 0.04, true}, {-50, 0.09, 1e-6, true}};
    for (const auto& k : cases) {
        // The line lies on the x axis, so a centre at height |r| + miss is off tangency by exactly
        // the wanted miss.
        auto big = circle(design, {0, std::abs(k.radius) + k.miss, 0}, k.radius);
        auto pair = CircleTangentLine::create(design, big, l);
        EXPECT_EQ(pair->hasConverged(k.tolerance), k.converged) << k.radius << " " << k.miss;
    }

    // The interactive limit is a tenth of the radius's size but at least 3: radius 30 gives 3, 50
    // gives 5 and -40 gives 4.
    for (auto [radius, threshold] : {std::pair{0.5, 3.0}, {30.0, 3.0}, {50.0, 5.0}, {-40.0, 4.0}}) {
        auto pair = CircleTangentLine::create(design, circle(design, {0, 0, 0}, radius), l);
        EXPECT_DOUBLE_EQ(pair->interactiveTangencyMissThreshold(), threshold) << radius;
    }
}

TEST(CircleTangency, ProjectedCandidates) {
    auto design = Design::create();
    auto xy = design->referenceSystem().xy();
    auto c = circle(design, {0, 2, 0}, 1.5);
    auto l = line(design, {-1, 0, 0}, {1, 0, 0});
    auto tangent = CircleTangentLine::create(design, c, l);
    // No anchor has been set yet, so the candidate below has to be computed from the circle and
    // the line.
    EXPECT_FALSE(tangent->anchorCandidate(*xy).has_value());
    auto computed = tangent->projectedTangencyCandidate(*xy);
    ASSERT_TRUE(computed.has_value());
    // The computed point lies on the circle, not on the line: from the centre at height 2 it goes
    // 1.5 toward the line and ends at 0.5. The line parameter belongs to the foot of the
    // perpendicular, halfway from x = -1 to 1.
    EXPECT_NEAR(computed->tangentPoint[0], 0, 1e-12);
    EXPECT_NEAR(computed->tangentPoint[1], 0.5, 1e-12);
    EXPECT_NEAR(computed->miss, 0.5, 1e-12);
    EXPECT_NEAR(computed->lineParameter, 0.5, 1e-12);
    EXPECT_TRUE(computed->liesOnFiniteLineSegment());

    // Once set, the anchor is used as the tangent point. Its parameter is (0.3 + 1) / 2 = 0.65,
    // and the miss becomes the anchor's own distance from the circle, about 1.92 - 1.5 = 0.42.
    tangent->anchorPoint = point(design, {0.3, 0.1, 0});
    auto anchored = tangent->projectedTangencyCandidate(*xy);
    ASSERT_TRUE(anchored.has_value());
    EXPECT_NEAR(anchored->tangentPoint[0], 0.3, 1e-12);
    EXPECT_NEAR(anchored->tangentPoint[1], 0.1, 1e-12);
    EXPECT_NEAR(anchored->lineParameter, 0.65, 1e-12);
    EXPECT_NEAR(anchored->miss, std::abs(std::hypot(0.3, 1.9) - 1.5), 1e-12);

    // Seen end-on, a line has no tangent point.
    auto upright = line(design, {0, 0, 0}, {0, 0, 4});
    EXPECT_FALSE(CircleTangentLine::projectedTangencyCandidate(*c, *upright, *xy).has_value());
    // An anchor does not help here: the projected line has no length, so no parameter along it
    // exists.
    auto endOn = CircleTangentLine::create(design, c, upright, point(design, {0, 0, 1}));
    EXPECT_FALSE(endOn->projectedTangencyCandidate(*xy).has_value());

    // The line runs through the centre, so there is no direction from the centre toward it. The
    // point stays on the line and the miss is the full radius.
    auto through = CircleTangentLine::projectedTangencyCandidate(*c, *line(design, {-1, 2, 0}, {1, 2, 0}), *xy);
    ASSERT_TRUE(through.has_value());
    EXPECT_NEAR(through->tangentPoint[1], 2, 1e-12);
    EXPECT_NEAR(through->miss, 1.5, 1e-12);

    // The segment test allows 1e-6 beyond either end, with the limit itself included.
    CircleTangentLine::ProjectedTangencyCandidate edge;
    for (auto [t, on] : {std::pair{-1e-6, true}, {1.000001, true}, {1.0000011, false}, {-2e-6, false}}) {
        edge.lineParameter = t;
        EXPECT_EQ(edge.liesOnFiniteLineSegment(), on) << t;
    }
}

// The touching point is described by its parameter along the line, an extra variable left free so
// that the solver can slide it. The line y = 4 meets the ellipse's top at (0, 4), halfway along,
// hence 0.5 at creation and two zero residuals.
TEST(EllipseTangency, TouchingPointVariableAndCandidates) {
    auto design = Design::create();
    auto e = ellipse(design, {-3, 0, 0}, {3, 0, 0}, {5, 0, 0});
    auto touching = line(design, {-1, 4, 0}, {1, 4, 0});
    auto tangent = EllipseTangentLine::create(design, e, touching);
    EXPECT_EQ(design->variables().variableValue(tangent->refLineParameter), 0.5);
    EXPECT_FALSE(design->variables().isVariableFixed(tangent->refLineParameter));
    expectResiduals(*tangent, {0, 0}, 1e-12);
    // Nine coordinates for the foci and the ellipse's point, six for the line's ends, and the
    // parameter last.
    EXPECT_EQ(tangent->allRefs().size(), 16u);
    EXPECT_EQ(tangent->allRefs().back(), tangent->refLineParameter);

    auto outside = EllipseTangentLine::create(design, e, line(design, {-1, 5, 0}, {1, 5, 0}));
    outside->update();
    ASSERT_EQ(outside->residuals().size(), 2u);
    // One above the ellipse, the first residual is positive for being outside. The second stays
    // zero because the middle of the line lies evenly between the foci.
    EXPECT_GT(outside->residuals()[0], 0);
    EXPECT_NEAR(outside->residuals()[1], 0, 1e-12);

    auto p = point(design, {0, 0, 0});
    auto degenerate = EllipseTangentLine::create(design, e, Line3D::create(design, p, p));
    // Without a direction the parameter starts at 0, and update() gives no residuals, so the
    // solver sees nothing to correct.
    EXPECT_EQ(design->variables().variableValue(degenerate->refLineParameter), 0.0);
    degenerate->update();
    EXPECT_TRUE(degenerate->residuals().empty());
    EXPECT_EQ(degenerate->error(), 0);

    auto xy = design->referenceSystem().xy();
    auto candidate = tangent->projectedTangencyCandidate(*xy);
    ASSERT_TRUE(candidate.has_value());
    EXPECT_NEAR(candidate->tangentPoint[0], 0, 1e-12);
    EXPECT_NEAR(candidate->tangentPoint[1], 4, 1e-12);
    EXPECT_NEAR(candidate->lineParameter, 0.5, 1e-12);
    tangent->anchorPoint = point(design, {0.5, 4, 0});
    // The stored parameter is set to a different value on purpose. The candidate must follow the
    // anchor, (0.5 + 1) / 2 = 0.75, and not the variable's 0.1.
    design->variables().setVariableValue(tangent->refLineParameter, 0.1);
    candidate = tangent->projectedTangencyCandidate(*xy);
    ASSERT_TRUE(candidate.has_value());
    EXPECT_NEAR(candidate->tangentPoint[0], 0.5, 1e-12);
    EXPECT_NEAR(candidate->lineParameter, 0.75, 1e-12);
    EXPECT_FALSE(EllipseTangentLine::create(design, e, line(design, {0, 0, 0}, {0, 0, 1}))
                     ->projectedTangencyCandidate(*xy)
                     .has_value());
    EllipseTangentLine::TangencyAnchorCandidate edge;
    edge.lineParameter = 1.000001;
    EXPECT_TRUE(edge.liesOnFiniteLineSegment());
    edge.lineParameter = 1.0000011;
    EXPECT_FALSE(edge.liesOnFiniteLineSegment());
}

// The first three residuals put the control point on the line; the last three compare the curve's
// direction there with the line's. For the middle point the direction comes from its neighbours,
// (0, 0) to (2, 0), parallel to the line.
TEST(SplineTangency, ResidualsAtAControlPoint) {
    auto design = Design::create();
    auto spline =
        Spline3D::create(design, {point(design, {0, 0, 0}), point(design, {1, 1, 0}), point(design, {2, 0, 0})});
    auto l = line(design, {0, 1, 0}, {2, 1, 0});
    auto middle = SplineTangentLine::create(design, spline, l, 1);
    expectResiduals(*middle, {0, 0, 0, 0, 0, 0});
    // Creating the constraint changes the spline: the chosen control point becomes smooth, and the
    // others keep their mode.
    EXPECT_EQ(spline->controlPoints[1].tangentMode, SplineControlPoint3D::TangentMode::smooth);
    EXPECT_EQ(spline->controlPoints[0].tangentMode, SplineControlPoint3D::TangentMode::auto_);
    EXPECT_EQ(middle->allRefs().size(), 15u);

    auto first = SplineTangentLine::create(design, spline, l, 0);
    first->update();
    ASSERT_EQ(first->residuals().size(), 6u);
    // An end point has one neighbour, so the direction is (1, 1) / √2. Its cross product with the
    // line's (1, 0) has z = -1 / √2.
    EXPECT_NEAR(first->residuals()[5], -1 / std::sqrt(2), 1e-12);

    // A bad index shows as a large error without residuals or rows. The solver gets nothing to
    // work on, yet the constraint does not pass as converged.
    for (int index : {5, -1}) {
        auto outOfRange = SplineTangentLine::create(design, spline, l, index);
        outOfRange->update();
        EXPECT_EQ(outOfRange->error(), 1e6) << index;
        EXPECT_TRUE(outOfRange->residuals().empty());
        EXPECT_TRUE(outOfRange->jacobianRows().empty());
        EXPECT_FALSE(outOfRange->hasConverged(1e-6));
    }

    // Coinciding neighbours leave only the point-on-line triple.
    auto folded =
        Spline3D::create(design, {point(design, {1, 0, 0}), point(design, {1, 1, 0}), point(design, {1, 0, 0})});
    auto pointOnly = SplineTangentLine::create(design, folded, l, 1);
    expectResiduals(*pointOnly, {0, 0, 0});

    // A single control point has no neighbour to take a direction from.
    auto lone = Spline3D::create(design, {point(design, {1, 1, 0})});
    auto single = SplineTangentLine::create(design, lone, l, 0);
    single->update();
    EXPECT_EQ(single->error(), 1e6);
    EXPECT_TRUE(single->residuals().empty());

    // Tangency at another control point of the same spline and line is a separate relation, so the
    // index belongs in the key.
    EXPECT_NE(middle->duplicateKey(), first->duplicateKey());
}

TEST(SplineTangency, FindsTheControlPointByPosition) {
    auto design = Design::create();
    auto spline =
        Spline3D::create(design, {point(design, {0, 0, 0}), point(design, {1, 1, 0}), point(design, {2, 0, 0})});
    auto l = line(design, {0, 1, 0}, {2, 1, 0});
    // A separate point object, 5e-7 away from the last control point. The search accepts it by
    // distance, while 2e-6 away from the first one is already too far.
    auto near = point(design, {2 + 5e-7, 0, 0});
    EXPECT_EQ(SplineTangentLine::findControlPointIndex(*spline, *near), 2);
    EXPECT_EQ(SplineTangentLine::findControlPointIndex(*spline, *point(design, {2e-6, 0, 0})), -1);
    auto byPoint = SplineTangentLine::create(design, spline, l, *near);
    EXPECT_EQ(byPoint->controlPointIndex, 2);
    // Creation still succeeds when no control point matches. The index of -1 is kept, and the
    // failure appears as the large error at the next update().
    auto unmatched = SplineTangentLine::create(design, spline, l, *point(design, {7, 7, 7}));
    EXPECT_EQ(unmatched->controlPointIndex, -1);
    unmatched->update();
    EXPECT_EQ(unmatched->error(), 1e6);
}

// The residual is the rotated local anchor plus the translation minus the target. The first three
// refs are the translation, the last three the angles in radians. With all at zero it is (2, 3, 4)
// - (1, 1, 1) = (1, 2, 3).
TEST(InstanceMate, PlacementMovesTheLocalAnchor) {
    auto design = Design::create();
    VarRef refs[6];
    for (auto& r : refs) r = design->variables().makeVarRef(0);
    auto target = point(design, {1, 1, 1});
    V local(2, 3, 4);
    auto mate =
        InstanceMateConstraint::create(design, refs[0], refs[1], refs[2], refs[3], refs[4], refs[5], local, target);
    expectResiduals(*mate, {1, 2, 3});
    // At zero angles: dRx·l = (0, −lz, ly), dRy·l = (lz, 0, −lx), dRz·l = (−ly, lx, 0).
    const auto& rows = mate->jacobianRows();
    EXPECT_EQ(rows[0][refs[0]], 1);
    EXPECT_EQ(rows[0][target->refX], -1);
    EXPECT_FALSE(rows[0].contains(refs[1]));
    EXPECT_NEAR(rows[1][refs[3]], -4, 1e-12);
    EXPECT_NEAR(rows[2][refs[3]], 3, 1e-12);
    EXPECT_NEAR(rows[0][refs[4]], 4, 1e-12);
    EXPECT_NEAR(rows[2][refs[4]], -2, 1e-12);
    EXPECT_NEAR(rows[0][refs[5]], -3, 1e-12);
    EXPECT_NEAR(rows[1][refs[5]], 2, 1e-12);
    // The x angle has an entry in the first row although its slope there is zero. One translation,
    // three angles and one target coordinate make the five entries.
    EXPECT_TRUE(rows[0].contains(refs[3]));
    EXPECT_EQ(rows[0].size(), 5u);
    EXPECT_EQ(mate->allRefs().size(), 9u);

    auto origin = point(design, {0, 0, 0});
    auto turned = InstanceMateConstraint::create(
        design, refs[0], refs[1], refs[2], refs[3], refs[4], refs[5], V(1, 0, 0), origin);
    // A quarter turn about z takes (1, 0, 0) to (0, 1, 0); adding (10, 20, 30) gives (10, 21, 30).
    // The variables are changed after creation, so the constraint has to read their current
    // values.
    design->variables().setVariableValue(refs[5], std::numbers::pi / 2);
    design->variables().setVariableValue(refs[0], 10);
    design->variables().setVariableValue(refs[1], 20);
    design->variables().setVariableValue(refs[2], 30);
    expectResiduals(*turned, {10, 21, 30}, 1e-12);

    // R applies x first, then y, then z.
    auto rotation = InstanceMateConstraint::eulerRotationAndDerivatives(std::numbers::pi / 2, 0, std::numbers::pi / 2);
    // The x turn takes (0, 1, 0) to (0, 0, 1), which the z turn leaves alone. In the opposite
    // order the result would be (-1, 0, 0), so this input tells the two apart.
    V moved = rotation.r * V(0, 1, 0);
    EXPECT_NEAR((moved - V(0, 0, 1)).norm(), 0, 1e-12);

    // The local anchor is a constant and not a variable, so both mates have the same refs. The key
    // must include the anchor, or two mates on different anchors would look like duplicates.
    auto second = InstanceMateConstraint::create(
        design, refs[0], refs[1], refs[2], refs[3], refs[4], refs[5], V(0, 1, 0), origin);
    EXPECT_NE(second->duplicateKey(), turned->duplicateKey());
    EXPECT_EQ(second->allRefs(), turned->allRefs());
}
