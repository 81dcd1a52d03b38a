/*
 * Builds small sketches away from their wanted shape, lets the design's solver move them, and
 * checks both the reported termination and the resulting geometry. A table of builder functions
 * drives one loop over the single-constraint cases, each in its own Design so that no case adds
 * variables or relations to another. The two later tests cover a line without direction and a set
 * of constraints that must hold together. The create calls attach a constraint to the design they
 * are given, so the solve needs no list of constraints.
 */
#include <gtest/gtest.h>

#include <functional>

#include "Design/Constraints/AngleConstraint.hpp"
#include "Design/Constraints/CircleTangentCircle.hpp"
#include "Design/Constraints/CircleTangentLine.hpp"
#include "Design/Constraints/CollinearConstraint.hpp"
#include "Design/Constraints/ConcentricConstraint.hpp"
#include "Design/Constraints/EllipseTangentLine.hpp"
#include "Design/Constraints/EqualLines.hpp"
#include "Design/Constraints/EqualRadius.hpp"
#include "Design/Constraints/HorizontalConstraint.hpp"
#include "Design/Constraints/InstanceMateConstraint.hpp"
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
#include "DesignTestSupport.hpp"

using namespace brenmoor;
using namespace designtest;

namespace {
using Termination = LevenbergMarquardtSolver::TerminationReason;

// Foci at x = -3 and 3 with (5, 0, 0) on the curve give a focal sum of 8 + 2 = 10, so the half
// axes are 5 and 4. The cases below are placed against these sizes.
std::shared_ptr<Ellipse3D> ellipse(const std::shared_ptr<Design>& d) {
    return designtest::ellipse(d, {-3, 0, 0}, {3, 0, 0}, {5, 0, 0});
}

// The builder must put all its geometry into the design it receives, because the loop solves
// exactly that design. The name appears in the failure message, which would otherwise not tell
// which case broke.
struct SolveCase {
    const char* name;
    std::function<std::shared_ptr<Constraint>(const std::shared_ptr<Design>&)> make;
};
}  // namespace

// Each kind, started away from its relation, is brought to it by the solver
// with the sketch's solve settings.
TEST(ConstraintSolve, EveryKindConverges) {
    const SolveCase cases[] = {
        {"horizontal",
         [](auto d) {
             return HorizontalConstraint::create(d, line(d, {0, 0, 0}, {4, 1, 0.5}));
         }},
        {"vertical",
         [](auto d) {
             return VerticalConstraint::create(d, line(d, {0, 0, 0}, {1, 4, 0}), d->referenceSystem().xy());
         }},
        {"parallel",
         [](auto d) {
             return ParallelConstraint::create(d, line(d, {0, 0, 0}, {4, 0, 0}), line(d, {0, 2, 0}, {4, 3, 0}));
         }},
        {"perpendicular",
         [](auto d) {
             return PerpendicularConstraint::create(d, line(d, {0, 0, 0}, {4, 0, 0}), line(d, {0, 2, 0}, {1, 5, 0}));
         }},
        {"angle",
         [](auto d) {
             // The lines start 45 degrees apart and the driving value is 60, so the solver has a
             // real turn to make.
             return AngleConstraint::create(
                 d, line(d, {0, 0, 0}, {4, 0, 0}), line(d, {0, 0, 0}, {3, 3, 0}), driving(d, 60));
         }},
        {"collinear",
         [](auto d) {
             // The second line starts both offset and tilted: its ends lie 1 and 2 above the first
             // line's axis, so one correction alone is not enough.
             return CollinearConstraint::create(d, line(d, {0, 0, 0}, {4, 0, 0}), line(d, {5, 1, 0}, {8, 2, 0}));
         }},
        {"equal lines",
         [](auto d) {
             return EqualLines::create(d, line(d, {0, 0, 0}, {4, 0, 0}), line(d, {0, 2, 0}, {2, 3, 0}));
         }},
        {"point on line",
         [](auto d) {
             return PointLineCoincidentConstraint::create(d, line(d, {0, 0, 0}, {4, 0, 0}), point(d, {1, 1, 0}));
         }},
        {"point line distance",
         [](auto d) {
             return PointLineDistanceConstraint::create(
                 d, point(d, {1, 1, 0}), line(d, {0, 0, 0}, {4, 0, 0}), driving(d, 3));
         }},
        {"symmetry plane",
         [](auto d) {
             // Mirrored in the xy plane, the first point lands on (1, 2, 2). The second misses
             // that by 0.5 in x and 1 in z, so both the position along the plane and the distance
             // from it must change.
             return SymmetryConstraintPlane::create(
                 d, point(d, {1, 2, -2}), point(d, {1.5, 2, 3}), d->referenceSystem().xy());
         }},
        {"symmetry line",
         [](auto d) {
             return SymmetryLineConstraint::create(
                 d, point(d, {2, 3, 0}), point(d, {2.5, -2, 0}), line(d, {0, 0, 0}, {4, 0, 0}));
         }},
        {"point on circle",
         [](auto d) {
             return PointOnCircleConstraint::create(d, circle(d, {0, 0, 0}, 5), point(d, {2, 2, 0}));
         }},
        {"point on ellipse",
         [](auto d) {
             // The focal distances of (1, 1, 0) add up to about 4.12 + 2.24 = 6.36 against the 10
             // of the curve, so the point starts well inside.
             return PointOnEllipseConstraint::create(d, ellipse(d), point(d, {1, 1, 0}));
         }},
        {"radius",
         [](auto d) {
             return RadiusConstraint::create(d, circle(d, {0, 0, 0}, 5), driving(d, 3));
         }},
        {"concentric",
         [](auto d) {
             return ConcentricConstraint::create(d, circle(d, {0, 0, 0}, 5), circle(d, {1, 2, 0}, 2));
         }},
        {"equal radius",
         [](auto d) {
             return EqualRadius::create(d, circle(d, {0, 0, 0}, 5), circle(d, {1, 2, 0}, 2));
         }},
        {"circles outside",
         [](auto d) {
             // Centres 7 apart with radii 2 and 3 leave a gap of 2 to close.
             return CircleTangentCircle::create(d, circle(d, {0, 0, 0}, 2), circle(d, {7, 0, 0}, 3));
         }},
        {"circles inside",
         [](auto d) {
             // The trailing true asks for inner tangency. The centres are 1 apart while the radii
             // differ by 3, so the small circle starts clear of the large one's rim.
             return CircleTangentCircle::create(d, circle(d, {0, 0, 0}, 5), circle(d, {1, 0, 0}, 2), true);
         }},
        {"circle and line",
         [](auto d) {
             return CircleTangentLine::create(d, circle(d, {0, 3, 0}, 2), line(d, {-4, 0, 0}, {4, 0, 0}));
         }},
        {"ellipse and line",
         [](auto d) {
             // The line passes x = 0 at height 4.75, above the ellipse's top at 4, and is tilted,
             // so the touching point is not simply the top.
             return EllipseTangentLine::create(d, ellipse(d), line(d, {-1, 5, 0}, {1, 4.5, 0}));
         }},
        {"spline and line",
         [](auto d) {
             auto spline = Spline3D::create(d, {point(d, {0, 0, 0}), point(d, {1, 1.5, 0}), point(d, {2, 0.5, 0})});
             // Index 1 is the middle control point. It starts 0.5 above the line, and the chord
             // between its neighbours rises by 0.5 over 2, so position and direction are both off.
             return SplineTangentLine::create(d, spline, line(d, {0, 1, 0}, {2, 1, 0}), 1);
         }},
        {"instance mate",
         [](auto d) {
             // Six separate variables place the instance. With all of them at zero the local
             // anchor sits at (1, 0, 0), away from the target (3, 4, 5) on all three axes.
             return InstanceMateConstraint::create(d, d->variables().makeVarRef(0), d->variables().makeVarRef(0),
                                                   d->variables().makeVarRef(0), d->variables().makeVarRef(0),
                                                   d->variables().makeVarRef(0), d->variables().makeVarRef(0),
                                                   V(1, 0, 0), point(d, {3, 4, 5}));
         }},
    };
    for (const auto& c : cases) {
        auto design = Design::create();
        auto constraint = c.make(design);
        auto report = design->optimizeConstraints(200, 1e-8);
        EXPECT_EQ(report.termination, Termination::converged) << c.name;
        // The error is recomputed from the solved variables, so the check below does not rest on a
        // value stored during the solve.
        constraint->update();
        EXPECT_LT(constraint->error(), 1e-8) << c.name;
    }
}

// Both ends are the same point, so the line has no direction to align. The constraints must then
// neither block convergence nor push the point.
TEST(ConstraintSolve, ZeroLengthLineGivesTheSolverNothingToDo) {
    auto design = Design::create();
    auto p = Point3D::create(design, 1, 2, 3);
    auto zero = Line3D::create(design, p, p);
    HorizontalConstraint::create(design, zero);
    VerticalConstraint::create(design, zero, design->referenceSystem().xy());
    auto report = design->optimizeConstraints(50, 1e-8);
    EXPECT_EQ(report.termination, Termination::converged);
    // Exact comparison on purpose: even a rounding-sized step would fail here.
    EXPECT_EQ(p->toVector(), Eigen::Vector3d(1, 2, 3));
}

TEST(ConstraintSolve, SkewedQuadrilateralBecomesASquare) {
    auto design = Design::create();
    auto xy = design->referenceSystem().xy();
    std::shared_ptr<Point3D> corners[4] = {
        Point3D::create(design, 0.3, -0.2, 0.1), Point3D::create(design, 3.1, 0.6, -0.2),
        Point3D::create(design, 4.2, 2.3, 0.0), Point3D::create(design, -0.5, 1.4, 0.2)};
    // The corners start up to 0.2 off the plane in z. The directions and lengths constrained below
    // do not replace this, since worstDeviation also checks each corner's height.
    for (auto& corner : corners) design->ensurePointOnPlane(corner, xy);
    std::shared_ptr<Line3D> sides[4];
    // Neighbouring sides share a corner point, and the modulo closes the loop: side 3 runs from
    // corner 3 back to corner 0. Moving one corner therefore changes two sides.
    for (int i = 0; i < 4; ++i) sides[i] = Line3D::create(design, corners[i], corners[(i + 1) % 4]);
    HorizontalConstraint::create(design, sides[0], xy);
    VerticalConstraint::create(design, sides[1], xy);
    HorizontalConstraint::create(design, sides[2], xy);
    VerticalConstraint::create(design, sides[3], xy);
    EqualLines::create(design, sides[0], sides[1]);
    // One length is enough: side 1 equals side 0, and the alignments make the opposite sides
    // follow. Nothing fixes where the square lies, so the checks look at shape and height, not at
    // x and y positions.
    PointPointDistance::create(design, corners[0], corners[1], driving(design, 2.5));

    // Returns the largest departure among side length, alignment and corner height. Even sides
    // must have no y extent and odd sides no x extent. It captures by reference and reads the
    // points anew, so it can be called after each solve.
    auto worstDeviation = [&] {
        double worst = 0;
        for (int i = 0; i < 4; ++i) {
            Eigen::Vector3d d = sides[i]->p2->toVector() - sides[i]->p1->toVector();
            worst = std::max(
                {worst, std::abs(d.norm() - 2.5), std::abs(i % 2 == 0 ? d.y() : d.x()), std::abs(corners[i]->z())});
        }
        return worst;
    };
    // The sketch's own solve settings. The solver's weak pull toward the
    // values a solve starts from holds a far-moved sketch a little off; the
    // next solve starts at the result and removes that.
    EXPECT_EQ(design->optimizeConstraints(200, 1e-8).termination, Termination::converged);
    EXPECT_LT(worstDeviation(), 1e-5);
    EXPECT_EQ(design->optimizeConstraints(200, 1e-20).termination, Termination::converged);
    EXPECT_LT(worstDeviation(), 1e-8);
}
