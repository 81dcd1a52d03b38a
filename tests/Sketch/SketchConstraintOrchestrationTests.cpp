/*
 * Runs the constraint service against a real design and sketch model and checks the effects of a
 * request: the constraint that appears in the design and the script line that appears in the
 * command log. The fixture stores two lines and hands the service two callbacks, one that creates
 * 3D counterparts and one that supplies symbol names. Tests replace either callback with a stub to
 * force a failure or to prove that it is not called. Expected script lines are built from names
 * the logger already holds, so they have to be read after the operation has run.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADRuntimeError.hpp"
#include "Design/Constraints/Constraint.hpp"
#include "Design/Constraints/HorizontalConstraint.hpp"
#include "Design/Design.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Services/SketchConstraintOrchestrationService.hpp"
#include "Sketch/SketchCounterparts3D.hpp"
#include "Sketch/SketchModel.hpp"

using namespace brenmoor;

namespace {

class ConstraintOrchestrationTest : public ::testing::Test {
protected:
    // Members initialise in declaration order. The model needs the design, the two references need
    // the model, and line() writes into the model's store, so moving a member up would use another
    // before it exists.
    std::shared_ptr<Design> design = Design::create();
    std::shared_ptr<SketchModel> model =
        SketchModel::create(design, nullptr, BodyMeshGenerationCoordinator::create("orchestration test", 1));
    SketchConstraintOrchestrationService& service = model->constraintOrchestrationService();
    CADCommandLogger& logger = *model->commandLogger();
    // Directions (10,1) and (3,4) have the dot product 34 and neither lies along an axis, so no
    // constraint tested here already holds for this pair.
    std::shared_ptr<Line2D> first = line({0, 0}, {10, 1});
    std::shared_ptr<Line2D> second = line({0, 5}, {3, 9});

    // Makes fresh endpoints on each call, so two lines never share a point, and stores both points
    // before the line that refers to them.
    std::shared_ptr<Line2D> line(Point2 from, Point2 to) {
        auto p1 = Point2D::create(from.x(), from.y());
        auto p2 = Point2D::create(to.x(), to.y());
        model->sketchStore().addPointToStorage(p1);
        model->sketchStore().addPointToStorage(p2);
        auto l = Line2D::create(p1, p2);
        model->sketchStore().addLineToStorage(l);
        return l;
    }
    // The model's own callbacks, as its editing operations pass them.
    SketchConstraintOrchestrationService::Ensure3DExists ensure() {
        // Captures the fixture by pointer, so the callback is valid only while the test object
        // lives.
        return [this](const std::shared_ptr<Element2D>& e) { model->counterparts3D().ensure3DExists(e); };
    }
    SketchConstraintOrchestrationService::LineNameProvider names() {
        return [this](Line2D& l) { return model->naming().requireSymbolName(l); };
    }
    std::size_t constraintsOfType(const std::string& typeName) const {
        std::size_t n = 0;
        for (const auto& c : design->constraints()) n += c->typeName() == typeName;
        return n;
    }
    std::string nameOf(Element2D& element) { return logger.existingVariableName(element).value_or("<none>"); }
    template <typename Call>
    void expectFailure(Call call, const std::string& description) {
        // Compares the whole message, prefix included. An exception of another type passes through
        // this handler and fails the test in the framework.
        try {
            call();
            ADD_FAILURE() << "no error; expected: " << description;
        } catch (const CADRuntimeError& error) {
            EXPECT_EQ(std::string(error.what()), description);
        }
    }
};

TEST_F(ConstraintOrchestrationTest, EachLineOperationCreatesItsConstraintAndWritesItsLine) {
    struct Case {
        std::string typeName;
        std::function<void()> add;
        // A function rather than a string, so that the names are looked up after add() has run.
        std::function<std::string()> line;
    };
    // The perpendicular case passes the lines in reverse, so a service that mixed up line1 and
    // line2 would show in the log. All cases add to one design, and each type is added once, which
    // keeps each count at 1.
    const Case cases[] = {
        {"ParallelConstraint", [&] { service.addParallelConstraint(first, second, ensure(), names(), true); },
         [&] { return "cad.parallel(line1=" + nameOf(*first) + ", line2=" + nameOf(*second) + ")"; }},
        {"PerpendicularConstraint", [&] { service.addPerpendicularConstraint(second, first, ensure(), names(), true); },
         [&] { return "cad.perpendicular(line1=" + nameOf(*second) + ", line2=" + nameOf(*first) + ")"; }},
        {"HorizontalConstraint",
         [&] { service.addHorizontalConstraint(first, model->plane(), ensure(), names(), true); },
         [&] { return "cad.horizontal(line=" + nameOf(*first) + ")"; }},
        {"VerticalConstraint", [&] { service.addVerticalConstraint(second, model->plane(), ensure(), names(), true); },
         [&] { return "cad.vertical(line=" + nameOf(*second) + ")"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typeName);
        c.add();
        EXPECT_EQ(constraintsOfType(c.typeName), 1u);
        EXPECT_EQ(logger.commands().back(), c.line());
    }
    // Checks that the constraint holds the model's own plane. The count of 1 above guarantees that
    // this loop meets a horizontal constraint.
    for (const auto& constraint : design->constraints()) {
        if (auto horizontal = std::dynamic_pointer_cast<HorizontalConstraint>(constraint)) {
            EXPECT_EQ(horizontal->plane, model->plane());
        }
    }
}

TEST_F(ConstraintOrchestrationTest, WithoutLoggingNoNameIsAskedForAndNothingIsWritten) {
    const std::size_t written = logger.commands().size();
    bool built = false;
    // Throws if it is called, so the parallel request below succeeds only when a name is not
    // requested with logging off.
    const auto unnamed = [](Line2D&) -> std::string { throw CADRuntimeError::commandLogging("no name"); };
    service.addParallelConstraint(first, second, ensure(), unnamed, false);
    // Makes sure the 3D line exists before its weak reference is locked below.
    model->counterparts3D().ensure3DExists(first);
    // The generic entry takes a metadata key and a map of named arguments. The last callback
    // builds the script text, and the flag shows whether it ran.
    service.addConstraint("horizontal",
                          {{"line", std::static_pointer_cast<Element3D>(first->line3D.lock())},
                           {"plane", std::static_pointer_cast<Element3D>(model->plane())}},
                          false, [&] {
                              built = true;
                              return std::string("cad.horizontal(line=x)");
                          });
    EXPECT_EQ(constraintsOfType("ParallelConstraint"), 1u);
    EXPECT_EQ(constraintsOfType("HorizontalConstraint"), 1u);
    EXPECT_EQ(logger.commands().size(), written);
    EXPECT_FALSE(built);
}

TEST_F(ConstraintOrchestrationTest, FailuresCreateNothing) {
    const auto noTwin = [](const std::shared_ptr<Element2D>&) {};
    const auto unnamed = [](Line2D&) -> std::string { throw CADRuntimeError::commandLogging("no name"); };
    expectFailure([&] { service.addParallelConstraint(first, second, noTwin, names(), true); },
                  "Validation error: Parallel constraint requires two lines with 3D references.");
    expectFailure([&] { service.addPerpendicularConstraint(first, second, noTwin, names(), true); },
                  "Validation error: Perpendicular constraint requires two lines with 3D references.");
    expectFailure([&] { service.addVerticalConstraint(first, model->plane(), noTwin, names(), true); },
                  "Validation error: Selected line is missing a 3D reference.");
    // Gets past the 3D check and fails on the name. The zero count at the end shows that this
    // failure leaves no parallel constraint behind.
    expectFailure([&] { service.addParallelConstraint(first, second, ensure(), unnamed, true); },
                  "Command logging error: no name");
    // The key has to match a metadata entry; "Parallel" does not, while the test above uses
    // "horizontal" successfully.
    expectFailure([&] { service.addConstraint("Parallel", {}, true, nullptr); },
                  "Validation error: Constraint metadata not found for 'Parallel'.");
    for (const char* typeName : {"ParallelConstraint", "PerpendicularConstraint", "VerticalConstraint"}) {
        EXPECT_EQ(constraintsOfType(typeName), 0u) << typeName;
    }
}

}  // namespace
