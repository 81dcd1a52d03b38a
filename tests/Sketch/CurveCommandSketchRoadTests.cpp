/*
 * Replays circle, ellipse, spline, arc and tangent point commands into a sketch model and checks
 * the curves, their names and their 3D twins. Curves refer to points and lines by name, so each
 * test draws those first and then looks the results up in the context. The tangent point tests
 * rest on the sketch making one anchor per circle and line, which a repeated command must find
 * again. The error text of a refused command comes from commandFailure().
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Commands/CADCommand.hpp"
#include "Commands/CADCommandExecutor.hpp"
#include "ConstraintLists.hpp"
#include "Design/Constraints/CircleTangentLine.hpp"
#include "Design/Constraints/PointOnCircleConstraint.hpp"
#include "Design/Constraints/PointOnPlane.hpp"
#include "Design/Design.hpp"
#include "ExecutorTestSupport.hpp"
#include "RecordingSketchModel.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"

using namespace brenmoor;

namespace curve_sketch_road {

// Compares pointers, not geometry. A failed variable lookup gives null, which is not in a list of
// drawn elements, so the callers need no separate null check.
template <typename T>
bool holds(const std::vector<std::shared_ptr<T>>& list, const std::shared_ptr<T>& element) {
    return std::find(list.begin(), list.end(), element) != list.end();
}

// An executor replaying curves into a document's sketch model.
class CurveSketchRoadTest : public ::testing::Test {
protected:
    std::shared_ptr<Design> design = Design::create();
    std::shared_ptr<RecordingSketchModel> model = RecordingSketchModel::create(design);
    CADCommandExecutor executor{design, model};
    CADCommandContext& context = executor.context();

    void run(const CADCommand& command) { executor.execute(command); }
    std::string failure(const CADCommand& command) { return commandFailure(executor, command); }
    void point(const std::string& name, double x, double y) { run(CADCommand::Point2D{name, x, y}); }
    // Counts the constraints on this twin whatever plane they name, so a result of 1 also rules
    // out a second hold on another plane.
    std::size_t planeHoldsOf(const std::shared_ptr<Point3D>& point) const {
        const auto holds = constraintsOf<PointOnPlane>(*design);
        return std::count_if(holds.begin(), holds.end(), [&](const auto& c) { return c->point == point; });
    }
};

TEST_F(CurveSketchRoadTest, CurvesGoIntoTheCurrentSketchUnderTheirNames) {
    point("c", 0, 0);
    point("s", 10, 0);
    point("e", 3, 4);
    point("f", -3, 0);
    run(CADCommand::Circle2D{"k", "c", 4, true});
    run(CADCommand::Ellipse2D{"el", "f", "c", "s"});
    run(CADCommand::Spline2D{"sp", {"c", "s", "e"}});
    run(CADCommand::Arc2D{"a", "c", "s", "e"});

    const auto circle = context.variable<Circle2D>("k");
    ASSERT_NE(circle, nullptr);
    EXPECT_TRUE(circle->isConstruction);
    EXPECT_EQ(circle->scriptSymbolName, "k");
    EXPECT_TRUE(holds(model->circles(), circle));
    EXPECT_TRUE(holds(model->ellipses(), context.variable<Ellipse2D>("el")));
    const auto spline = context.variable<Spline2D>("sp");
    EXPECT_TRUE(holds(model->splines(), spline));
    EXPECT_EQ(context.resolveElement3D("sp_3d"), spline->spline3D);
    const auto arc = context.variable<Arc2D>("a");
    EXPECT_TRUE(holds(model->arcs(), arc));
    // The arc's 3D twin is a Circle3D, so it is looked up as one; the sketch arc alone carries the
    // start and end.
    EXPECT_EQ(context.variable<Circle3D>("a_3d"), arc->arc3D);
    // The arc command moves its end point onto the circle through the start. The radius is 10 from
    // "s", while "e" at (3, 4) lies 5 from the centre, so it is pushed out along its ray to twice
    // that, (6, 8).
    EXPECT_NEAR((context.variable<Point2D>("e")->p - Point2(6, 8)).norm(), 0, 1e-6);
}

TEST_F(CurveSketchRoadTest, AnArcEndingAtTheFixedOriginLeavesItWhereItIs) {
    // Has to come first, because the lookup by name on the next line needs the entry to exist.
    model->planes().ensureOriginPointExists();
    const auto origin = model->naming().allOriginPointsByName().at("origin_xy");
    // Binds the existing point in the context, so that the arc command can name it as its end
    // without drawing a new point there.
    context.setVariable("origin_xy", origin);
    point("c", 5, 0);
    point("s", 10, 0);
    run(CADCommand::Arc2D{"a", "c", "s", "origin_xy"});
    EXPECT_EQ(origin->p, Point2(0, 0));
    EXPECT_EQ(origin->point3D.lock()->toVector(), Eigen::Vector3d(0, 0, 0));
}

TEST_F(CurveSketchRoadTest, ATangentPointIsTheSketchsAnchorOncePerPair) {
    point("c0", 0, 0);
    run(CADCommand::Circle2D{"c", "c0", 5});
    point("l1", -10, 5);
    point("l2", 10, 5);
    // The line y = 5 touches the circle of radius 5 about the origin at (0, 5), which is where the
    // anchor is expected.
    run(CADCommand::Line2D{"l", "l1", "l2"});

    // The anchor the command carries does not enter on this road.
    run(CADCommand::CircleTangentPoint{"t", "c", "l", Point2(3, 5)});
    const auto t = context.variable<Point2D>("t");
    ASSERT_NE(t, nullptr);
    EXPECT_NEAR((t->p - Point2(0, 5)).norm(), 0, 1e-6);
    EXPECT_TRUE(holds(model->points(), t));
    EXPECT_EQ(context.variable<Point3D>("t_3d"), t->point3D.lock());
    EXPECT_EQ(planeHoldsOf(t->point3D.lock()), 1u);

    // Counted after the first tangent point, so equal counts below show that the repeated command
    // reuses the anchor and its constraints.
    const auto constraints = design->constraints().size();
    const auto points = model->points().size();
    run(CADCommand::CircleTangentPoint{"t", "c", "l", std::nullopt});
    EXPECT_EQ(context.variable<Point2D>("t"), t);
    EXPECT_EQ(design->constraints().size(), constraints);
    EXPECT_EQ(model->points().size(), points);

    // The pair already has its anchor, named "t". A second name would need to rename that point,
    // so the command is refused and "u" stays unbound.
    EXPECT_EQ(failure(CADCommand::CircleTangentPoint{"u", "c", "l", std::nullopt}),
              "Command logging error: Tangent anchor point already has symbol 't' and cannot be rebound to 'u'.");
    EXPECT_EQ(context.variable<Point2D>("u"), nullptr);
}

TEST_F(CurveSketchRoadTest, AnEllipseTangentPointHonoursItsAnchor) {
    point("f1", -3, 0);
    point("f2", 3, 0);
    point("p", 4, 2.4);
    // The point (4, 2.4) lies 7.4 and 2.6 from the foci, a sum of 10. That gives half axes 5 and
    // 4, so the line y = 4 touches the ellipse at its top, (0, 4).
    run(CADCommand::Ellipse2D{"e", "f1", "f2", "p"});
    point("l1", -10, 4);
    point("l2", 10, 4);
    run(CADCommand::Line2D{"l", "l1", "l2"});
    run(CADCommand::EllipseTangentPoint{"t", "e", "l", Point2(0, 4)});
    EXPECT_NEAR((context.variable<Point2D>("t")->p - Point2(0, 4)).norm(), 0, 1e-4);
    EXPECT_TRUE(holds(model->points(), context.variable<Point2D>("t")));
}

}  // namespace curve_sketch_road
