/*
 * Checks the helpers that tie a point to a line, circle or arc by a constraint. The line and
 * circle helpers return true when they add one, and false when it is already there, is not needed
 * or cannot be named. The tests compare the constraints and script lines around each call, since a
 * constraint can be added without being written.
 */
#include <gtest/gtest.h>

#include "ConstraintLists.hpp"
#include "Design/Constraints/PointOnCircleConstraint.hpp"
#include "Design/Elements/Point3D.hpp"
#include "LogCapture.hpp"
#include "Sketch/Tools/SketchPointConstraints.hpp"
#include "SketchToolsFixture.hpp"

using namespace brenmoor;
using namespace brenmoor::SketchPointConstraints;

namespace point_constraints {

class PointConstraintsTest : public SketchToolsTest {};

TEST_F(PointConstraintsTest, AConstraintIsAddedAndWrittenOnce) {
    const auto c = circle({0, 0}, 5);
    const auto p = point(5, 0);
    const auto written = commands().size();
    EXPECT_TRUE(ensurePointOnCircleConstraint(*model, p, c, true));
    // The repeated call finds the constraint already in place, so it returns false and the single
    // line below comes from the first call.
    EXPECT_FALSE(ensurePointOnCircleConstraint(*model, p, c, true));
    const auto lines = linesSince(written);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "cad.pointoncircle(point=" + *p->scriptSymbolName + ", circle=" + *c->scriptSymbolName + ")");
}

TEST_F(PointConstraintsTest, AnEndPointOfTheLineOrAPointSharingItsTwinAddsNothing) {
    const auto l = line({0, 0}, {10, 0});
    // Made outside the factory and linked by hand to the 3D twin of the line's first end. It is a
    // different 2D object from that end, so comparing 2D pointers alone would not recognise it.
    const auto twinSharer = Point2D::create(0, 0);
    twinSharer->point3D = l->point1->point3D;
    const auto constraints = constraintCount();
    const auto written = commands().size();
    EXPECT_FALSE(ensurePointLineCoincidentConstraint(*model, l->point2, l, true));
    EXPECT_FALSE(ensurePointLineCoincidentConstraint(*model, twinSharer, l, true));
    EXPECT_EQ(constraintCount(), constraints);
    EXPECT_EQ(commands().size(), written);
}

TEST_F(PointConstraintsTest, WithoutAuxiliaryLoggingTheConstraintIsAddedUnwrittenButArcsAlwaysWrite) {
    const auto l = line({0, 0}, {10, 0});
    const auto a = arc({0, 0}, {3, 0}, {0, 3});
    // On the line, but 5 from the centre of an arc of radius 3. The arc helper still writes its
    // line, so the point need not lie on the arc beforehand.
    const auto p = point(5, 0);
    const auto written = commands().size();
    EXPECT_TRUE(ensurePointLineCoincidentConstraint(*model, p, l, false));
    EXPECT_EQ(commands().size(), written);
    ensurePointOnArc(*model, p, a);
    const auto lines = linesSince(written);
    ASSERT_EQ(lines.size(), 1u);
    // An arc is written with the circle's command.
    EXPECT_TRUE(startsWith(lines[0], "cad.pointoncircle(point=")) << lines[0];
}

TEST_F(PointConstraintsTest, ANamingFailureAddsNothingAndIsRecorded) {
    // A circle the script never defined, while the logger writes nothing.
    const auto c = Circle2D::create(Point2D::create(0, 0), 5);
    // Put straight into storage, bypassing the factory that would have named the circle and
    // written its definition.
    model->sketchStore().addCircleToStorage(c);
    const auto p = point(5, 0);
    model->commandLogger()->setSuspended(true);
    LogCapture log;
    EXPECT_FALSE(ensurePointOnCircleConstraint(*model, p, c, true));
    model->commandLogger()->setSuspended(false);
    // The failure to name the circle must also keep the constraint out of the design, or the model
    // would hold something its script does not.
    EXPECT_TRUE(constraintsOf<PointOnCircleConstraint>(*design).empty());
    EXPECT_TRUE(model->commandLogger()->lastError());
    // The log may hold other messages too, so one with the right opening is enough.
    bool logged = false;
    for (const auto& m : log.messages()) logged = logged || startsWith(m, "While handling point-on-circle logging: ");
    EXPECT_TRUE(logged);
}

}  // namespace point_constraints
