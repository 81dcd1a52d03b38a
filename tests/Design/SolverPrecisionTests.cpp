// Solved sketches are exact: after the damped iterations the polish takes
// every residual down to rounding, and the diagnosis of a solved sketch
// reports its true degrees of freedom.
#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

#include "Design/Constraints/AngleConstraint.hpp"
#include "Design/Constraints/CircleTangentLine.hpp"
#include "Design/Constraints/EqualLines.hpp"
#include "Design/Constraints/HorizontalConstraint.hpp"
#include "Design/Constraints/PointOnEllipseConstraint.hpp"
#include "Design/Constraints/PointOnPlane.hpp"
#include "Design/Constraints/PointPointDistance.hpp"
#include "Design/Constraints/RadiusConstraint.hpp"
#include "Design/Constraints/VerticalConstraint.hpp"
#include "Design/SketchDiagnosticsService.hpp"
#include "DesignTestSupport.hpp"
#include "GeneratedSketches.hpp"
#include "Utilities/AppLogger.hpp"

using namespace brenmoor;
using namespace designtest;

namespace {
using Reason = LevenbergMarquardtSolver::TerminationReason;
using Classification = SketchDiagnostics::Classification;

double largestResidual(const Design& design) {
    double largest = 0;
    for (const auto& c : design.constraints()) {
        for (double r : c->residuals()) largest = std::max(largest, std::abs(r));
    }
    return largest;
}

SketchDiagnostics diagnose(Design& design) {
    std::lock_guard lock(design.stateLock());
    return SketchDiagnosticsService::diagnose(design, 1e-8, SketchDiagnosticsService::displayName);
}

struct ExactCase {
    const char* name;
    // Builds the sketch and answers how far the solved sketch is from the
    // exact answer, relative to its size.
    std::function<std::function<double()>(const std::shared_ptr<Design>&)> build;
};

// A skewed quadrilateral made a square of the given side on "XY".
std::function<double()> square(const std::shared_ptr<Design>& design, double side) {
    auto xy = design->referenceSystem().xy();
    const double start[4][3] = {{0.3, -0.2, 0.1}, {3.1, 0.6, -0.2}, {4.2, 2.3, 0.0}, {-0.5, 1.4, 0.2}};
    std::vector<std::shared_ptr<Point3D>> corners;
    for (const auto& s : start) {
        corners.push_back(point(design, V(s[0], s[1], s[2]) * side / 2.5));
        design->ensurePointOnPlane(corners.back(), xy);
    }
    std::vector<std::shared_ptr<Line3D>> sides;
    for (int i = 0; i < 4; ++i) sides.push_back(Line3D::create(design, corners[i], corners[(i + 1) % 4]));
    HorizontalConstraint::create(design, sides[0], xy);
    VerticalConstraint::create(design, sides[1], xy);
    HorizontalConstraint::create(design, sides[2], xy);
    VerticalConstraint::create(design, sides[3], xy);
    EqualLines::create(design, sides[0], sides[1]);
    PointPointDistance::create(design, corners[0], corners[1], driving(design, side));
    return [=] {
        double worst = 0;
        for (int i = 0; i < 4; ++i) {
            V d = sides[i]->p2->toVector() - sides[i]->p1->toVector();
            worst = std::max(
                {worst, std::abs(d.norm() - side), std::abs(i % 2 == 0 ? d.y() : d.x()), std::abs(corners[i]->z())});
        }
        return worst / side;
    };
}
}  // namespace

TEST(SolverPrecision, SmallSketchesAreExactAfterOneSolve) {
    std::vector<ExactCase> cases;
    // Down to the smallest side the axis constraints still measure (they
    // take a line below 1e-10 in every direction for a point).
    for (double side : {10.0, 1.0, 1e-3, 1e-6, 1e-9}) {
        cases.push_back({"square", [side](const std::shared_ptr<Design>& d) { return square(d, side); }});
    }
    cases.push_back({"triangle with an angle", [](const std::shared_ptr<Design>& d) -> std::function<double()> {
                         auto a = d->referenceSystem().origin();
                         auto b = point(d, {6, 1, 0});
                         auto c = point(d, {3, 4, 0});
                         auto ab = Line3D::create(d, a, b);
                         auto ac = Line3D::create(d, a, c);
                         PointPointDistance::create(d, a, b, driving(d, 7));
                         PointPointDistance::create(d, a, c, driving(d, 5));
                         AngleConstraint::create(d, ab, ac, driving(d, 40), d->referenceSystem().xy());
                         for (const auto& p : {b, c}) d->ensurePointOnPlane(p, d->referenceSystem().xy());
                         return [=] {
                             V u = b->toVector(), v = c->toVector();
                             double angle = std::atan2(u.cross(v).z(), u.dot(v)) * 180 / std::numbers::pi;
                             return std::max({std::abs(u.norm() - 7) / 7, std::abs(v.norm() - 5) / 5,
                                              std::abs(angle - 40) / 40, std::abs(b->z()), std::abs(c->z())});
                         };
                     }});
    cases.push_back({"circle tangent to two lines", [](const std::shared_ptr<Design>& d) -> std::function<double()> {
                         auto first = line(d, {-5, 0, 0}, {5, 0, 0});
                         auto second = line(d, {0, -5, 0}, {0, 5, 0});
                         for (const auto& l : {first, second}) {
                             l->p1->fixAll();
                             l->p2->fixAll();
                         }
                         auto c = circle(d, {2.5, 3.5, 0}, 2);
                         d->ensurePointOnPlane(c->center(), d->referenceSystem().xy());
                         RadiusConstraint::create(d, c, driving(d, 3));
                         CircleTangentLine::create(d, c, first);
                         CircleTangentLine::create(d, c, second);
                         return [=] {
                             V centre = c->center()->toVector();
                             return std::max({std::abs(c->radius() - 3), std::abs(std::abs(centre.y()) - 3),
                                              std::abs(std::abs(centre.x()) - 3), std::abs(centre.z())}) /
                                    3;
                         };
                     }});
    cases.push_back({"point on an ellipse", [](const std::shared_ptr<Design>& d) -> std::function<double()> {
                         auto e = ellipse(d, {-3, 0, 0}, {3, 0, 0}, {5, 0, 0});
                         for (const auto& p : {e->focus1, e->focus2, e->point}) p->fixAll();
                         auto p = point(d, {1, 1, 0});
                         d->ensurePointOnPlane(p, d->referenceSystem().xy());
                         PointOnEllipseConstraint::create(d, e, p);
                         return [=] {
                             V q = p->toVector();
                             double sum = (q - V(-3, 0, 0)).norm() + (q - V(3, 0, 0)).norm();
                             return std::max(std::abs(sum - 10) / 10, std::abs(q.z()));
                         };
                     }});
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        auto design = Design::create();
        auto deviation = c.build(design);
        auto report = design->optimizeConstraints(200, 1e-8);
        EXPECT_EQ(report.termination, Reason::converged) << c.name;
        EXPECT_LT(deviation(), 1e-12) << c.name << " " << i;
    }
}

// The generated chains and grids of the solver benchmark up to about 2,000
// constraints, the chain of 1,366 points among them (whose damped phase
// stalls a length off by 0.012 and hands over to the polish long before its
// iteration limit): converged, every residual below 1e-9 mm, and the
// diagnosis gives the degrees of freedom the shape has: each chain point but
// the fixed first turns about its predecessor; a grid of squares keeps its
// rotation and one shear per row and column.
TEST(SolverPrecision, GeneratedSketchesSolveToTheirTrueDegreesOfFreedom) {
    AppLogger::setSink(nullptr);
    struct Size {
        bench::Shape shape;
        int size;
        int freedoms;
    };
    const Size sizes[] = {{bench::chain, 5, 4},      {bench::chain, 50, 49},     {bench::chain, 500, 499},
                          {bench::chain, 1000, 999}, {bench::chain, 1366, 1365}, {bench::grid, 2, 2},
                          {bench::grid, 6, 10},      {bench::grid, 18, 34},      {bench::grid, 26, 50}};
    for (const auto& s : sizes) {
        auto sketch = bench::makeSketch(s.shape, s.size);
        auto report = sketch.design->optimizeConstraints(200, 1e-8);
        std::string name = (s.shape == bench::chain ? "chain " : "grid ") + std::to_string(s.size);
        EXPECT_EQ(report.termination, Reason::converged) << name;
        EXPECT_LT(report.iterations, 50) << name;
        EXPECT_LT(largestResidual(*sketch.design), 1e-9) << name;
        auto d = diagnose(*sketch.design);
        EXPECT_EQ(d.classification, Classification(SketchDiagnostics::UnderConstrained{s.freedoms})) << name;
        EXPECT_TRUE(d.converged) << name;
    }
}

// Over-constrained grids stay conflicting: the polish keeps the least-squares
// compromise of the damped phase and never calls it solved.
TEST(SolverPrecision, ConflictingGridsStayConflicting) {
    AppLogger::setSink(nullptr);
    auto sketch = bench::makeSketch(bench::conflicting, 4);
    auto report = sketch.design->optimizeConstraints(200, 1e-8);
    EXPECT_EQ(report.termination, Reason::maxIterations);
    EXPECT_NEAR(report.finalError, 3.52726, 1e-4);
    auto d = diagnose(*sketch.design);
    EXPECT_EQ(d.classification, Classification(SketchDiagnostics::Conflicting{}));
    EXPECT_FALSE(d.worstConstraints.empty());
}
