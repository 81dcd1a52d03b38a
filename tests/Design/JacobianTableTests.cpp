// Every constraint kind's Jacobian rows against central finite differences of
// its residuals, at a few random non-degenerate configurations. A new kind is
// one more entry in jacobianCases().

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Design/Constraints/AngleConstraint.hpp"
#include "Design/Constraints/CircleTangentCircle.hpp"
#include "Design/Constraints/CircleTangentLine.hpp"
#include "Design/Constraints/CollinearConstraint.hpp"
#include "Design/Constraints/ConcentricConstraint.hpp"
#include "Design/Constraints/EllipseTangentLine.hpp"
#include "Design/Constraints/EqualLines.hpp"
#include "Design/Constraints/EqualRadius.hpp"
#include "Design/Constraints/FractionConstraint.hpp"
#include "Design/Constraints/HorizontalConstraint.hpp"
#include "Design/Constraints/InstanceMateConstraint.hpp"
#include "Design/Constraints/LinearExpressionConstraint.hpp"
#include "Design/Constraints/ParallelConstraint.hpp"
#include "Design/Constraints/PerpendicularConstraint.hpp"
#include "Design/Constraints/PointLineCoincidentConstraint.hpp"
#include "Design/Constraints/PointLineDistanceConstraint.hpp"
#include "Design/Constraints/PointOnCircleConstraint.hpp"
#include "Design/Constraints/PointOnEllipseConstraint.hpp"
#include "Design/Constraints/PointOnPlane.hpp"
#include "Design/Constraints/PointPointDistance.hpp"
#include "Design/Constraints/RadiusConstraint.hpp"
#include "Design/Constraints/SplineTangentLine.hpp"
#include "Design/Constraints/SymmetryConstraintPlane.hpp"
#include "Design/Constraints/SymmetryLineConstraint.hpp"
#include "Design/Constraints/VerticalConstraint.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Line3D.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "JacobianCheck.hpp"

using namespace brenmoor;

namespace {

// Random geometry made of free variables of one design.
class RandomGeometry {
public:
    // The seed fixes the sequence the engine delivers, so a failure can be replayed from the seed
    // it reports. Function arguments are evaluated in an unspecified order, so which argument
    // receives which draw can differ between compilers.
    RandomGeometry(std::shared_ptr<Design> design, unsigned seed) : design_(std::move(design)), engine_(seed) {}

    const std::shared_ptr<Design>& design() const { return design_; }
    double uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(engine_); }
    double coordinate() { return uniform(-10, 10); }
    // Each call makes a variable of its own. A case that needs one variable in two places has to
    // keep the VarRef and pass it twice.
    VarRef variable(double low = -10, double high = 10) { return design_->variables().makeVarRef(uniform(low, high)); }
    std::shared_ptr<Point3D> point() { return Point3D::create(design_, coordinate(), coordinate(), coordinate()); }
    // A direction of length 0.5 to 2.
    std::shared_ptr<Vector3D> vector() {
        // Draws again below a length of 0.2, because the scaling divides by the norm and a tiny
        // draw would leave a poorly defined direction. (0.1, 0.1, 0.1), with norm 0.17, is
        // rejected.
        Eigen::Vector3d v;
        do {
            v = {uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)};
        } while (v.norm() < 0.2);
        // Replaces the drawn length by a new one: norm 0.8 with a factor of 1.2 is multiplied by
        // 1.5 and ends at length 1.2. Plane normals made from this are in general not unit
        // vectors, so a row that took the length for 1 would disagree with the differences.
        v *= uniform(0.5, 2) / v.norm();
        return Vector3D::create(design_, v.x(), v.y(), v.z());
    }
    std::shared_ptr<Line3D> line() { return Line3D::create(design_, point(), point()); }
    std::shared_ptr<Plane3D> plane() { return Plane3D::create(design_, point(), vector()); }
    std::shared_ptr<Circle3D> circle() {
        // The sphere's point and the plane's origin are separate draws, so in general the point
        // lies off the plane.
        return Circle3D::create(design_, Sphere3D::create(design_, point(), uniform(0.5, 5)), plane());
    }
    std::shared_ptr<Ellipse3D> ellipse() { return Ellipse3D::create(design_, point(), point(), point()); }
    // The tangent cases pick a point of the spline by an index from 0: in a spline of 3 points,
    // index 2 is the last one.
    std::shared_ptr<Spline3D> spline(int count) {
        std::vector<std::shared_ptr<Point3D>> points;
        for (int i = 0; i < count; ++i) points.push_back(point());
        return Spline3D::create(design_, points);
    }

private:
    std::shared_ptr<Design> design_;
    std::mt19937 engine_;
};

// One row of the table. make runs once per seed, with a different design each time, so it has to
// build everything from the geometry it is given and keep nothing between calls.
struct JacobianCase {
    std::string name;  // letters, digits and underscores (a test name)
    std::function<std::shared_ptr<Constraint>(RandomGeometry&)> make;
};

// Evaluated while gtest registers the tests, so the entries hold recipes rather than constraints.
// Names must be unique, as gtest refuses duplicates. Several kinds have a second entry in which a
// point or variable is shared: a reference then enters the residual by two paths, and its
// derivatives have to be added, not overwritten.
std::vector<JacobianCase> jacobianCases() {
    return {
        {"PointPointDistance",
         [](RandomGeometry& g) {
             // The wanted distance is unrelated to where the points landed. The rows are compared
             // at an unsolved configuration, so the residual need not be zero.
             return PointPointDistance::create(g.design(), g.point(), g.point(), g.variable(0.5, 20));
         }},
        {"PointPointDistanceOfLine",
         [](RandomGeometry& g) {
             auto line = g.line();
             return PointPointDistance::create(g.design(), line->p1, line->p2, g.variable(0.5, 20));
         }},
        {"PointOnPlane", [](RandomGeometry& g) { return PointOnPlane::create(g.design(), g.point(), g.plane()); }},
        {"PointOnPlaneStandardPlane",
         [](RandomGeometry& g) {
             return PointOnPlane::create(g.design(), g.point(), g.design()->referenceSystem().yz());
         }},
        {"PointPlaneCoincidentConstraint",
         [](RandomGeometry& g) { return PointPlaneCoincidentConstraint::create(g.design(), g.point(), g.plane()); }},
        {"FractionConstraint",
         [](RandomGeometry& g) {
             return FractionConstraint::create(g.design(), g.variable(), g.variable(), g.uniform(-3, 3));
         }},
        {"FractionConstraintOneVariable",
         [](RandomGeometry& g) {
             // One reference in both roles: its single entry in the row must hold the sum of the
             // two derivatives.
             VarRef ref = g.variable();
             return FractionConstraint::create(g.design(), ref, ref, g.uniform(-3, 3));
         }},
        {"LinearExpressionConstraint",
         [](RandomGeometry& g) {
             std::map<VarRef, double> terms;
             // Every key is a newly made variable, so the map ends with three entries, and the
             // target passed below is a fourth variable outside the terms.
             for (int i = 0; i < 3; ++i) terms[g.variable()] = g.uniform(-4, 4);
             return LinearExpressionConstraint::create(g.design(), g.variable(), terms, g.uniform(-5, 5));
         }},
        {"LinearExpressionConstraintTargetAmongTerms",
         [](RandomGeometry& g) {
             VarRef target = g.variable();
             // The derivative by the target combines its part as the target with its own
             // coefficient among the terms.
             std::map<VarRef, double> terms{{target, g.uniform(-4, 4)}, {g.variable(), g.uniform(-4, 4)}};
             return LinearExpressionConstraint::create(g.design(), target, terms, g.uniform(-5, 5));
         }},
        {"HorizontalConstraint", [](RandomGeometry& g) { return HorizontalConstraint::create(g.design(), g.line()); }},
        {"HorizontalConstraintInPlane",
         [](RandomGeometry& g) { return HorizontalConstraint::create(g.design(), g.line(), g.plane()); }},
        {"VerticalConstraint",
         [](RandomGeometry& g) { return VerticalConstraint::create(g.design(), g.line(), g.plane()); }},
        {"ParallelConstraint",
         [](RandomGeometry& g) { return ParallelConstraint::create(g.design(), g.line(), g.line()); }},
        {"ParallelConstraintSharedEndPoint",
         [](RandomGeometry& g) {
             // Both lines start at the same point object, so the constraint depends on nine
             // coordinates instead of twelve, and moving the shared point turns both lines at
             // once.
             auto shared = g.point();
             return ParallelConstraint::create(g.design(), Line3D::create(g.design(), shared, g.point()),
                                               Line3D::create(g.design(), shared, g.point()));
         }},
        {"PerpendicularConstraint",
         [](RandomGeometry& g) { return PerpendicularConstraint::create(g.design(), g.line(), g.line()); }},
        // The wanted angle sits 20 degrees from the measured one, away from the wrap.
        {"AngleConstraint",
         [](RandomGeometry& g) {
             // Starting from a wanted angle of 0, the first update() leaves the measured angle
             // itself as the residual. Setting the target 20 below it then gives a residual of 20:
             // a measured 65 leads to a target of 45. The small steps of the differences cannot
             // reach the jump at half a turn from there.
             VarRef wanted = g.design()->variables().makeVarRef(0);
             auto angle = AngleConstraint::create(g.design(), g.line(), g.line(), wanted, g.plane());
             angle->update();
             g.design()->variables().setVariableValue(wanted, angle->residuals().at(0) - 20);
             return angle;
         }},
        {"CollinearConstraint",
         [](RandomGeometry& g) { return CollinearConstraint::create(g.design(), g.line(), g.line()); }},
        {"CollinearConstraintSharedFirstPoint",
         [](RandomGeometry& g) {
             // With a common first point the offset between the lines is zero wherever the points
             // move. The contributions of the shared point to the offset rows must therefore
             // cancel, not just be small.
             auto shared = g.point();
             return CollinearConstraint::create(g.design(), Line3D::create(g.design(), shared, g.point()),
                                                Line3D::create(g.design(), shared, g.point()));
         }},
        {"EqualLines", [](RandomGeometry& g) { return EqualLines::create(g.design(), g.line(), g.line()); }},
        {"EqualLinesChained",
         [](RandomGeometry& g) {
             // The second line starts where the first one ends. Moving that point lengthens one
             // line while it changes the other, so its entries are the sum of both unit
             // directions: (1, 0, 0) and (0, 1, 0) give (1, 1, 0).
             auto first = g.line();
             return EqualLines::create(g.design(), first, Line3D::create(g.design(), first->p2, g.point()));
         }},
        {"PointLineCoincidentConstraint",
         [](RandomGeometry& g) { return PointLineCoincidentConstraint::create(g.design(), g.line(), g.point()); }},
        {"PointLineDistanceConstraint",
         [](RandomGeometry& g) {
             return PointLineDistanceConstraint::create(g.design(), g.point(), g.line(), g.variable(0.5, 20));
         }},
        {"SymmetryConstraintPlane",
         [](RandomGeometry& g) {
             return SymmetryConstraintPlane::create(g.design(), g.point(), g.point(), g.plane());
         }},
        {"SymmetryConstraintPlaneAboutOwnOrigin",
         [](RandomGeometry& g) {
             // The plane's origin doubles as the second point, so a step in its coordinates moves
             // the point and the mirror together.
             auto plane = g.plane();
             return SymmetryConstraintPlane::create(g.design(), g.point(), plane->origin, plane);
         }},
        {"SymmetryLineConstraint",
         [](RandomGeometry& g) { return SymmetryLineConstraint::create(g.design(), g.point(), g.point(), g.line()); }},
        {"SymmetryLineConstraintAboutOwnEndPoint",
         [](RandomGeometry& g) {
             // The axis end is also the first point to be mirrored: its entries combine the effect
             // of moving the point with that of turning the axis.
             auto axis = g.line();
             return SymmetryLineConstraint::create(g.design(), axis->p2, g.point(), axis);
         }},
        {"PointOnCircleConstraint",
         [](RandomGeometry& g) { return PointOnCircleConstraint::create(g.design(), g.circle(), g.point()); }},
        {"PointOnEllipseConstraint",
         [](RandomGeometry& g) { return PointOnEllipseConstraint::create(g.design(), g.ellipse(), g.point()); }},
        {"RadiusConstraint",
         [](RandomGeometry& g) { return RadiusConstraint::create(g.design(), g.circle(), g.variable(0.5, 5)); }},
        {"ConcentricConstraint",
         [](RandomGeometry& g) { return ConcentricConstraint::create(g.design(), g.circle(), g.circle()); }},
        {"EqualRadius", [](RandomGeometry& g) { return EqualRadius::create(g.design(), g.circle(), g.circle()); }},
        {"CircleTangentCircle",
         [](RandomGeometry& g) { return CircleTangentCircle::create(g.design(), g.circle(), g.circle()); }},
        {"CircleTangentCircleInternal",
         [](RandomGeometry& g) { return CircleTangentCircle::create(g.design(), g.circle(), g.circle(), true); }},
        {"CircleTangentLine",
         [](RandomGeometry& g) { return CircleTangentLine::create(g.design(), g.circle(), g.line()); }},
        {"EllipseTangentLine",
         [](RandomGeometry& g) { return EllipseTangentLine::create(g.design(), g.ellipse(), g.line()); }},
        {"SplineTangentLineInner",
         [](RandomGeometry& g) { return SplineTangentLine::create(g.design(), g.spline(4), g.line(), 2); }},
        {"SplineTangentLineFirstPoint",
         [](RandomGeometry& g) { return SplineTangentLine::create(g.design(), g.spline(3), g.line(), 0); }},
        {"SplineTangentLineLastPoint",
         [](RandomGeometry& g) { return SplineTangentLine::create(g.design(), g.spline(3), g.line(), 2); }},
        {"InstanceMateConstraint",
         [](RandomGeometry& g) {
             // Three variables from -10 to 10 are followed by three from -3 to 3. The Eigen vector
             // after them holds plain numbers, so no derivative is taken by its components, unlike
             // those of the point.
             return InstanceMateConstraint::create(
                 g.design(), g.variable(), g.variable(), g.variable(), g.variable(-3, 3), g.variable(-3, 3),
                 g.variable(-3, 3), Eigen::Vector3d(g.coordinate(), g.coordinate(), g.coordinate()), g.point());
         }},
        {"InstanceMateConstraintOntoAMovingAnchor",
         [](RandomGeometry& g) {
             // The anchor brings six more variables and a constant vector of its own, all of which
             // enter the residuals beside those of the instance. The initializer goes by position,
             // so reordering the fields of MovingTarget would silently change which range each one
             // gets.
             const InstanceMateConstraint::MovingTarget moving{
                 g.variable(),
                 g.variable(),
                 g.variable(),
                 g.variable(-3, 3),
                 g.variable(-3, 3),
                 g.variable(-3, 3),
                 Eigen::Vector3d(g.coordinate(), g.coordinate(), g.coordinate())};
             return InstanceMateConstraint::create(
                 g.design(), g.variable(), g.variable(), g.variable(), g.variable(-3, 3), g.variable(-3, 3),
                 g.variable(-3, 3), Eigen::Vector3d(g.coordinate(), g.coordinate(), g.coordinate()), g.point(), moving);
         }},
    };
}

class JacobianTable : public ::testing::TestWithParam<JacobianCase> {};

// Runs one kind at five configurations. The comparison is an EXPECT, so a failing seed is reported
// and the remaining ones still run.
TEST_P(JacobianTable, RowsMatchCentralDifferences) {
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
        // A new design per seed keeps the variables and constraints of one configuration out of
        // the next.
        auto design = Design::create();
        RandomGeometry geometry(design, seed);
        auto constraint = GetParam().make(geometry);
        // Leaves the test on a null constraint, since the next statement dereferences it.
        ASSERT_TRUE(constraint);
        EXPECT_TRUE(jacobianMatchesFiniteDifferences(*design, *constraint)) << "seed " << seed;
    }
}

// The last argument names each test after its case, so a failure ends in, say, /EqualLines instead
// of a bare index.
INSTANTIATE_TEST_SUITE_P(EveryKind, JacobianTable, ::testing::ValuesIn(jacobianCases()),
                         [](const ::testing::TestParamInfo<JacobianCase>& info) { return info.param.name; });

// r = a·b with a deliberately wrong derivative by b, and a row naming a
// reference the kind does not list.
class WrongRows : public Constraint {
public:
    ConstraintKind kind() const override { return ConstraintKind::opaque; }
    static std::shared_ptr<WrongRows> create(const std::shared_ptr<Design>& d, VarRef a, VarRef b, VarRef stray) {
        return registered(new WrongRows(d, a, b, stray));
    }
    std::string typeName() const override { return "WrongRows"; }
    // The residual and its row are written between beginUpdate() and finalizeUpdate(). row is a
    // reference to the row that came with the new residual, so the calls to set() fill it in
    // place.
    void update() override {
        beginUpdate();
        auto& row = addResidual(value(a) * value(b));
        row.set(a, value(b));
        // The derivative by b is a. At a = 2 and b = 3 this stores 3 where the differences give 2,
        // while the entry for a is correctly 3.
        row.set(b, value(b));
        // The value 0 is the true derivative, as the residual does not use stray. What is at odds
        // is the reference itself, which allRefs() leaves out. A negative reference switches this
        // entry off.
        if (rawRef(stray) >= 0) row.set(stray, 0);
        finalizeUpdate();
    }
    std::vector<VarRef> allRefs() const override { return {a, b}; }
    VarRef a, b, stray;

private:
    WrongRows(const std::shared_ptr<Design>& d, VarRef ra, VarRef rb, VarRef rs)
        : Constraint(d), a(ra), b(rb), stray(rs) {}
};

// Tests the checker behind the table above: one that accepted everything would let each kind pass.
TEST(JacobianCheck, CatchesWrongDerivativesAndUnlistedReferences) {
    auto design = Design::create();
    VarRef a = design->variables().makeVarRef(2), b = design->variables().makeVarRef(3);
    // With -1 no stray entry is written, which leaves the derivative by b as the one mismatch.
    auto wrong = WrongRows::create(design, a, b, toVarRef(-1));
    auto result = jacobianMatchesFiniteDifferences(*design, *wrong);
    EXPECT_FALSE(result);
    // The report has to name b and, in the check after it, must not name a, whose entry agrees
    // with the differences.
    EXPECT_NE(std::string(result.message()).find("by reference " + std::to_string(rawRef(b))), std::string::npos)
        << result.message();
    EXPECT_EQ(std::string(result.message()).find("by reference " + std::to_string(rawRef(a))), std::string::npos)
        << result.message();
    // Forming the differences moves the variables. The comparison is exact, so a value brought
    // back by adding and subtracting a step could show its rounding here.
    EXPECT_EQ(design->variables().variableValue(b), 3);  // restored

    // A real reference this time, so update() also writes the entry that allRefs() does not list.
    auto stray = WrongRows::create(design, a, b, design->variables().makeVarRef(0));
    EXPECT_FALSE(jacobianMatchesFiniteDifferences(*design, *stray));
}

}  // namespace
