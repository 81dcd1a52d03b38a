/*
 * Applies constraints and dimensions to picked sketch elements through SketchEditorState and
 * checks what follows: the constraint in the design, the command in the log and the selection left
 * behind. The fixture's helpers store elements in the model, and pick() selects them in an order
 * that decides which one becomes which argument. A successful apply starts a solve that is still
 * running when the call returns, so waitForSolve() has to come before any moved point is read.
 * Refusals arrive as exceptions, and the tests compare log and selection before and after them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADRuntimeError.hpp"
#include "Commands/CADSketchEditWriter.hpp"
#include "Design/Constraints/ConstraintRegistry.hpp"
#include "Design/Constraints/HorizontalConstraint.hpp"
#include "Design/Design.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Sketch/SketchCounterparts3D.hpp"
#include "Sketch/SketchDimensionBinding.hpp"
#include "Sketch/SketchModel.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "Utilities/MainQueue.hpp"

using namespace brenmoor;

namespace {

// A small sketch on the active plane whose elements have no 3D twins yet;
// picking goes through the editor as a user's clicks would.
class ConstraintFromSelectionTest : public ::testing::Test {
protected:
    std::shared_ptr<Design> design = Design::create();
    std::shared_ptr<SketchModel> model =
        SketchModel::create(design, nullptr, BodyMeshGenerationCoordinator::create("constraint test", 1));
    SketchEditorState editor{model};
    // Refers to the logger reached through model, so it has to be declared after it.
    CADCommandLogger& logger = *model->commandLogger();

    std::shared_ptr<Point2D> point(double x, double y) {
        auto p = Point2D::create(x, y);
        model->sketchStore().addPointToStorage(p);
        return p;
    }
    std::shared_ptr<Line2D> line(Point2 from, Point2 to) {
        // The end points are stored through point() as well. C++ does not fix which argument is
        // evaluated first, so do not rely on the order of the two points in the store.
        auto l = Line2D::create(point(from.x(), from.y()), point(to.x(), to.y()));
        model->sketchStore().addLineToStorage(l);
        return l;
    }
    std::shared_ptr<Circle2D> circle(Point2 center, double radius) {
        auto c = Circle2D::create(point(center.x(), center.y()), radius);
        model->sketchStore().addCircleToStorage(c);
        return c;
    }
    std::shared_ptr<Arc2D> arc() {
        // The second and third points both lie 4 from the first, so they fit one radius around it.
        auto a = Arc2D::create(point(0, 0), point(4, 0), point(0, 4), false);
        model->sketchStore().addArcToStorage(a);
        return a;
    }
    void pick(std::initializer_list<std::shared_ptr<Element2D>> elements) {
        // Toggling means that picking an element already selected would drop it. Picks also add to
        // what is selected, so begin with an empty selection.
        for (const auto& element : elements) editor.toggleSelection(element);
    }
    std::size_t constraintsOfType(const std::string& typeName) const {
        std::size_t n = 0;
        for (const auto& c : design->constraints()) n += c->typeName() == typeName;
        return n;
    }
    // Only looks a name up and never assigns one. The fallback text lets a missing name show up as
    // a readable mismatch in the compared command.
    std::string nameOf(Element2D& element) { return logger.existingVariableName(element).value_or("<none>"); }
    // Passes only if applying throws and the message matches in full, so rewording an error text
    // means updating the tests too.
    void expectFailure(const std::string& name, const std::string& description) {
        try {
            editor.applyConstraint(name);
            ADD_FAILURE() << name << " applied; expected: " << description;
        } catch (const std::exception& error) {
            EXPECT_EQ(std::string(error.what()), description);
        }
    }
    void waitForSolve() {
        // Keeps the main queue running while it waits for the solve. After ten seconds it records
        // a failure but lets the test go on.
        EXPECT_TRUE(MainQueue::runUntil([&] { return !model->isComputing(); }, std::chrono::seconds(10)));
    }
};

TEST_F(ConstraintFromSelectionTest, TwoPickedLinesBecomeParallelInPickingOrder) {
    auto first = line({0, 0}, {10, 1});
    auto second = line({0, 5}, {10, 5});
    // Picked against the order of creation, so that line1 in the command can only come from the
    // picking order.
    pick({second, first});
    ASSERT_TRUE(editor.canApplyConstraint("parallel"));
    editor.applyConstraint("parallel");

    EXPECT_EQ(constraintsOfType("ParallelConstraint"), 1u);
    // Only the last command is compared, since others may precede it. The test never logs the
    // lines itself, so they must have received their names while the constraint was applied.
    EXPECT_EQ(logger.commands().back(), "cad.parallel(line1=" + nameOf(*second) + ", line2=" + nameOf(*first) + ")");
    EXPECT_TRUE(editor.selectedElements().empty());
    EXPECT_TRUE(editor.selectionOrder().empty());
    EXPECT_TRUE(model->isComputing());
    waitForSolve();
    // The solve reached the sketch: the picked lines are parallel now.
    const Point2 d1 = second->point2->p - second->point1->p;
    const Point2 d2 = first->point2->p - first->point1->p;
    // The cross product of two directions is zero when they are parallel. Before the solve it is
    // 10 · 1 − 0 · 10 = 10, so the check cannot pass without movement.
    EXPECT_NEAR(d1.x() * d2.y() - d1.y() * d2.x(), 0.0, 1e-6);
}

TEST_F(ConstraintFromSelectionTest, HorizontalGetsThePlaneButWritesOnlyTheLine) {
    auto l = line({0, 0}, {10, 2});
    pick({l});
    editor.applyConstraint("horizontal");
    std::shared_ptr<HorizontalConstraint> horizontal;
    for (const auto& c : design->constraints()) {
        if (auto h = std::dynamic_pointer_cast<HorizontalConstraint>(c)) horizontal = h;
    }
    ASSERT_TRUE(horizontal);
    // The user picks only a line; the plane is filled in from the model and does not appear among
    // the arguments of the command below.
    EXPECT_EQ(horizontal->plane, model->plane());
    EXPECT_EQ(logger.commands().back(), "cad.horizontal(line=" + nameOf(*l) + ")");
    waitForSolve();
}

TEST_F(ConstraintFromSelectionTest, AnArcCountsAsACircleExceptForATangentAnchor) {
    auto a = arc();
    auto c = circle({1, 1}, 2);
    pick({a, c});
    ASSERT_TRUE(editor.canApplyConstraint("concentric"));
    editor.applyConstraint("concentric");
    EXPECT_EQ(logger.commands().back(), "cad.concentric(circle1=" + nameOf(*a) + ", circle2=" + nameOf(*c) + ")");
    waitForSolve();

    auto l = line({-5, 8}, {5, 8});
    // Applying a constraint empties the selection, so toggling the arc here selects it again
    // rather than dropping it.
    pick({a, l});
    // A true answer here is no promise that applying succeeds: the call below throws for the same
    // selection. Callers have to handle the exception as well.
    ASSERT_TRUE(editor.canApplyConstraint("circletangentline"));
    const std::size_t written = logger.commands().size();
    expectFailure(
        "circletangentline", "Command logging error: Circle tangent UI creation requires a 2D circle and 2D line.");
    // The failed attempt leaves both picks in place and adds no line to the log.
    EXPECT_EQ(editor.selectionOrder().size(), 2u);
    EXPECT_EQ(logger.commands().size(), written);
}

TEST_F(ConstraintFromSelectionTest, ASplineTangentWithoutAPointNamesControlPointZero) {
    auto spline = Spline2D::create({point(0, 0), point(5, 5), point(10, 0)}, false);
    model->sketchStore().addSplineToStorage(spline);
    // The spline gets its 3D twin by hand here, before it is logged and picked.
    spline->convert2Dto3D(design, model->plane(), model->frame().sketch2world);
    auto l = line({0, 8}, {10, 8});
    // Logs the spline first so that it has a name for the constraint's command to refer to.
    logger.sketchEdits().tryLogSpline2D(*spline);
    pick({spline, l});
    editor.applyConstraint("splinetangentline");
    // No point was picked along with the spline, so the command names index 0 explicitly.
    EXPECT_EQ(logger.commands().back(),
              "cad.splinetangentline(spline=" + nameOf(*spline) + ", line=" + nameOf(*l) + ", controlPointIndex=0)");
    waitForSolve();
}

TEST_F(ConstraintFromSelectionTest, RefusedConstraintsWriteNothingAndKeepTheSelection) {
    auto a = point(0, 0);
    auto b = point(3, 4);
    // Twins and log entries are made before the counts are taken, so any growth afterwards can
    // only come from the refused calls.
    model->counterparts3D().ensure3DExists(a);
    model->counterparts3D().ensure3DExists(b);
    logger.sketchEdits().tryLogPoint2D(*a);
    logger.sketchEdits().tryLogPoint2D(*b);
    pick({a, b});
    const std::size_t written = logger.commands().size();
    const std::size_t constraints = design->constraints().size();
    // Has its own try block because it checks the error's type and kind, not its text. An
    // exception of another type escapes and fails the test.
    try {
        editor.applyConstraint("distance");
        ADD_FAILURE() << "a distance without a value was applied";
    } catch (const ConstraintCreationError& error) {
        EXPECT_EQ(error.kind(), ConstraintCreationError::Kind::missingParameters);
    }
    // Constraint names are case-sensitive: "parallel" is known and "Parallel" is not.
    expectFailure("Parallel", "Command logging error: Unknown constraint 'Parallel'.");
    EXPECT_EQ(logger.commands().size(), written);
    EXPECT_EQ(design->constraints().size(), constraints);
    EXPECT_EQ(editor.selectionOrder().size(), 2u);
    EXPECT_FALSE(model->isComputing());
}

TEST_F(ConstraintFromSelectionTest, AskingBuildsNothingAndUnloggedEditsNeedNoNames) {
    auto first = line({0, 0}, {10, 1});
    auto second = line({0, 5}, {10, 5});
    pick({first, second});
    // Taken before the questions below, to show that asking creates no 3D elements in the design.
    const std::size_t elements = design->elements().size();
    EXPECT_TRUE(editor.canApplyConstraint("parallel"));
    EXPECT_FALSE(editor.canApplyConstraint("concentric"));
    EXPECT_FALSE(editor.canApplyConstraint("Parallel"));
    EXPECT_EQ(design->elements().size(), elements);
    // An empty lock() means the line still has no 3D twin, although one question was answered with
    // true.
    EXPECT_FALSE(first->line3D.lock());

    // With logging suppressed the constraint is still created and solved, but no command is
    // written and the line receives no name.
    model->replay().withInternalLoggingSuppressed([&] { editor.applyConstraint("perpendicular"); });
    EXPECT_EQ(constraintsOfType("PerpendicularConstraint"), 1u);
    EXPECT_TRUE(logger.commands().empty());
    EXPECT_FALSE(logger.existingVariableName(*first));
    waitForSolve();
}

TEST_F(ConstraintFromSelectionTest, MergingNeedsExactlyTwoSelectedPoints) {
    auto l = line({0, 0}, {10, 0});
    auto a = point(1, 1), b = point(2, 2), c = point(3, 3);
    const struct {
        std::initializer_list<std::shared_ptr<Element2D>> picked;
        bool canMerge;
    } cases[] = {{{a}, false}, {{a, b}, true}, {{a, l, b}, true}, {{a, b, c}, false}};
    for (const auto& testCase : cases) {
        // Without this, picking a again in the next row would deselect it, because pick() toggles.
        editor.clearSelection();
        pick(testCase.picked);
        EXPECT_EQ(editor.canMergePoints(), testCase.canMerge) << testCase.picked.size() << " picked";
    }
}

TEST_F(ConstraintFromSelectionTest, ADimensionOfTheSelectionClearsItAndSolves) {
    auto a = point(0, 0), b = point(3, 0);
    pick({a, b});
    VarRef value = design->variables().makeVarRef(5);
    design->variables().markVarDriving(value);
    editor.applyDimension(SketchDimensionKind::pointDistance, {value, "5"});
    // The first pick becomes p0 and the second p1, the same order rule as for constraints.
    EXPECT_EQ(logger.commands().back(), "cad.distance(p0=" + nameOf(*a) + ", p1=" + nameOf(*b) + ", distance=5)");
    EXPECT_TRUE(editor.selectedElements().empty());
    waitForSolve();
    // The points start 3 apart, so a distance of 5 shows that the solver moved them.
    EXPECT_NEAR((b->p - a->p).norm(), 5, 1e-6);
}

}  // namespace
