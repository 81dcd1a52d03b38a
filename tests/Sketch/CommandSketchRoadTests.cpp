/*
 * Replays script commands through a CADCommandExecutor into a RecordingSketchModel and checks what
 * reaches the sketch, the design, the context's variables and the command logger. A WithSketch
 * command sets the current sketch, and the point and line commands after it draw there, so the
 * order of commands matters. Results are read back through the context: a 2D element under its own
 * name, its 3D twin under that name with "_3d" added. Commands expected to fail go through
 * failure(), and the lists are then compared with copies or counts taken beforehand.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "ChangeCount.hpp"

#include "Commands/CADCommand.hpp"
#include "Commands/CADCommandExecutor.hpp"
#include "Commands/CADCommandLogger.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Line3D.hpp"
#include "RecordingSketchModel.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "SketchTestSupport.hpp"

using namespace brenmoor;

namespace {

using C = CADCommand;

// The constraints holding the point's twin on the plane.
std::size_t holdsOn(const Design& design, const Point2D& point, const Plane3D& plane) {
    // Point and plane are both compared by identity, so a constraint on another plane object with
    // the same position is not counted. A constraint of another kind makes the cast null and adds
    // 0.
    std::size_t count = 0;
    for (const auto& constraint : design.constraints()) {
        const auto* onPlane = dynamic_cast<const PointOnPlane*>(constraint.get());
        count += onPlane && onPlane->point == point.point3D.lock() && onPlane->plane.get() == &plane ? 1 : 0;
    }
    return count;
}

// An executor replaying into a document's sketch model, as the script runtime
// makes it: the model is in script mode while commands run.
class CommandSketchRoadTest : public ::testing::Test {
protected:
    CommandSketchRoadTest() { model->replay().setExecutingScript(true); }

    // Declaration order matters: the model is built from the design, the executor from both, and
    // the context is a reference into the executor.
    std::shared_ptr<Design> design = Design::create();
    std::shared_ptr<RecordingSketchModel> model = RecordingSketchModel::create(design);
    CADCommandExecutor executor{design, model};
    CADCommandContext& context = executor.context();

    // Gives the error text of a failing command, or an empty string when the command succeeds.
    // Exceptions that are not a BrenmoorError pass through and fail the test.
    std::string failure(const CADCommand& command) {
        try {
            executor.execute(command);
        } catch (const BrenmoorError& error) {
            return error.description();
        }
        return "";
    }
    // The plane's points, published for the active plane, stored otherwise.
    std::vector<std::shared_ptr<Point2D>> pointsOf(int index) const {
        return index == model->currentSketchIndex() ? model->points()
                                                    : model->sketchStore().allSketchStorage().at(index).points;
    }
    bool holds(int index, const std::shared_ptr<Point2D>& point) const {
        // pointsOf() returns a new vector on each call, so begin and end have to come from one
        // local copy; two calls would give iterators into different vectors.
        const auto points = pointsOf(index);
        return std::find(points.begin(), points.end(), point) != points.end();
    }
};

TEST_F(CommandSketchRoadTest, TheSketchIndexFollowsTheCurrentSketchName) {
    model->planes().addSketchPlane(makePlane(design, {0, 0, 5}, {0, 0, 1}), "Top");
    // Index 1 makes the fallback visible: "Front" matches no plane and the last case has no name,
    // so both answer 1 instead of the starting index 0. "ZX" and "top" show that letter case is
    // ignored, and "Top" gets index 3 because the three reference planes hold 0 to 2.
    model->planes().setCurrentSketchIndex(1);
    struct Case {
        std::optional<std::string> name;
        int index;
    };
    for (const auto& [name, index] :
         {Case{"xy", 0}, Case{"ZX", 2}, Case{"top", 3}, Case{"Front", 1}, Case{std::nullopt, 1}}) {
        context.setCurrentSketch(name);
        EXPECT_EQ(executor.execution().currentSketchIndex(*model), index) << name.value_or("(none)");
    }
}

TEST_F(CommandSketchRoadTest, TheExecutorDoesNotKeepTheSketchModelAlive) {
    EXPECT_EQ(executor.execution().sketchModel(), model);
    // The fixture's pointer is the one owner left, so a null answer on the next line shows that
    // the executor holds no share in the model.
    model.reset();
    EXPECT_EQ(executor.execution().sketchModel(), nullptr);
    EXPECT_EQ(CADCommandExecutor(design).execution().sketchModel(), nullptr);
}

TEST_F(CommandSketchRoadTest, APointGoesIntoTheSelectedSketchNamedAndHeldOnItsPlane) {
    const auto top = makePlane(design, {0, 0, 5}, {0, 0, 1});
    const int topIndex = model->planes().addSketchPlane(top, "Top");
    struct Case {
        const char* sketch;
        int index;
        // Where sketch point (1, 2) must end up in space. On YZ, sketch x runs along world y and
        // sketch y along world z, giving (0, 1, 2); "Top" lies at z = 5, giving (1, 2, 5).
        Eigen::Vector3d world;
    };
    // The first point goes in before any selection: the current sketch name starts as "xy".
    for (const auto& [sketch, index, world] : {Case{nullptr, 0, {1, 2, 0}}, Case{"YZ", 1, {0, 1, 2}},
                                               Case{"top", topIndex, {1, 2, 5}}, Case{"xy", 0, {1, 2, 0}}}) {
        SCOPED_TRACE(sketch ? sketch : "(start)");
        if (sketch) executor.execute(C::WithSketch{sketch});
        EXPECT_EQ(model->currentSketchIndex(), index);
        // Every round reuses the name "p", which is bound to the newest point, so the lookups
        // below read this round's point and twin.
        executor.execute(C::Point2D{"p", 1, 2});

        const auto point = context.variable<Point2D>("p");
        ASSERT_TRUE(point);
        EXPECT_TRUE(holds(index, point));
        EXPECT_EQ(model->commandLogger()->existingVariableName(*point), "p");
        const auto twin = context.variable<Point3D>("p_3d");
        ASSERT_TRUE(twin);
        EXPECT_EQ(twin, point->point3D.lock());
        EXPECT_TRUE(twin->toVector().isApprox(world)) << twin->toVector().transpose();
        EXPECT_EQ(holdsOn(*design, *point, *model->planes().allSketchPlanes().at(index)), 1u);
        // Together the two counts say that the twin has one plane constraint and that it is on the
        // selected plane, with none left over from a sketch selected earlier.
        EXPECT_EQ(pointOnPlaneCount(*design, twin.get()), 1u);
    }
    // Each sketch kept what was drawn into it across the switches.
    EXPECT_EQ(pointsOf(0).size(), 2u);
    // YZ was drawn into once, while index 0 was drawn into twice, at the start and again in the
    // last round.
    EXPECT_EQ(pointsOf(1).size(), 1u);
    EXPECT_EQ(pointsOf(topIndex).size(), 2u);  // with the origin the new plane got
}

TEST_F(CommandSketchRoadTest, ReplayingAPointNameKeepsBothPointsAndBindsTheSecond) {
    executor.execute(C::Point2D{"p", 1, 1});
    // Kept before the next command rebinds "p"; afterwards the context no longer leads to this
    // point.
    const auto first = context.variable<Point2D>("p");
    executor.execute(C::Point2D{"p", 2, 2});
    const auto second = context.variable<Point2D>("p");
    EXPECT_NE(first, second);
    EXPECT_TRUE(holds(0, first));
    EXPECT_TRUE(holds(0, second));
    EXPECT_EQ(second->p, Point2(2, 2));
}

TEST_F(CommandSketchRoadTest, ALineUsesTheNamedPointsAndKeepsItsConstructionFlag) {
    executor.execute(C::Point2D{"a", 0, 0});
    executor.execute(C::Point2D{"b", 3, 4});
    // Counted after both end points exist, so an unchanged count later shows that the line shares
    // them and adds no copies.
    const auto pointsBefore = model->points().size();
    executor.execute(C::Line2D{"l", "a", "b", true});

    const auto line = context.variable<Line2D>("l");
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->isConstruction);
    EXPECT_EQ(line->point1, context.variable<Point2D>("a"));
    EXPECT_EQ(line->point2, context.variable<Point2D>("b"));
    EXPECT_EQ(model->lines(), std::vector{line});
    EXPECT_EQ(model->points().size(), pointsBefore);
    EXPECT_EQ(model->commandLogger()->existingVariableName(*line), "l");
    const auto twin = context.variable<Line3D>("l_3d");
    ASSERT_TRUE(twin);
    EXPECT_EQ(twin, line->line3D.lock());
}

TEST_F(CommandSketchRoadTest, AFailedLookupLeavesTheSketchAlone) {
    // Both names are bound, but to 3D points. Line2D looks for 2D points, so the lookup fails on
    // the kind of element and not on a missing name.
    executor.execute(C::Point3D{"a", 0, 0, 0});
    executor.execute(C::Point3D{"b", 1, 0, 0});
    const auto elements = design->elements().size();
    const auto points = model->points();
    EXPECT_EQ(failure(C::Line2D{"l", "a", "b", false}), "Invalid reference: Cannot find 2D points a or b");
    EXPECT_FALSE(context.variable<Line2D>("l"));
    EXPECT_TRUE(model->lines().empty());
    EXPECT_EQ(model->points(), points);
    EXPECT_EQ(design->elements().size(), elements);
}

TEST_F(CommandSketchRoadTest, AnUnknownSketchKeepsTheCurrentOneButPointsCannotFindItsPlane) {
    // Moves the model off its starting index 0, so that index 1 below can only mean that the
    // unknown name left the selection alone.
    executor.execute(C::WithSketch{"YZ"});
    executor.execute(C::WithSketch{"Front"});
    EXPECT_EQ(context.currentSketchName(), "Front");
    EXPECT_EQ(model->currentSketchIndex(), 1);
    const auto points = model->points();
    // The point command finds its plane by the current sketch name, not by the model's index, so
    // it fails although sketch 1 is still selected.
    EXPECT_EQ(failure(C::Point2D{"p", 1, 1}),
              "Invalid reference: Unknown plane: Front (planes are xy, yz and zx; there are no sketch planes)");
    EXPECT_EQ(model->points(), points);
}

TEST_F(CommandSketchRoadTest, SelectingTheCurrentSketchAgainPublishesNothing) {
    executor.execute(C::Point2D{"p", 1, 1});
    // Connected after the point is drawn, so that the point's own signals are not counted.
    ChangeCount changes(model->didChange);
    // "XY" selects the same index as "xy" and publishes nothing, yet the context still takes over
    // the new spelling.
    for (const char* name : {"xy", "XY"}) executor.execute(C::WithSketch{name});
    EXPECT_EQ(changes.emitted(), 0);
    EXPECT_TRUE(model->areaRefreshes.empty());
    EXPECT_EQ(context.currentSketchName(), "XY");
}

TEST_F(CommandSketchRoadTest, TheLastLabelOffsetOfAKeyWins) {
    executor.execute(C::LabelOffset{"d1", 1, 2});
    executor.execute(C::LabelOffset{"d2", 5, 6});
    // Replaces the first "d1" offset of (1, 2) instead of adding an entry, which is why two
    // offsets remain after three commands.
    executor.execute(C::LabelOffset{"d1", 3, -4});
    EXPECT_EQ(model->sketchStore().dimensionLabelOffset("d1"), (Size2{3, -4}));
    EXPECT_EQ(model->sketchStore().dimensionLabelOffset("d2"), (Size2{5, 6}));
    EXPECT_EQ(model->sketchStore().dimensionLabelOffsets().size(), 2u);
}

}  // namespace
