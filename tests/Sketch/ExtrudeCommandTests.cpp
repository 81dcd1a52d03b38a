/*
 * Runs Extrude commands on a square drawn by script and checks the resulting bodies: their
 * distance variable, signed distance field, named corner points, region recipe and mesh quality.
 * The fixture's constructor draws the square by commands, and extrude() builds a command whose
 * region is given by the names of the four lines. Tests alter single fields of that command before
 * running it. Failing commands must leave the design without a body and the name unbound.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "BodyCommandFixture.hpp"
#include "Commands/CADCommand.hpp"
#include "Commands/CADCommandExecutor.hpp"
#include "Design/Bodies/ExtrudedBody.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Design/Fields/SDFEvaluable.hpp"
#include "LogCapture.hpp"

using namespace brenmoor;

namespace {

// A 4 × 4 square drawn by script lines into the XY sketch, ready to extrude.
class ExtrudeCommandTest : public BodyCommandTest {
protected:
    // The order is fixed: the sketch is selected before anything is drawn, and the points come
    // before the lines that name them.
    ExtrudeCommandTest() {
        executor.execute(C::WithSketch{"xy"});
        // The first entry settles the tuple type for the bare braces after it.
        for (const auto& [name, x, y] :
             {std::tuple{"a", 0.0, 0.0}, {"b", 4.0, 0.0}, {"c", 4.0, 4.0}, {"d", 0.0, 4.0}}) {
            executor.execute(C::Point2D{name, x, y});
        }
        for (const auto& [name, p1, p2] :
             {std::tuple{"ab", "a", "b"}, {"bc", "b", "c"}, {"cd", "c", "d"}, {"da", "d", "a"}}) {
            executor.execute(C::Line2D{name, p1, p2});
        }
    }

    // The defaults extrude the whole square upwards. Each inner brace of the loop is one stretch
    // of the boundary, given by the name of its line. The distance is either a number or the name
    // of a scalar variable.
    static C::Extrude extrude(std::string name, CommandValue distance,
                              ExtrusionDirection direction = ExtrusionDirection::positive,
                              Loop loop = {{"ab"}, {"bc"}, {"cd"}, {"da"}}) {
        return C::Extrude{.name = std::move(name),
                          .planeName = "XY",
                          .regionIntent = RegionIntent(std::move(loop), std::nullopt, {}),
                          .distance = std::move(distance),
                          .direction = direction};
    }
};

TEST_F(ExtrudeCommandTest, ASymmetricSquareBecomesABodyWithItsFieldTopologyAndRecipe) {
    // Created before the command runs, so that it records the message about the new body.
    LogCapture log;
    executor.execute(extrude("box", 10.0, ExtrusionDirection::symmetric));

    ASSERT_EQ(design->bodies().extrudedBodies().size(), 1u);
    const auto body = design->bodies().extrudedBodies().front();
    EXPECT_EQ(context.variable<ExtrudedBody>("box"), body);
    EXPECT_TRUE(log.contains("Extruded body 'box' created (distance=10.0, direction=symmetric)"));
    // The command says "XY" in capitals; it resolves to the reference plane at index 0, the sketch
    // the square was drawn in.
    EXPECT_EQ(body->sourcePlaneIndex, 0);
    EXPECT_EQ(body->boundary.size(), 4u);
    EXPECT_EQ(design->variables().variableValue(body->refDistance), 10.0);
    ASSERT_TRUE(body->regionRecipe);
    EXPECT_EQ(body->regionRecipe->planeIndex(), 0);
    EXPECT_EQ(body->regionRecipe->regionIntent().outerLoop().size(), 4u);
    EXPECT_FALSE(body->twistCenter);
    EXPECT_NE(body->parametricSignature, 0);

    // Symmetric: 5 each side of the plane.
    const auto field = body->sdf();
    ASSERT_TRUE(field);
    // The field is negative inside the body and gives the distance outside it. With the faces at z
    // = 5 and −5, a point at height 7 or −7 above the square's middle is 2 away.
    EXPECT_LT(field->evaluate({2, 2, 0}), 0.0f);
    EXPECT_NEAR(field->evaluate({2, 2, 7}), 2.0f, 1e-4);
    EXPECT_NEAR(field->evaluate({2, 2, -7}), 2.0f, 1e-4);

    // One topology point per corner at each end, bound by name.
    for (int i = 0; i < 4; ++i) {
        for (const char* end : {"_pos_v", "_neg_v"}) {
            const auto name = "box" + std::string(end) + std::to_string(i);
            const auto point = context.variable<Point3D>(name);
            ASSERT_TRUE(point) << name;
            // The absolute value lets one check serve both ends, at z = 5 and z = −5. The names
            // run from box_pos_v0 to box_neg_v3, eight points in all.
            EXPECT_NEAR(std::abs(point->toVector().z()), 5.0, 1e-9) << name;
        }
    }
}

TEST_F(ExtrudeCommandTest, AScalarDistanceIsFollowedByReference) {
    executor.execute(C::ScalarVariable{"w", 7.0, false, true});
    executor.execute(extrude("b", std::string("w")));
    const auto body = context.variable<ExtrudedBody>("b");
    ASSERT_TRUE(body);
    // The body holds the same variable as "w", not a copy of 7, so a later change of "w" also
    // reaches the body's distance.
    EXPECT_EQ(body->refDistance, context.scalarVariable("w")->ref);
}

TEST_F(ExtrudeCommandTest, OnlyAnExactQualityWordSetsTheMeshQuality) {
    struct Case {
        std::optional<std::string> quality;
        std::optional<MeshQuality> expected;
    };
    // Words are matched exactly, so "Ultra" with a capital counts as unknown. An unknown word is
    // no error: the body is made and its quality stays unset, as if none had been given.
    for (const auto& [quality, expected] :
         {Case{"ultra", MeshQuality::ultra}, Case{"preview", MeshQuality::preview}, Case{"Ultra", std::nullopt},
          Case{"fine", std::nullopt}, Case{std::nullopt, std::nullopt}}) {
        auto command = extrude("q", 2.0);
        command.quality = quality;
        command.exportBody = false;
        executor.execute(command);
        const auto body = context.variable<ExtrudedBody>("q");
        EXPECT_EQ(body->meshQuality(), expected) << quality.value_or("(none)");
        EXPECT_FALSE(body->shouldExport());
    }
    // Same names stay in the design; the name is bound to the last.
    EXPECT_EQ(design->bodies().extrudedBodies().size(), 5u);
    // Five rounds made five bodies under one name, and the context leads to the newest.
    EXPECT_EQ(context.variable<ExtrudedBody>("q"), design->bodies().extrudedBodies().back());
}

TEST_F(ExtrudeCommandTest, FailuresAddNoBody) {
    struct Case {
        C::Extrude command;
        std::string message;
    };
    // The helper sets the plane to "XY", so the unknown name is written in afterwards.
    auto unknownPlane = extrude("x", 1.0);
    unknownPlane.planeName = "nowhere";
    for (const auto& [command, message] : {
             Case{extrude("x", 1.0, ExtrusionDirection::positive, {}),
                  "Invalid reference: Extrude requires region(loop=[...]) parameter"},
             Case{unknownPlane,
                  "Invalid reference: Unknown plane: nowhere (planes are xy, yz and zx; there are no sketch planes)"},
         }) {
        EXPECT_EQ(failure(command), message);
    }
    // A loop that closes no region names its loop and sketch.
    EXPECT_NE(failure(extrude("x", 1.0, ExtrusionDirection::positive, {{"ab"}, {"bc"}})), "");
    // Covers all three failures. The last one named only "ab" and "bc", two sides of the square
    // that enclose nothing.
    EXPECT_TRUE(design->bodies().extrudedBodies().empty());
    EXPECT_FALSE(context.variable<ExtrudedBody>("x"));
}

TEST(ExtrudeCommandWithoutSketchModel, NeedsOne) {
    // Stands outside the fixture because the executor must be built from the design alone, with no
    // sketch model to search for areas.
    const auto design = Design::create();
    CADCommandExecutor executor(design);
    const CADCommand::Extrude command{
        .name = "b", .planeName = "xy", .regionIntent = RegionIntent({{"l"}}, std::nullopt, {}), .distance = 1.0};
    try {
        executor.execute(command);
        // Reached only if the command did not throw. FAIL() records the failure and returns, so
        // the catch below does not take it for the expected error.
        FAIL() << "no error";
    } catch (const BrenmoorError& error) {
        EXPECT_EQ(error.description(), "Invalid reference: No sketch model available for Extrude area detection");
    }
    EXPECT_TRUE(design->bodies().extrudedBodies().empty());
}

}  // namespace
