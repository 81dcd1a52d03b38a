/*
 * Checks how a sketch selection becomes a dimension: which kind is inferred, which value is
 * measured as a default, and what applying it adds to the design and the command log. Selections
 * are built by hand and passed to free functions together with a binding, which pairs a driving
 * variable with the text to be logged. Constraints work on 3D counterparts while default values
 * are measured here from the 2D elements, so a solve has to be followed by a sync before measuring
 * again. Refused selections must leave the log and the constraint list as they were.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "Commands/CADCommandLogger.hpp"
#include "Design/Constraints/AngleConstraint.hpp"
#include "Design/Constraints/ParallelConstraint.hpp"
#include "Design/Constraints/PointLineDistanceConstraint.hpp"
#include "Design/Constraints/PointPointDistance.hpp"
#include "Design/Design.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Services/SketchDimensionApplier.hpp"
#include "Sketch/SketchDimensionBinding.hpp"
#include "Sketch/SketchDimensionSelection.hpp"
#include "Sketch/SketchModel.hpp"

using namespace brenmoor;
namespace Applier = SketchDimensionApplier;
using Kind = SketchDimensionKind;

namespace {

// Fills the lists directly instead of splitting a selection set, so a test decides exactly which
// elements of each kind are present and in what order.
SketchDimensionSelection picked(std::vector<std::shared_ptr<Point2D>> points,
                                std::vector<std::shared_ptr<Line2D>> lines = {},
                                std::vector<std::shared_ptr<Circle2D>> circles = {},
                                std::vector<std::shared_ptr<Arc2D>> arcs = {}) {
    SketchDimensionSelection selection;
    selection.points = std::move(points);
    selection.lines = std::move(lines);
    selection.circles = std::move(circles);
    selection.arcs = std::move(arcs);
    return selection;
}

class DimensionApplierTest : public ::testing::Test {
protected:
    // The declaration order matters: the model is built from the design, and the logger reference
    // is taken from the model.
    std::shared_ptr<Design> design = Design::create();
    std::shared_ptr<SketchModel> model =
        SketchModel::create(design, nullptr, BodyMeshGenerationCoordinator::create("dimension test", 1));
    CADCommandLogger& logger = *model->commandLogger();

    std::shared_ptr<Point2D> point(double x, double y) {
        auto p = Point2D::create(x, y);
        model->sketchStore().addPointToStorage(p);
        return p;
    }
    // Both endpoints go into the store through point(). C++ leaves the evaluation order of the two
    // arguments open, so no test may rely on which endpoint is stored first.
    std::shared_ptr<Line2D> line(Point2 from, Point2 to) {
        auto l = Line2D::create(point(from.x(), from.y()), point(to.x(), to.y()));
        model->sketchStore().addLineToStorage(l);
        return l;
    }
    // A dimension's value drives the solve; the solver never moves it.
    VarRef drivingValue(double value) {
        VarRef ref = design->variables().makeVarRef(value);
        design->variables().markVarDriving(ref);
        return ref;
    }
    // The text stays "12.5" whatever the value is. That lets a test tell the logged expression
    // from the number behind the variable.
    SketchDimensionBinding constant(double value) { return {drivingValue(value), "12.5"}; }
    std::string nameOf(Element2D& element) { return logger.existingVariableName(element).value_or("<none>"); }
    template <typename Type>
    std::size_t count() const {
        // Counts by dynamic cast, so objects of a derived type would be counted too.
        std::size_t n = 0;
        for (const auto& c : design->constraints()) n += std::dynamic_pointer_cast<Type>(c) != nullptr;
        return n;
    }
};

TEST_F(DimensionApplierTest, ProposesAKindAndAMeasuredDefault) {
    // The lone point lies 4 above the x axis, which gives the point-line default of 4 below.
    auto a = point(0, 0), b = point(3, 0), lonely = point(0, 4);
    auto alongX = line({0, 0}, {5, 0});
    auto downY = line({1, 1}, {1, -4});
    auto degenerate = line({2, 2}, {2, 2});
    // The circle and the arc are not put into the store; inferring and measuring work from the
    // selection alone. The arc's start is 7 away from its centre, hence the radius 7.
    auto circle = Circle2D::create(point(9, 9), 2.5);
    auto arc = Arc2D::create(point(0, 0), point(0, 7), point(7, 0), false);
    struct Case {
        const char* what;
        SketchDimensionSelection selection;
        // Inference and measurement are checked separately: kind is the one measured, and it may
        // differ from the inferred kind or stand where none is inferred.
        std::optional<Kind> inferred;
        Kind kind;
        double value;
    };
    // Angles run from the first line to the second within one turn. Along +x is 0 and along -y is
    // 270, so the first order gives 270 - 0 = 270 and the reverse gives 0 - 270 + 360 = 90. A line
    // of zero length is measured as a point: from (0,4) to (2,2) is hypot(2,2). Two parallel lines
    // still infer an angle, although their distance of 3 can be measured. When the selection does
    // not fit, a fallback appears: 90 for three lines and 100 for an empty selection.
    const Case cases[] = {
        {"two points and a line", picked({a, b}, {alongX}, {}, {}), Kind::pointDistance, Kind::pointDistance, 3},
        {"a point and a line", picked({lonely}, {alongX}, {}, {}), Kind::pointLineDistance, Kind::pointLineDistance, 4},
        {"a point and two lines", picked({lonely}, {alongX, downY}, {}, {}), Kind::lineAngle, Kind::lineAngle, 270},
        {"+x then -y", picked({}, {alongX, downY}, {}, {}), Kind::lineAngle, Kind::lineAngle, 270},
        {"-y then +x", picked({}, {downY, alongX}, {}, {}), Kind::lineAngle, Kind::lineAngle, 90},
        {"one line", picked({}, {alongX}, {}, {}), Kind::lineLength, Kind::lineLength, 5},
        {"a degenerate line", picked({lonely}, {degenerate}, {}, {}), Kind::pointLineDistance, Kind::pointLineDistance,
         std::hypot(2.0, 2.0)},
        {"parallels", picked({}, {alongX, line({0, 3}, {1, 3})}), Kind::lineAngle, Kind::parallelDistance, 3},
        {"an arc", picked({}, {}, {}, {arc}), Kind::circleRadius, Kind::circleRadius, 7},
        {"a circle before an arc", picked({}, {}, {circle}, {arc}), std::nullopt, Kind::circleRadius, 2.5},
        {"three lines", picked({}, {alongX, downY, degenerate}, {}, {}), std::nullopt, Kind::lineAngle, 90},
        {"nothing", {}, std::nullopt, Kind::pointDistance, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Applier::inferredKind(c.selection), c.inferred);
        EXPECT_NEAR(Applier::defaultValue(c.kind, c.selection), c.value, 1e-12);
    }
    const SketchDimensionSelection twoLines = picked({}, {alongX, downY}, {}, {});
    // These two lines are perpendicular, yet a parallel distance is accepted: the check does not
    // require the lines to be parallel already, since applying it adds that constraint.
    EXPECT_TRUE(Applier::canApply(Kind::parallelDistance, twoLines));
    EXPECT_TRUE(Applier::canApply(Kind::lineAngle, twoLines));
    EXPECT_FALSE(Applier::canApply(Kind::lineLength, twoLines));
    // A circle and an arc together are two candidates for one radius, so the kind is refused, even
    // though a default value of 2.5 is still measured for them.
    EXPECT_FALSE(Applier::canApply(Kind::circleRadius, picked({}, {}, {circle}, {arc})));
}

TEST_F(DimensionApplierTest, EachKindWritesItsLineWithTheBindingsExpression) {
    auto a = point(0, 0), b = point(3, 0);
    auto l1 = line({0, 0}, {5, 0});
    auto l2 = line({0, 1}, {4, 5});
    auto circle = Circle2D::create(point(9, 9), 2.5);
    // Unlike in the measuring test, the circle goes into the store here, because it takes part in
    // an applied dimension.
    model->sketchStore().addCircleToStorage(circle);
    const struct {
        Kind kind;
        SketchDimensionSelection selection;
        // Evaluated after apply(), when the elements have the names used in the log.
        std::function<std::string()> line;
    } cases[] = {
        {Kind::pointDistance, picked({a, b}, {}, {}, {}),
         [&] { return "cad.distance(p0=" + nameOf(*a) + ", p1=" + nameOf(*b) + ", distance=12.5)"; }},
        {Kind::pointLineDistance, picked({a}, {l2}, {}, {}),
         [&] { return "cad.pointlinedistance(point=" + nameOf(*a) + ", line=" + nameOf(*l2) + ", distance=12.5)"; }},
        {Kind::lineLength, picked({}, {l1}, {}, {}),
         [&] { return "cad.length(line=" + nameOf(*l1) + ", length=12.5)"; }},
        {Kind::circleRadius, picked({}, {}, {circle}, {}),
         [&] { return "cad.radius(circle=" + nameOf(*circle) + ", radius=12.5)"; }},
        {Kind::lineAngle, picked({}, {l1, l2}, {}, {}),
         [&] { return "cad.angle(" + nameOf(*l1) + ", " + nameOf(*l2) + ", 12.5)"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.kind));
        const std::size_t before = design->constraints().size();
        // The cases share one design and one log, so each is judged by the growth in constraints
        // and by the last line written.
        Applier::apply(c.kind, c.selection, constant(12.5), *model);
        // Asks only for growth, not for exactly one more, so a kind may add several constraints.
        EXPECT_GT(design->constraints().size(), before);
        EXPECT_EQ(logger.commands().back(), c.line());
    }
    // Only the last case adds an angle, so the search cannot pick up one from another case.
    std::shared_ptr<AngleConstraint> angle;
    for (const auto& c : design->constraints()) {
        if (auto found = std::dynamic_pointer_cast<AngleConstraint>(c)) angle = found;
    }
    // Stops the test here if none was found, because the next line dereferences the pointer.
    ASSERT_TRUE(angle);
    EXPECT_EQ(angle->plane, model->plane());
}

TEST_F(DimensionApplierTest, AWrongSelectionIsRefusedAndWritesNothing) {
    auto l = line({0, 0}, {5, 0});
    // Each selection misses its kind by count or by type. The first has one point and a line, and
    // the line does not stand in for the second point.
    const struct {
        Kind kind;
        SketchDimensionSelection selection;
        const char* description;
    } cases[] = {
        {Kind::pointDistance, picked({point(1, 1)}, {l}, {}, {}), "Invalid reference: Select exactly two points."},
        {Kind::pointLineDistance, picked({}, {l}, {}, {}), "Invalid reference: Select exactly one point and one line."},
        {Kind::parallelDistance, picked({}, {l}, {}, {}), "Invalid reference: Select exactly two lines."},
        {Kind::lineLength, {}, "Invalid reference: Select exactly one line."},
        {Kind::circleRadius, picked({}, {l}, {}, {}), "Invalid reference: Select exactly one circle or arc."},
        {Kind::lineAngle, picked({}, {l}, {}, {}), "Invalid reference: Select exactly two lines."},
    };
    // Taken after the line and the selections are built, so the comparison below covers only the
    // refused calls.
    const std::size_t written = logger.commands().size();
    const std::size_t constraints = design->constraints().size();
    for (const auto& c : cases) {
        try {
            // constant(1) creates a new driving variable on each pass even though the call is
            // refused, which is why log lines and constraints are compared and variables are not.
            Applier::apply(c.kind, c.selection, constant(1), *model);
            ADD_FAILURE() << rawValue(c.kind) << " applied";
        } catch (const std::exception& error) {
            EXPECT_EQ(std::string(error.what()), c.description);
        }
    }
    EXPECT_EQ(logger.commands().size(), written);
    EXPECT_EQ(design->constraints().size(), constraints);
}

TEST_F(DimensionApplierTest, AParallelDistanceTwiceReusesItsConstraintsAndFollowsTheNewBinding) {
    auto l1 = line({0, 0}, {10, 0});
    // Rises by 0.5 over its length, so it is not parallel to the first line. The solve has to turn
    // it as well as move it.
    auto l2 = line({0, 4}, {10, 4.5});
    const SketchDimensionSelection selection = picked({}, {l1, l2}, {}, {});
    Applier::applyParallelDistance(selection, {drivingValue(4), "4"}, *model);
    // Counted after the first application, which wrote both the parallel line and the distance
    // line, so only the second application shows in the difference.
    const std::size_t written = logger.commands().size();
    // Kept so that the constraint can be compared with this very variable, not merely with the
    // value 6.
    const VarRef second = drivingValue(6);
    Applier::applyParallelDistance(selection, {second, "width"}, *model);

    EXPECT_EQ(count<ParallelConstraint>(), 1u);
    ASSERT_EQ(count<PointLineDistanceConstraint>(), 1u);
    // The distance constraint runs from the first point of the first line to the second line. Both
    // weak references can be locked because applying the dimension has created the 3D lines.
    auto distance =
        Applier::findExistingPointLineDistanceConstraint(*l1->line3D.lock()->p1, *l2->line3D.lock(), *model);
    ASSERT_TRUE(distance);
    EXPECT_EQ(distance->refDistance(), second);
    // Only the distance line again: the parallel line stands once.
    ASSERT_EQ(logger.commands().size(), written + 1);
    EXPECT_EQ(logger.commands().back(),
              "cad.pointlinedistance(point=" + nameOf(*l1->point1) + ", line=" + nameOf(*l2) + ", distance=width)");
    // Searches the whole log, so a second parallel line would be found wherever it was written.
    std::size_t parallelLines = 0;
    for (const auto& command : logger.commands()) parallelLines += command.starts_with("cad.parallel(");
    EXPECT_EQ(parallelLines, 1u);

    // The solve honours the rebound value.
    design->optimizeConstraints(200, 1e-10, nullptr, SolveScope::wholeDesign);
    // The solve moves the 3D points. Without this sync the measurement below would still see the
    // old 2D positions.
    model->sync().syncAllSketches3Dto2D();
    // The lines started about 4 apart, so reaching 6 shows that the solve used the second variable
    // and not the first.
    EXPECT_NEAR(Applier::defaultValue(Kind::parallelDistance, selection), 6, 1e-6);
}

TEST_F(DimensionApplierTest, WithoutLoggingTheConstraintIsMadeAndNoNameIsNeeded) {
    auto a = point(0, 0), b = point(3, 0);
    // Script execution mode switches command logging off. It is switched back before the checks.
    model->replay().setScriptExecutionMode(true);
    const std::size_t written = logger.commands().size();
    Applier::applyPointDistance(picked({a, b}, {}, {}, {}), constant(3), *model);
    model->replay().setScriptExecutionMode(false);
    EXPECT_EQ(count<PointPointDistance>(), 1u);
    EXPECT_EQ(logger.commands().size(), written);
    // Applying the dimension did not give the point a name as a side effect.
    EXPECT_FALSE(logger.existingVariableName(*a));
}

}  // namespace
