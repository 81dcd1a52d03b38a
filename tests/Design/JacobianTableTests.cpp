// Every constraint kind's Jacobian rows against central finite differences of
// its residuals, at a few random non-degenerate configurations. A new kind is
// one more entry in jacobianCases().

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Design/Constraints/FractionConstraint.hpp"
#include "Design/Constraints/LinearExpressionConstraint.hpp"
#include "Design/Constraints/PointOnPlane.hpp"
#include "Design/Constraints/PointPointDistance.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Line3D.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "JacobianCheck.hpp"

using namespace brenmoor;

namespace {

// Random geometry made of free variables of one design.
class RandomGeometry {
public:
    RandomGeometry(std::shared_ptr<Design> design, unsigned seed) : design_(std::move(design)), engine_(seed) {}

    const std::shared_ptr<Design>& design() const { return design_; }
    double uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(engine_); }
    double coordinate() { return uniform(-10, 10); }
    VarRef variable(double low = -10, double high = 10) { return design_->makeVarRef(uniform(low, high)); }
    std::shared_ptr<Point3D> point() { return Point3D::create(design_, coordinate(), coordinate(), coordinate()); }
    // A direction of length 0.5 to 2.
    std::shared_ptr<Vector3D> vector() {
        Eigen::Vector3d v;
        do {
            v = {uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)};
        } while (v.norm() < 0.2);
        v *= uniform(0.5, 2) / v.norm();
        return Vector3D::create(design_, v.x(), v.y(), v.z());
    }
    std::shared_ptr<Line3D> line() { return Line3D::create(design_, point(), point()); }
    std::shared_ptr<Plane3D> plane() { return Plane3D::create(design_, point(), vector()); }

private:
    std::shared_ptr<Design> design_;
    std::mt19937 engine_;
};

struct JacobianCase {
    std::string name;  // letters, digits and underscores (a test name)
    std::function<std::shared_ptr<Constraint>(RandomGeometry&)> make;
};

std::vector<JacobianCase> jacobianCases() {
    return {
        {"PointPointDistance",
         [](RandomGeometry& g) {
             return PointPointDistance::create(g.design(), g.point(), g.point(), g.variable(0.5, 20));
         }},
        {"PointPointDistanceOfLine",
         [](RandomGeometry& g) {
             auto line = g.line();
             return PointPointDistance::create(g.design(), line->p1, line->p2, g.variable(0.5, 20));
         }},
        {"PointOnPlane", [](RandomGeometry& g) { return PointOnPlane::create(g.design(), g.point(), g.plane()); }},
        {"PointOnPlaneStandardPlane",
         [](RandomGeometry& g) { return PointOnPlane::create(g.design(), g.point(), g.design()->sketchYZ()); }},
        {"PointPlaneCoincidentConstraint",
         [](RandomGeometry& g) { return PointPlaneCoincidentConstraint::create(g.design(), g.point(), g.plane()); }},
        {"FractionConstraint",
         [](RandomGeometry& g) {
             return FractionConstraint::create(g.design(), g.variable(), g.variable(), g.uniform(-3, 3));
         }},
        {"FractionConstraintOneVariable",
         [](RandomGeometry& g) {
             VarRef ref = g.variable();
             return FractionConstraint::create(g.design(), ref, ref, g.uniform(-3, 3));
         }},
        {"LinearExpressionConstraint",
         [](RandomGeometry& g) {
             std::map<VarRef, double> terms;
             for (int i = 0; i < 3; ++i) terms[g.variable()] = g.uniform(-4, 4);
             return LinearExpressionConstraint::create(g.design(), g.variable(), terms, g.uniform(-5, 5));
         }},
        {"LinearExpressionConstraintTargetAmongTerms",
         [](RandomGeometry& g) {
             VarRef target = g.variable();
             std::map<VarRef, double> terms{{target, g.uniform(-4, 4)}, {g.variable(), g.uniform(-4, 4)}};
             return LinearExpressionConstraint::create(g.design(), target, terms, g.uniform(-5, 5));
         }},
    };
}

class JacobianTable : public ::testing::TestWithParam<JacobianCase> {};

TEST_P(JacobianTable, RowsMatchCentralDifferences) {
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
        auto design = Design::create();
        RandomGeometry geometry(design, seed);
        auto constraint = GetParam().make(geometry);
        ASSERT_TRUE(constraint);
        EXPECT_TRUE(jacobianMatchesFiniteDifferences(*design, *constraint)) << "seed " << seed;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryKind, JacobianTable, ::testing::ValuesIn(jacobianCases()),
                         [](const ::testing::TestParamInfo<JacobianCase>& info) { return info.param.name; });

}  // namespace
