/*
 * Runs circle, ellipse, tangent point, spline and arc commands through an executor and inspects
 * what they leave behind. A test first creates named points, then executes a curve command that
 * refers to them, and finally looks up the result by name in the context and the constraints in
 * the design. Points carry a 2D object and a 3D twin, and many checks make sure that a curve or
 * constraint holds that very twin. Failing commands are compared by message and must leave no name
 * bound.
 */
#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include "Commands/CADCommandExecutor.hpp"
#include "ConstraintLists.hpp"
#include "Design/Constraints/CircleTangentLine.hpp"
#include "Design/Constraints/EllipseTangentLine.hpp"
#include "Design/Constraints/PointLineCoincidentConstraint.hpp"
#include "Design/Constraints/PointOnCircleConstraint.hpp"
#include "Design/Constraints/PointOnEllipseConstraint.hpp"
#include "Design/Constraints/PointOnPlane.hpp"
#include "Design/Design.hpp"
#include "ExecutorTestSupport.hpp"

using namespace brenmoor;

namespace curve_commands {

class CurveCommandTest : public ::testing::Test {
protected:
    // Declaration order matters: the executor is built from the design and the context reference
    // is taken from the executor, so moving these members would use one before it is initialised.
    std::shared_ptr<Design> design = Design::create();
    CADCommandExecutor executor{design};
    CADCommandContext& context = executor.context();

    std::string failure(const CADCommand& command) { return commandFailure(executor, command); }
    // Besides the 2D point this makes a 3D twin bound as the name plus _3d: point("p", 1, 2) gives
    // both p and p_3d.
    void point(const std::string& name, double x, double y) { executor.execute(CADCommand::Point2D{name, x, y}); }
    // Dereferences the lookup directly, so the name must already be bound to a 2D point.
    Eigen::Vector2d at(const std::string& name) const { return context.variable<Point2D>(name)->p; }
    // Reads the twin through the 2D point's weak link rather than by its _3d name, so the check
    // covers the link as well. The twin must still be alive, or lock() yields null.
    Eigen::Vector3d at3D(const std::string& name) const {
        return context.variable<Point2D>(name)->point3D.lock()->toVector();
    }
    // A circle (0,0) r 5 and the line (−10,5)–(10,5) that touches it at (0,5).
    void circleAndTouchingLine(double lineLength = 20) {
        // With the default length the line runs from x = -10 to 10. A length of 0 puts both ends
        // at (0,5), which leaves the line without a direction.
        point("c0", 0, 0);
        executor.execute(CADCommand::Circle2D{"c", "c0", 5});
        point("l1", -lineLength / 2, 5);
        point("l2", lineLength / 2, 5);
        executor.execute(CADCommand::Line2D{"l", "l1", "l2"});
    }
};

// ---- Circles and ellipses --------------------------------------------------

TEST_F(CurveCommandTest, CirclesBindTheirNameOnlyAndFindTheirCentreByDimension) {
    point("p", 1, 2);
    executor.execute(CADCommand::Circle2D{"c", "p", 4, true});
    const auto circle = context.variable<Circle2D>("c");
    ASSERT_NE(circle, nullptr);
    EXPECT_TRUE(circle->isConstruction);
    EXPECT_EQ(circle->center, context.variable<Point2D>("p"));
    ASSERT_NE(circle->circle3D, nullptr);
    EXPECT_DOUBLE_EQ(circle->circle3D->radius(), 4);
    // The 3D circle is reached through the 2D one and gets no _3d name, unlike the twins of
    // points, splines and arcs.
    EXPECT_EQ(context.resolveElement3D("c_3d"), nullptr);

    // The name p is bound, but to a 2D point, and a 3D circle does not accept that as its centre.
    // The reverse mismatch follows: q is a 3D point and a 2D circle refuses it, with a different
    // message.
    EXPECT_EQ(failure(CADCommand::Circle3D{"k", "p", 3}), "Invalid reference: Center point 'p' not found");
    executor.execute(CADCommand::Point3D{"q", 1, 2, 3});
    EXPECT_EQ(failure(CADCommand::Circle2D{"k", "q", 3}), "Invalid reference: Cannot find center point q");
    EXPECT_EQ(context.variable<Circle2D>("k"), nullptr);

    // The sketch is opened first because the 3D circle takes its plane from it, as the plane check
    // below shows.
    executor.execute(CADCommand::WithSketch{"yz"});
    executor.execute(CADCommand::Circle3D{"k", "q", 3});
    const auto circle3D = context.variable<Circle3D>("k");
    ASSERT_NE(circle3D, nullptr);
    EXPECT_EQ(circle3D->center(), context.variable<Point3D>("q"));
    EXPECT_EQ(circle3D->plane, design->referenceSystem().list()[1]);
    EXPECT_DOUBLE_EQ(circle3D->radius(), 3);
}

TEST_F(CurveCommandTest, EllipsesHoldOnlyTheirThirdPointOnTheCurve) {
    point("f1", -3, 0);
    point("f2", 3, 0);
    // The distances from (0,4) to the foci are 5 and 5, so the ellipse has semi-axes 5 and 4.
    point("p", 0, 4);
    executor.execute(CADCommand::Ellipse2D{"e", "f1", "f2", "p"});
    const auto ellipse = context.variable<Ellipse2D>("e");
    ASSERT_NE(ellipse, nullptr);
    ASSERT_NE(ellipse->ellipse3D, nullptr);
    EXPECT_EQ(context.resolveElement3D("e_3d"), nullptr);
    const auto onEllipse = constraintsOf<PointOnEllipseConstraint>(*design);
    // One constraint for three points: the foci define the ellipse and are not held on it.
    ASSERT_EQ(onEllipse.size(), 1u);
    EXPECT_EQ(onEllipse[0]->point, context.variable<Point3D>("p_3d"));
    EXPECT_EQ(onEllipse[0]->ellipse, ellipse->ellipse3D);

    EXPECT_EQ(
        failure(CADCommand::Ellipse2D{"e2", "f1", "f2", "missing"}), "Invalid reference: Cannot find ellipse points");
    EXPECT_EQ(failure(CADCommand::Ellipse3D{"e3", "f1_3d", "f2_3d", "missing"}),
              "Invalid reference: Required points not found for ellipse");
    // The 3D form names the twins of the same points, so no further points have to be created.
    executor.execute(CADCommand::Ellipse3D{"e3", "f1_3d", "f2_3d", "p_3d"});
    EXPECT_NE(context.variable<Ellipse3D>("e3"), nullptr);
}

// ---- Tangent points without a sketch model ---------------------------------

TEST_F(CurveCommandTest, ACircleTangentPointLiesOnTheLineAndTheCircleButNotOnThePlane) {
    circleAndTouchingLine();
    // Counted beforehand because creating the points may already have added plane constraints; the
    // test is about what the tangent point adds.
    const auto before = constraintsOf<PointOnPlane>(*design).size();
    executor.execute(CADCommand::CircleTangentPoint{"t", "c", "l", std::nullopt});

    // Without an anchor the position comes from the geometry: the line y = 5 is nearest to the
    // centre at (0,5), exactly one radius away.
    EXPECT_NEAR((at("t") - Eigen::Vector2d(0, 5)).norm(), 0, 1e-6);
    const auto twin = context.variable<Point3D>("t_3d");
    ASSERT_NE(twin, nullptr);
    // Compares the pointers, not the coordinates: the constraints below act on the twin, so the 2D
    // point has to be linked to the same object.
    EXPECT_EQ(context.variable<Point2D>("t")->point3D.lock(), twin);
    const auto tangencies = constraintsOf<CircleTangentLine>(*design);
    ASSERT_EQ(tangencies.size(), 1u);
    EXPECT_EQ(tangencies[0]->anchorPoint, twin);
    const auto onLine = constraintsOf<PointLineCoincidentConstraint>(*design);
    ASSERT_EQ(onLine.size(), 1u);
    EXPECT_EQ(onLine[0]->point, twin);
    const auto onCircle = constraintsOf<PointOnCircleConstraint>(*design);
    ASSERT_EQ(onCircle.size(), 1u);
    EXPECT_EQ(onCircle[0]->point, twin);
    EXPECT_EQ(constraintsOf<PointOnPlane>(*design).size(), before);
}

TEST_F(CurveCommandTest, ACircleTangentPointStartsAtItsAnchorAndIsSolvedOntoTheTangency) {
    circleAndTouchingLine();
    // The anchor is on the line but about 5.025 from the centre, so it lies slightly off the
    // circle of radius 5 and the solver has work to do.
    executor.execute(CADCommand::CircleTangentPoint{"t", "c", "l", Eigen::Vector2d(0.5, 5)});
    // The solve may move the circle and the line too; the point ends where
    // they touch, near its anchor.
    const auto circle = context.variable<Circle2D>("c")->circle3D;
    const Eigen::Vector3d t = context.variable<Point3D>("t_3d")->toVector();
    // Measured against the solved centre and radius, since the original 0 and 5 need not hold any
    // more.
    EXPECT_NEAR((t - circle->center()->toVector()).norm(), std::abs(circle->radius()), 1e-4);
    const Eigen::Vector3d l1 = context.variable<Point3D>("l1_3d")->toVector();
    // Normalised so that the length of the cross product below is the point's distance from the
    // line.
    const Eigen::Vector3d along = (context.variable<Point3D>("l2_3d")->toVector() - l1).normalized();
    EXPECT_NEAR((t - l1).cross(along).norm(), 0, 1e-4);
    EXPECT_NEAR(t.x(), 0.5, 0.5);
}

TEST_F(CurveCommandTest, AFailedTangentPointLeavesNoTangencyBehind) {
    // Both line ends coincide at (0,5), so there is no direction from which to find a tangent
    // point.
    circleAndTouchingLine(0);
    EXPECT_EQ(failure(CADCommand::CircleTangentPoint{"t", "c", "l", std::nullopt}),
              "Invalid reference: Unable to determine tangent point for circle-line pair");
    // A tangency left in the design after the failure would refer to a point the caller never
    // received.
    EXPECT_TRUE(constraintsOf<CircleTangentLine>(*design).empty());
    EXPECT_EQ(context.variable<Point2D>("t"), nullptr);

    // Lookups depend on the type: l1 exists but is a point, and in the next check c exists but is
    // a circle, so both are reported as not found.
    EXPECT_EQ(failure(CADCommand::CircleTangentPoint{"t", "c", "l1", std::nullopt}),
              "Invalid reference: Cannot find circle 'c' or line 'l1'");
    EXPECT_EQ(failure(CADCommand::EllipseTangentPoint{"t", "c", "l", std::nullopt}),
              "Invalid reference: Cannot find ellipse 'c' or line 'l'");
}

TEST_F(CurveCommandTest, AnEllipseTangentPointUsesItsAnchorAsGiven) {
    point("f1", -3, 0);
    point("f2", 3, 0);
    // This point gives semi-axes 5 and 4, as 16/25 + 5.76/16 = 0.64 + 0.36 = 1. The line y = 4
    // therefore touches the ellipse at (0,4), the anchor used below.
    point("p", 4, 2.4);
    executor.execute(CADCommand::Ellipse2D{"e", "f1", "f2", "p"});
    point("l1", -10, 4);
    point("l2", 10, 4);
    executor.execute(CADCommand::Line2D{"l", "l1", "l2"});
    executor.execute(CADCommand::EllipseTangentPoint{"t", "e", "l", Eigen::Vector2d(0, 4)});

    EXPECT_NEAR((at("t") - Eigen::Vector2d(0, 4)).norm(), 0, 1e-4);
    const auto tangencies = constraintsOf<EllipseTangentLine>(*design);
    ASSERT_EQ(tangencies.size(), 1u);
    EXPECT_EQ(tangencies[0]->anchorPoint, context.variable<Point3D>("t_3d"));
    // The first constraint comes from p when the ellipse was made and the second from t; the index
    // below relies on that order.
    ASSERT_EQ(constraintsOf<PointOnEllipseConstraint>(*design).size(), 2u);
    EXPECT_EQ(constraintsOf<PointOnEllipseConstraint>(*design)[1]->point, context.variable<Point3D>("t_3d"));
}

// ---- Splines ----------------------------------------------------------------

TEST_F(CurveCommandTest, SplinesNeedTwoNamedPointsAndReportTheFirstMissingOne) {
    point("p", 0, 0);
    point("q", 5, 5);
    // The single point p exists, so the complaint is about the count and not about a missing name.
    EXPECT_EQ(failure(CADCommand::Spline2D{"s", {"p"}}), "Execution failed: Spline requires at least 2 points");
    EXPECT_EQ(failure(CADCommand::Spline2D{"s", {"p", "x", "y"}}), "Invalid reference: Cannot find point x");
    EXPECT_EQ(context.variable<Spline2D>("s"), nullptr);

    executor.execute(CADCommand::Spline2D{"s", {"p", "q"}, true, true});
    const auto spline = context.variable<Spline2D>("s");
    ASSERT_NE(spline, nullptr);
    EXPECT_TRUE(spline->isClosed());
    EXPECT_TRUE(spline->isConstruction);
    // The control point shares the named 2D point instead of holding a copy of its position.
    EXPECT_EQ(spline->controlPoints().at(1).position, context.variable<Point2D>("q"));
    ASSERT_NE(spline->spline3D, nullptr);
    // A spline's 3D twin does get a _3d name, in contrast to circles and ellipses.
    EXPECT_EQ(context.resolveElement3D("s_3d"), spline->spline3D);
}

// ---- Arcs -------------------------------------------------------------------

TEST_F(CurveCommandTest, AnArcPutsItsEndOnTheCircleThroughItsStart) {
    struct Case {
        const char* what;
        Eigen::Vector2d end;
        Eigen::Vector2d expected;
    };
    // The start fixes the radius at 10. The end (3,4) has length 5 and is doubled to (6,8); an end
    // on the centre has no direction and lands on the start; (0,-10) is already on the circle and
    // stays. The passes share one executor and reuse the names, so lookups must return the newest
    // objects.
    for (const auto& c : {Case{"off the circle", {3, 4}, {6, 8}}, Case{"on the centre", {0, 0}, {10, 0}},
                          Case{"on the circle", {0, -10}, {0, -10}}}) {
        SCOPED_TRACE(c.what);
        point("c", 0, 0);
        point("s", 10, 0);
        point("e", c.end.x(), c.end.y());
        executor.execute(CADCommand::Arc2D{"a", "c", "s", "e"});
        EXPECT_NEAR((at("e") - c.expected).norm(), 0, 1e-6);
        // The end's twin has to move together with the 2D point, or the two would disagree about
        // where the arc ends.
        EXPECT_NEAR((at3D("e") - Eigen::Vector3d(c.expected.x(), c.expected.y(), 0)).norm(), 0, 1e-6);
        EXPECT_NEAR((at("s") - Eigen::Vector2d(10, 0)).norm(), 0, 1e-6);
        const auto arc = context.variable<Arc2D>("a");
        ASSERT_NE(arc, nullptr);
        EXPECT_EQ(arc->endPoint, context.variable<Point2D>("e"));
        // The arc's 3D shape is a full circle object, bound under the arc's name plus _3d.
        EXPECT_EQ(context.variable<Circle3D>("a_3d"), arc->arc3D);
        EXPECT_DOUBLE_EQ(arc->arc3D->radius(), 10);
    }
}

TEST_F(CurveCommandTest, AnArcTiesEachDistinctEndToItsCircleOnce) {
    point("c", 0, 0);
    point("s", 10, 0);
    // Start and end are the same point, so a second constraint on it would only repeat the first.
    executor.execute(CADCommand::Arc2D{"a", "c", "s", "s", true});
    const auto onCircle = constraintsOf<PointOnCircleConstraint>(*design);
    ASSERT_EQ(onCircle.size(), 1u);
    EXPECT_EQ(onCircle[0]->point, context.variable<Point3D>("s_3d"));
    EXPECT_TRUE(context.variable<Arc2D>("a")->clockwise);

    point("e", 0, 3);
    executor.execute(CADCommand::Arc2D{"b", "c", "s", "e"});
    // The second arc has its own circle and two distinct ends, so it adds two constraints to the
    // one already there.
    EXPECT_EQ(constraintsOf<PointOnCircleConstraint>(*design).size(), 3u);
}

TEST_F(CurveCommandTest, AnArcNeverWritesAFixedEnd) {
    point("c", 5, 0);
    point("s", 10, 0);
    // The centre (5,0) and start (10,0) give radius 5, and the origin is also 5 from the centre,
    // so the fixed end already fits the arc.
    point("o", 0, 0);
    const auto fixedEnd = context.variable<Point3D>("o_3d");
    fixedEnd->fixAll();
    executor.execute(CADCommand::Arc2D{"a", "c", "s", "o"});
    // Compared without tolerance, so a change of any size to a fixed end fails the test.
    EXPECT_EQ(at("o"), Eigen::Vector2d(0, 0));
    EXPECT_EQ(fixedEnd->toVector(), Eigen::Vector3d(0, 0, 0));
}

TEST_F(CurveCommandTest, AnArcReportsTheFirstMissingPointAndChangesNothing) {
    point("c", 0, 0);
    point("s", 10, 0);
    point("e", 3, 4);
    // Both x and y are unknown here and x is the one reported: the points are checked in the order
    // centre, start, end.
    EXPECT_EQ(failure(CADCommand::Arc2D{"a", "x", "s", "y"}), "Invalid reference: Cannot find center point x");
    EXPECT_EQ(failure(CADCommand::Arc2D{"a", "c", "x", "y"}), "Invalid reference: Cannot find start point x");
    EXPECT_EQ(failure(CADCommand::Arc2D{"a", "c", "s", "y"}), "Invalid reference: Cannot find end point y");
    EXPECT_EQ(at("e"), Eigen::Vector2d(3, 4));
    EXPECT_EQ(context.variable<Arc2D>("a"), nullptr);
}

}  // namespace curve_commands
