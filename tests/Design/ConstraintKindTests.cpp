/*
 * Checks the numbers that four kinds of constraint hand to the solver: residuals, squared error
 * and the Jacobian row, which maps variable references to derivatives. The tests create variables
 * in a fresh design, build a constraint over them, call update() and then read the results. After
 * a variable is changed, update() has to run again before the new numbers can be read. The cases
 * lean on degenerate input such as coinciding points, zero normals, absent references and one
 * variable used twice.
 */
#include <gtest/gtest.h>

#include <limits>
#include <map>

#include "Design/Constraints/FractionConstraint.hpp"
#include "Design/Constraints/LinearExpressionConstraint.hpp"
#include "Design/Constraints/PointOnPlane.hpp"
#include "Design/Constraints/PointPointDistance.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Line3D.hpp"
#include "Design/Elements/Plane3D.hpp"

using namespace brenmoor;

namespace {

using Row = std::map<VarRef, double>;

// When a row lists a reference more than once, the later value replaces the earlier one; values
// are not summed. An index past the last row throws through at().
Row rowOf(const Constraint& constraint, std::size_t index = 0) {
    Row row;
    for (const auto& [ref, value] : constraint.jacobianRows().at(index)) row[ref] = value;
    return row;
}

// Requires exactly one row. Equal sizes plus a lookup of each expected reference mean that a
// surplus entry fails as well as a missing one, so zero derivatives must be listed explicitly by
// the caller.
void expectRow(const Constraint& constraint, const Row& expected) {
    ASSERT_EQ(constraint.jacobianRows().size(), 1u);
    Row actual = rowOf(constraint);
    ASSERT_EQ(actual.size(), expected.size());
    for (const auto& [ref, value] : expected) {
        ASSERT_TRUE(actual.count(ref)) << "reference " << ref;
        EXPECT_NEAR(actual[ref], value, 1e-12) << "reference " << ref;
    }
}

}  // namespace

TEST(PointPointDistanceKind, ResidualRowsAndError) {
    auto design = Design::create();
    auto p0 = Point3D::create(design, 0, 0, 0);
    auto p1 = Point3D::create(design, 3, 4, 0);
    VarRef dist = design->variables().makeVarRef(5);
    // The points are 5 apart (3, 4, 0) and the wanted distance is 5, so the residual is 0. The
    // entries for p1 are the unit direction (0.6, 0.8, 0), those for p0 its negative, and the
    // distance variable gets −1 because it is subtracted.
    auto c = PointPointDistance::create(design, p0, p1, dist);
    EXPECT_EQ(c->allRefs(), (std::vector<VarRef>{p0->refX, p0->refY, p0->refZ, p1->refX, p1->refY, p1->refZ, dist}));

    c->update();
    ASSERT_EQ(c->residuals().size(), 1u);
    EXPECT_NEAR(c->residuals()[0], 0, 1e-15);
    EXPECT_NEAR(c->error(), 0, 1e-15);
    expectRow(*c, {{p0->refX, -0.6},
                   {p0->refY, -0.8},
                   {p0->refZ, 0},
                   {p1->refX, 0.6},
                   {p1->refY, 0.8},
                   {p1->refZ, 0},
                   {dist, -1}});

    // The residual becomes 5 − 2 = 3, and the error is its square, 9.
    design->variables().setVariableValue(dist, 2);
    c->update();
    EXPECT_DOUBLE_EQ(c->residuals()[0], 3);
    EXPECT_DOUBLE_EQ(c->error(), 9);

    // An absent distance reference reads 0: the residual is the distance.
    auto unbound = PointPointDistance::create(design, p0, p1, 9999_ref);
    unbound->update();
    EXPECT_DOUBLE_EQ(unbound->residuals()[0], 5);
}

TEST(PointPointDistanceKind, CoincidingPointsGetASmallFixedPush) {
    struct Case {
        double separation;
        bool pushed;
    };
    // The direction between the points is undefined at separation 0, so a fixed row takes over for
    // tiny separations. The last case marks the other side of the switch: 1 + 1e-12 rounds in
    // double to a separation slightly above 1e-12, and there the true direction is used.
    for (auto [separation, pushed] : {Case{0, true}, Case{1e-13, true}, Case{1e-12, false}}) {
        auto design = Design::create();
        auto p0 = Point3D::create(design, 1, 1, 1);
        auto p1 = Point3D::create(design, 1 + separation, 1, 1);
        VarRef dist = design->variables().makeVarRef(2);
        auto c = PointPointDistance::create(design, p0, p1, dist);
        c->update();
        SCOPED_TRACE(separation);
        // The distance wanted is 2 and the points practically coincide, so the residual is about 0
        // − 2 and the error about 4. The tolerances leave room for the tiny separation.
        EXPECT_NEAR(c->residuals()[0], -2, 1e-11);
        EXPECT_NEAR(c->error(), 4, 1e-10);
        if (pushed) {
            expectRow(*c, {{p0->refX, 1e-6},
                           {p0->refY, 1e-6},
                           {p0->refZ, 1e-6},
                           {p1->refX, -1e-6},
                           {p1->refY, -1e-6},
                           {p1->refZ, -1e-6},
                           {dist, -1}});
        } else {
            Row row = rowOf(*c);
            EXPECT_NEAR(row[p0->refX], -1, 1e-3);  // the unit direction p0 − p1
            EXPECT_EQ(row[p0->refY], 0);
            EXPECT_NEAR(row[p1->refX], 1, 1e-3);
        }
    }
}

TEST(PointPointDistanceKind, LengthOfALineUsesItsEndPoints) {
    auto design = Design::create();
    auto line = Line3D::create(design, Point3D::create(design, 0, 0, 0), Point3D::create(design, 0, 0, 10));
    auto c = PointPointDistance::create(design, line->p1, line->p2, design->variables().makeVarRef(10));
    c->update();
    EXPECT_NEAR(c->residuals()[0], 0, 1e-15);
    // The constraint holds the line's own end point object, so moving that point moves the line
    // and the measured length together.
    EXPECT_EQ(c->p0, line->p1);
}

// The normal is used at its stored length, not normalized: (1,2,3) − (0,0,0) dotted with (0,0,2)
// gives 6, although the point lies 3 above the plane. The error is 6² = 36.
TEST(PointOnPlaneKinds, ResidualIsTheOffsetAlongTheStoredNormal) {
    auto design = Design::create();
    auto plane = Plane3D::create(design, Point3D::create(design, 0, 0, 0), Vector3D::create(design, 0, 0, 2));
    auto point = Point3D::create(design, 1, 2, 3);
    auto onPlane = PointOnPlane::create(design, point, plane);
    auto coincident = PointPlaneCoincidentConstraint::create(design, point, plane);
    std::vector<VarRef> refs{point->refX,         point->refY,         point->refZ,
                             plane->origin->refX, plane->origin->refY, plane->origin->refZ,
                             plane->normal->refX, plane->normal->refY, plane->normal->refZ};
    EXPECT_EQ(onPlane->allRefs(), refs);
    EXPECT_EQ(coincident->allRefs(), refs);

    // Both classes must produce the same numbers. The point's entries are the normal, the origin's
    // are its negative, and the normal's entries are the offset from origin to point, here
    // (1,2,3).
    for (Constraint* c : std::initializer_list<Constraint*>{onPlane.get(), coincident.get()}) {
        SCOPED_TRACE(c->typeName());
        c->update();
        EXPECT_DOUBLE_EQ(c->residuals().at(0), 6);
        EXPECT_DOUBLE_EQ(c->error(), 36);
        expectRow(*c, {{point->refX, 0},
                       {point->refY, 0},
                       {point->refZ, 2},
                       {plane->origin->refX, 0},
                       {plane->origin->refY, 0},
                       {plane->origin->refZ, -2},
                       {plane->normal->refX, 1},
                       {plane->normal->refY, 2},
                       {plane->normal->refZ, 3}});
    }
}

TEST(PointOnPlaneKinds, OwnOriginAndZeroNormal) {
    auto design = Design::create();
    // The point is the plane's own origin: the origin's entries come last.
    auto origin = Point3D::create(design, 1, 2, 3);
    auto plane = Plane3D::create(design, origin, Vector3D::create(design, 0, 1, 1));
    auto c = PointOnPlane::create(design, origin, plane);
    c->update();
    EXPECT_EQ(c->residuals()[0], 0);
    // Point and origin share their three references, so +normal and −normal compete for the same
    // keys. The later origin entries give (0,−1,−1), and the offset is zero, so the normal's
    // entries are too.
    expectRow(*c, {{origin->refX, 0},
                   {origin->refY, -1},
                   {origin->refZ, -1},
                   {plane->normal->refX, 0},
                   {plane->normal->refY, 0},
                   {plane->normal->refZ, 0}});

    // A zero normal holds any point: residual 0, only the normal's entries move.
    auto flat = Plane3D::create(design, Point3D::create(design, 0, 0, 0), Vector3D::create(design, 0, 0, 0));
    // With normal (0,0,0) the dot product is 0 wherever the point lies. The normal's entries still
    // equal the offset (4,5,6), hence 6 for z.
    auto point = Point3D::create(design, 4, 5, 6);
    auto z = PointPlaneCoincidentConstraint::create(design, point, flat);
    z->update();
    EXPECT_EQ(z->residuals()[0], 0);
    EXPECT_EQ(rowOf(*z)[flat->normal->refZ], 6);
    EXPECT_EQ(rowOf(*z)[point->refZ], 0);
}

TEST(FractionKind, RowResidualAndEdgeCases) {
    auto design = Design::create();
    VarRef a = design->variables().makeVarRef(6), b = design->variables().makeVarRef(4);
    // The relation is A − multiplier · B: 6 − 1.5 · 4 = 0. Raising A to 7 below leaves a residual
    // of 1.
    auto c = FractionConstraint::create(design, a, b, 1.5);
    EXPECT_EQ(c->allRefs(), (std::vector<VarRef>{a, b}));
    c->update();
    EXPECT_EQ(c->residuals(), std::vector<double>{0});
    expectRow(*c, {{a, 1}, {b, -1.5}});

    design->variables().setVariableValue(a, 7);
    c->update();
    EXPECT_EQ(c->residuals(), std::vector<double>{1});
    EXPECT_EQ(c->error(), 1);

    // Absent references read 0.
    auto missing = FractionConstraint::create(design, 900_ref, 901_ref, 3);
    missing->update();
    EXPECT_EQ(missing->residuals(), std::vector<double>{0});

    // A zero multiplier holds A at 0 and still names B.
    auto zero = FractionConstraint::create(design, a, b, 0);
    zero->update();
    EXPECT_EQ(zero->residuals()[0], 7);
    expectRow(*zero, {{a, 1}, {b, 0}});

    // One variable on both sides: one entry, 1 − multiplier.
    auto same = FractionConstraint::create(design, a, a, 0.25);
    same->update();
    EXPECT_DOUBLE_EQ(same->residuals()[0], 7 - 0.25 * 7);
    // The two contributions 1 and −0.25 must be merged before they reach the row; as separate
    // entries, rowOf would keep just the last one.
    expectRow(*same, {{a, 0.75}});
}

TEST(LinearExpressionKind, RowResidualAndReferenceOrder) {
    auto design = Design::create();
    VarRef target = design->variables().makeVarRef(10), r1 = design->variables().makeVarRef(5),
           r2 = design->variables().makeVarRef(2);
    // The residual is target − (sum of coefficient · term + constant): 10 − (2·5 − 1·2 + 2) = 0.
    // Terms therefore appear in the row with their signs reversed, −2 and +1.
    auto c = LinearExpressionConstraint::create(design, target, {{r1, 2}, {r2, -1}}, 2);
    c->update();
    EXPECT_EQ(c->residuals(), std::vector<double>{0});
    expectRow(*c, {{target, 1}, {r1, -2}, {r2, 1}});

    // Without terms the constant alone is subtracted: 10 − 4 = 6.
    auto noTerms = LinearExpressionConstraint::create(design, target, {}, 4);
    noTerms->update();
    EXPECT_EQ(noTerms->residuals(), std::vector<double>{6});
    expectRow(*noTerms, {{target, 1}});

    // The target comes first, then the terms in ascending order of reference, not in the order
    // written: 7 was given before 3.
    EXPECT_EQ(LinearExpressionConstraint::create(design, 9_ref, {{7_ref, 1}, {3_ref, 1}}, 0)->allRefs(),
              (std::vector<VarRef>{9_ref, 3_ref, 7_ref}));

    // A target among its own terms is listed twice and gets 1 − coefficient.
    auto self = LinearExpressionConstraint::create(design, target, {{target, 0.5}, {r1, 1}}, 0);
    EXPECT_EQ(self->allRefs(), (std::vector<VarRef>{target, target, r1}));
    self->update();
    EXPECT_DOUBLE_EQ(self->residuals()[0], 10 - (0.5 * 10 + 5));
    expectRow(*self, {{target, 0.5}, {r1, -1}});
}

// Seven constraints are created and five are expected afterwards. A repeat must match in
// references, coefficients or multiplier, and constant; a difference in one of them makes it a
// relation of its own. The first of two equal constraints is the one kept, in creation order.
TEST(FractionAndLinearExpressionKinds, DuplicatesAreTheSameRelationOnly) {
    auto design = Design::create();
    VarRef a = design->variables().makeVarRef(6), b = design->variables().makeVarRef(4),
           t = design->variables().makeVarRef(1);
    auto half = FractionConstraint::create(design, a, b, 0.5);
    auto twice = FractionConstraint::create(design, a, b, 2);
    FractionConstraint::create(design, a, b, 0.5);
    auto expr = LinearExpressionConstraint::create(design, t, {{a, 1}, {b, 1}}, 0);
    auto otherCoefficient = LinearExpressionConstraint::create(design, t, {{a, 1}, {b, 2}}, 0);
    auto otherConstant = LinearExpressionConstraint::create(design, t, {{a, 1}, {b, 1}}, 3);
    LinearExpressionConstraint::create(design, t, {{a, 1}, {b, 1}}, 0);

    design->optimizeConstraints(0, 1e-8);
    std::vector<std::shared_ptr<Constraint>> expected{half, twice, expr, otherCoefficient, otherConstant};
    EXPECT_EQ(design->constraints(), expected);
}
