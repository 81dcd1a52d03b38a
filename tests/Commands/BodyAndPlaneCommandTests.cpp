/*
 * Drives the commands for deleting, exporting, colouring and meshing bodies and for making sketch
 * planes from three points. A command's effect is read from up to three places that have to agree:
 * the design's own lists, the script context that maps names to objects, and the captured log. The
 * fixture puts bodies into the design and the context directly, while the points mostly come from
 * real commands. Refused commands are compared by their full error text, and then the state is
 * checked to be as before.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Commands/CADCommandExecutor.hpp"
#include "Design/Design.hpp"
#include "ExecutorTestSupport.hpp"
#include "LogCapture.hpp"

using namespace brenmoor;

namespace body_and_plane_commands {

// The members are built in declaration order: the executor needs the design, and context is a
// reference into the executor, so neither may move above what it uses.
class BodyAndPlaneCommandTest : public ::testing::Test {
protected:
    std::shared_ptr<Design> design = Design::create();
    CADCommandExecutor executor{design};
    CADCommandContext& context = executor.context();
    LogCapture log;

    std::string failure(const CADCommand& command) { return commandFailure(executor, command); }

    // Small bodies without geometry: deletion only reads names and links.
    std::shared_ptr<ExtrudedBody> extrusion(const std::string& name) {
        auto body = ExtrudedBody::create(
            Uuid(), name, SketchProfile{0, {{0, 0}, {1, 0}, {0, 1}}, std::nullopt, std::nullopt, std::nullopt},
            design->variables().makeVarRef(5), ExtrusionDirection::positive);
        // Both registrations are needed: deletion finds the body in the design's list, and the
        // context binding is what has to go along with it.
        design->bodies().addBody(body);
        context.setVariable(name, body);
        return body;
    }
    std::shared_ptr<BooleanBody> boolean(const std::string& name, std::vector<std::string> inputs) {
        // The inputs are linked by name, not by pointer, and these names are what makes this body
        // a dependent when one of them is deleted.
        auto body = BooleanBody::create(Uuid(), name, CSGOperation::union_, std::move(inputs));
        design->bodies().addBody(body);
        context.setVariable(name, body);
        return body;
    }
    void point3D(const std::string& name, double x, double y, double z) {
        executor.execute(CADCommand::Point3D{name, x, y, z});
    }
};

// ---- Deletion ---------------------------------------------------------------

TEST_F(BodyAndPlaneCommandTest, DeletingABodyTakesTheBodiesBuiltOnItFirst) {
    extrusion("b");
    extrusion("c");
    boolean("u", {"b", "c"});
    executor.execute(CADCommand::DeleteBody{"b"});

    EXPECT_EQ(log.messages(), (std::vector<std::string>{"Deleted body 'u' (dependent of 'b')", "Deleted body 'b'"}));
    EXPECT_EQ(design->bodies().findBody("u"), nullptr);
    EXPECT_EQ(design->bodies().findBody("b"), nullptr);
    EXPECT_NE(design->bodies().findBody("c"), nullptr);
    EXPECT_EQ(context.variable<Body>("u"), nullptr);
    EXPECT_EQ(context.variable<Body>("b"), nullptr);
    EXPECT_NE(context.variable<Body>("c"), nullptr);

    // The name is free for a later command.
    const auto again = extrusion("b");
    EXPECT_EQ(context.variable<Body>("b"), again);
}

TEST_F(BodyAndPlaneCommandTest, DeletionUnbindsANameOnlyWhileItNamesADeletedBody) {
    extrusion("b");
    const auto kept = extrusion("k");
    boolean("u", {"b"});
    context.setVariable("b", kept);  // rebound to a body that stays
    // The design still holds the old b under that name, and that is the body to go. In the context
    // the name leads to k by now, so unbinding by name alone would cut off a body that stays.
    executor.execute(CADCommand::DeleteBody{"b"});
    EXPECT_EQ(context.variable<Body>("b"), kept);

    point3D("u", 0, 0, 0);  // a body's name reused for a point
    extrusion("v");
    context.setVariable("v", context.variable<Point3D>("u"));
    // By now v is a point in the context, so the body can be found only by its own name in the
    // design. The point keeps the name, as it is not what was deleted.
    executor.execute(CADCommand::DeleteBody{"v"});
    EXPECT_NE(context.variable<Point3D>("v"), nullptr);
}

TEST_F(BodyAndPlaneCommandTest, DeletingAnUnknownBodyChangesNothing) {
    extrusion("b");
    EXPECT_EQ(failure(CADCommand::DeleteBody{"x"}), "Invalid reference: Body 'x' not found for delete_body");
    EXPECT_NE(design->bodies().findBody("b"), nullptr);
    EXPECT_TRUE(log.messages().empty());
}

// ---- Export, colour and cell size ---------------------------------------------

TEST_F(BodyAndPlaneCommandTest, ExportFlagsAreSetOnBodiesFoundByTheirScriptName) {
    const auto body = extrusion("b");
    executor.execute(CADCommand::SetExport{"b", false});
    EXPECT_FALSE(body->shouldExport());
    EXPECT_TRUE(log.contains("Body 'b' export set to false"));
    EXPECT_EQ(failure(CADCommand::SetExport{"x", true}), "Invalid reference: Body 'x' not found for set_export");
}

TEST_F(BodyAndPlaneCommandTest, ColoursAndTheirFinishes) {
    const auto body = extrusion("b");
    struct Case {
        const char* color;
        std::optional<std::string> finish;
        const char* logged;
    };
    // The finish decides the alpha only where the colour has none: glass adds 73 to #336699, which
    // is 115 of 255 or about 0.45, but leaves the given 80 alone. Without a finish the body is
    // glossy, and a named colour is logged as its hex value.
    for (const auto& c : {Case{"#336699", "glass", "Body 'b' color set to #33669973 (glass)"},
                          Case{"#336699", std::nullopt, "Body 'b' color set to #336699 (glossy)"},
                          Case{"#33669980", "glass", "Body 'b' color set to #33669980 (glass)"},
                          Case{"red", "matte", "Body 'b' color set to #E63333 (matte)"}}) {
        executor.execute(CADCommand::SetColor{"b", c.color, c.finish});
        EXPECT_EQ(log.messages().back(), c.logged);
    }
    // Taken after the last case, so it is the red matte look that a refused colour has to leave in
    // place.
    const auto kept = body->appearance();
    EXPECT_EQ(failure(CADCommand::SetColor{"b", "1,0,0", std::nullopt}),
              "Parse error: Invalid color '1,0,0' for set_color (use #RRGGBB, #RRGGBBAA, or a color name)");
    EXPECT_EQ(body->appearance(), kept);
    EXPECT_EQ(
        failure(CADCommand::SetColor{"x", "red", std::nullopt}), "Invalid reference: Body 'x' not found for set_color");
}

TEST_F(BodyAndPlaneCommandTest, ACellSizeDropsTheMeshAndOnlyAPositiveFiniteOneIsTaken) {
    const auto body = extrusion("b");
    const auto mesh = std::make_shared<const ExtrudedMesh>();
    body->setMesh(mesh);
    body->setMeshValidation(MeshValidationReport{1, 0, 0});
    // NaN <= 0 is false, so a plain test for size <= 0 would let NaN pass, and infinity is
    // positive; both need a check of their own.
    for (const double size : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(
            failure(CADCommand::SetCellSize{"b", size}), "Invalid value: set_cell_size() requires a positive cell size")
            << size;
    }
    EXPECT_EQ(body->mesh(), mesh);
    EXPECT_EQ(body->meshCellSize(), std::nullopt);
    // The size 0 is wrong too, yet the missing body is reported: the name is resolved before the
    // size is checked.
    EXPECT_EQ(failure(CADCommand::SetCellSize{"x", 0}), "Invalid reference: Body 'x' not found for set_cell_size");

    // A mesh and its validation belong to the cell size they were made with, so both go when it
    // changes. 0.25 has an exact binary form, which allows the plain comparison.
    executor.execute(CADCommand::SetCellSize{"b", 0.25});
    EXPECT_EQ(body->meshCellSize(), 0.25);
    EXPECT_EQ(body->mesh(), nullptr);
    EXPECT_EQ(body->meshValidation(), std::nullopt);
    EXPECT_EQ(log.messages().back(), "Body 'b' mesh cell size set to 0.25");
    executor.execute(CADCommand::SetCellSize{"b", 2});
    EXPECT_EQ(log.messages().back(), "Body 'b' mesh cell size set to 2.0");
}

// ---- Sketch planes -----------------------------------------------------------

TEST_F(BodyAndPlaneCommandTest, ASketchPlaneFollowsTheOrderOfItsPoints) {
    point3D("o", 0, 0, 0);
    point3D("x", 1, 0, 0);
    point3D("y", 0, 1, 0);
    const auto fixedBefore = design->withStateLock([&] { return design->variables().fixedRefs().size(); });
    // The normal is (second - first) x (third - first): (1,0,0) x (0,1,0) gives (0,0,1), and
    // swapping the last two points turns it into (0,0,-1).
    executor.execute(CADCommand::CreateSketchPlane{"top", "o", "x", "y"});
    executor.execute(CADCommand::CreateSketchPlane{"under", "o", "y", "x"});

    const auto top = context.variable<Plane3D>("top");
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->origin->toVector(), Eigen::Vector3d(0, 0, 0));
    EXPECT_EQ(top->normal->toVector(), Eigen::Vector3d(0, 0, 1));
    EXPECT_EQ(context.variable<Plane3D>("under")->normal->toVector(), Eigen::Vector3d(0, 0, -1));
    // Six new variables per plane, all fixed.
    EXPECT_EQ(design->withStateLock([&] { return design->variables().fixedRefs().size(); }), fixedBefore + 12);
    for (const auto ref : top->allRefs()) EXPECT_TRUE(design->variables().isVariableFixed(ref));
    // The plane keeps the point objects themselves, in the given order with the origin at index 0,
    // which lets it follow them later.
    ASSERT_TRUE(top->definingPoints.has_value());
    EXPECT_EQ((*top->definingPoints)[1], context.variable<Point3D>("x"));
    EXPECT_EQ(CommandExecutionContext::resolvePlane("TOP", *design).second, top);
    EXPECT_TRUE(log.contains("Custom sketch plane 'top' created from 3 points"));
}

TEST_F(BodyAndPlaneCommandTest, ASketchPlaneMovesWithItsDefiningPoints) {
    point3D("o", 0, 0, 0);
    point3D("x", 1, 0, 0);
    point3D("y", 0, 1, 0);
    executor.execute(CADCommand::CreateSketchPlane{"top", "o", "x", "y"});
    const auto o = context.variable<Point3D>("o");
    // The values go straight into the variables, without a command, so the refresh below has to
    // bring the plane's own origin up to date. All three points rise by the same 2, and the origin
    // goes from z = 0 to z = 2.
    design->variables().setVariableValue(o->refZ, 2);
    design->variables().setVariableValue(context.variable<Point3D>("x")->refZ, 2);
    design->variables().setVariableValue(context.variable<Point3D>("y")->refZ, 2);
    design->refreshDerivedGeometry();
    EXPECT_EQ(context.variable<Plane3D>("top")->origin->toVector(), Eigen::Vector3d(0, 0, 2));
}

TEST_F(BodyAndPlaneCommandTest, ASketchPointServesThroughItsTwin) {
    executor.execute(CADCommand::WithSketch{"zx"});
    // A sketch point has a 3D twin bound under its name plus _3d. The plane command is given p but
    // stores p_3d, because a plane is defined by points in space.
    executor.execute(CADCommand::Point2D{"p", 0, 0});
    point3D("x", 1, 0, 0);
    point3D("y", 0, 1, 0);
    executor.execute(CADCommand::CreateSketchPlane{"side", "p", "x", "y"});
    EXPECT_EQ((*context.variable<Plane3D>("side")->definingPoints)[0], context.variable<Point3D>("p_3d"));
}

TEST_F(BodyAndPlaneCommandTest, RefusedSketchPlanesMakeNothing) {
    point3D("o", 0, 0, 0);
    point3D("x", 1, 0, 0);
    point3D("x2", 2, 0, 0);
    point3D("y", 0, 1, 0);
    executor.execute(CADCommand::CreateSketchPlane{"top", "o", "x", "y"});
    // Counted once top exists, because the last case needs it for the name clash.
    const auto elements = design->elements().size();
    const auto planes = design->referenceSystem().list().size();

    // A sketch point that never got its twin.
    context.setVariable("loose", Point2D::create(1, 1));
    struct Case {
        CADCommand::CreateSketchPlane command;
        const char* error;
    };
    // x and x2 lie on one ray from o, so (1,0,0) x (2,0,0) is zero and there is no normal; a point
    // used twice gives the same zero. TOP clashes with top although its points come in another
    // order, since plane names ignore case.
    for (const auto& c : {
             Case{{"line", "o", "x", "x2"}, "Invalid reference: The 3 points are collinear — cannot define a plane"},
             Case{{"same", "o", "o", "y"}, "Invalid reference: The 3 points are collinear — cannot define a plane"},
             Case{{"loose", "o", "loose", "y"}, "Invalid reference: Cannot resolve 3D point for 'loose'"},
             Case{{"gone", "o", "x", "missing"}, "Invalid reference: Cannot resolve 3D point for 'missing'"},
             Case{{"TOP", "o", "y", "x"}, "Invalid reference: A sketch plane named 'TOP' already exists"},
         }) {
        EXPECT_EQ(failure(c.command), c.error) << c.command.name;
        EXPECT_EQ(context.variable<Plane3D>(c.command.name), nullptr) << c.command.name;
    }
    EXPECT_EQ(design->elements().size(), elements);
    EXPECT_EQ(design->referenceSystem().list().size(), planes);
}

}  // namespace body_and_plane_commands
