/*
 * Runs body and sketch plane commands through a CADCommandExecutor and checks the effect on the
 * design, the hiding requests and the log. The fixture puts extrusions and unions straight into
 * the design and registers each as a context variable, so a test starts from finished bodies and
 * executes only the command it is about. Design, model and executor share one document, and the
 * hiding record is read after the command to see which names are still asked to be hidden.
 */
#include <gtest/gtest.h>

#include "Commands/CADCommand.hpp"
#include "Commands/CADCommandExecutor.hpp"
#include "Design/Design.hpp"
#include "ExecutorTestSupport.hpp"
#include "LogCapture.hpp"
#include "RecordingSketchModel.hpp"
#include "RequestedHiding.hpp"

using namespace brenmoor;

namespace body_and_plane_sketch_road {

class BodyAndPlaneSketchRoadTest : public ::testing::Test {
protected:
    // Members are initialised in this order: the model, the executor and the hiding record are all
    // built from the design, and the context is a reference into the executor.
    std::shared_ptr<Design> design = Design::create();
    std::shared_ptr<RecordingSketchModel> model = RecordingSketchModel::create(design);
    CADCommandExecutor executor{design, model};
    CADCommandContext& context = executor.context();
    RequestedHiding hidden{*design};

    // The body gets a triangular profile and height 5 but no field; a test whose command needs one
    // has to set it.
    void extrusion(const std::string& name) {
        auto body = ExtrudedBody::create(
            Uuid(), name, SketchProfile{0, {{0, 0}, {1, 0}, {0, 1}}, std::nullopt, std::nullopt, std::nullopt},
            design->variables().makeVarRef(5), ExtrusionDirection::positive);
        design->bodies().addBody(body);
        context.setVariable(name, body);
    }
    // A union of the inputs, which hides them as building one does.
    void union_(const std::string& name, std::vector<std::string> inputs) {
        // Has to run before the names are moved into the body below, which may leave the vector
        // empty.
        for (const auto& input : inputs) design->bodyVisibilityRequests().hide(input);
        auto body = BooleanBody::create(Uuid(), name, CSGOperation::union_, std::move(inputs));
        design->bodies().addBody(body);
        context.setVariable(name, body);
    }
};

TEST_F(BodyAndPlaneSketchRoadTest, DeletingABooleansInputShowsItsOtherInputsAgain) {
    extrusion("b");
    extrusion("c");
    union_("u", {"b", "c"});
    LogCapture log;
    executor.execute(CADCommand::DeleteBody{"b"});
    // The dependent union goes first, then the body itself.
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"Deleted body 'u' (dependent of 'b')", "Deleted body 'b'"}));
    // Both inputs were hidden by the union. With it gone c is shown again, while the request for
    // the deleted b stays.
    EXPECT_EQ(hidden.names, std::set<std::string>{"b"});
}

TEST_F(BodyAndPlaneSketchRoadTest, DeletingABooleanShowsAllItsInputs) {
    extrusion("b");
    extrusion("c");
    union_("u", {"b", "c"});
    executor.execute(CADCommand::DeleteBody{"u"});
    EXPECT_TRUE(hidden.names.empty());
    EXPECT_NE(design->bodies().findBody("b"), nullptr);
}

TEST_F(BodyAndPlaneSketchRoadTest, ABooleanHidesItsOperandsAndShowsItsResultEvenUnderAnOperandsName) {
    for (const auto* name : {"b1", "b2"}) {
        // The boolean combines fields, so each operand gets its own here.
        extrusion(name);
        const auto body = design->bodies().findBody(name);
        body->setSdf(body->makeSDF(*design));
    }
    executor.execute(
        CADCommand::Boolean{"b1", CSGOperation::union_, {"b1", "b2"}, std::nullopt, true, BlendMode::sharp, 0});
    // The result is also called b1, so showing it after hiding both operands leaves just b2
    // hidden.
    EXPECT_EQ(hidden.names, std::set<std::string>{"b2"});
    EXPECT_EQ(design->bodies().booleanBodies().size(), 1u);
    // The operand b1 stays in the design beside the boolean of the same name.
    EXPECT_EQ(design->bodies().extrudedBodies().size(), 2u);
}

TEST_F(BodyAndPlaneSketchRoadTest, ASketchPlaneGetsItsOriginPointAndCanBeDrawnOn) {
    for (const auto& [name, x, y] : {std::tuple{"o", 0.0, 0.0}, {"x", 1.0, 0.0}, {"y", 0.0, 1.0}}) {
        executor.execute(CADCommand::Point3D{name, x, y, 5});
    }
    executor.execute(CADCommand::CreateSketchPlane{"Top", "o", "x", "y"});
    // The new plane is appended, so its index is the list size less one, however many planes the
    // design began with.
    const int index = static_cast<int>(design->referenceSystem().list().size()) - 1;
    EXPECT_EQ(design->referenceSystem().names().back(), "Top");
    const auto origin = context.variable<Point2D>("origin_Top");
    ASSERT_NE(origin, nullptr);
    // The variable keeps the capital of "Top", while the naming service's key is in lower case.
    EXPECT_EQ(model->naming().allOriginPointsByName().at("origin_top"), origin);
    EXPECT_EQ(origin->point3D.lock()->toVector(), Eigen::Vector3d(0, 0, 5));

    executor.execute(CADCommand::WithSketch{"Top"});
    EXPECT_EQ(executor.execution().currentSketchIndex(*model), index);
    EXPECT_EQ(context.currentPlane(), design->referenceSystem().list().back());

    // Plane names clash regardless of case, and the refusal comes before anything is added: the
    // list still holds index + 1 planes.
    EXPECT_EQ(commandFailure(executor, CADCommand::CreateSketchPlane{"top", "o", "y", "x"}),
              "Invalid reference: A sketch plane named 'top' already exists");
    EXPECT_EQ(design->referenceSystem().list().size(), static_cast<std::size_t>(index + 1));
}

}  // namespace body_and_plane_sketch_road
