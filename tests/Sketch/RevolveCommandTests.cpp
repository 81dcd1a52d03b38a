/*
 * Runs Revolve commands through an executor and checks what they leave behind: the body in the
 * design, its name in the script context, its distance field, its corner points and the log line.
 * The fixture draws one square profile and one axis line, and revolve() turns them into a command
 * that a test may alter before executing it. Field values are read by sign, negative inside the
 * material and positive outside. Failing commands are checked by their exact message and by the
 * absence of a body.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "BodyCommandFixture.hpp"
#include "Design/Bodies/RevolvedBody.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Design/Fields/SDFEvaluable.hpp"
#include "LogCapture.hpp"

using namespace brenmoor;

namespace {

// A 2 × 2 square beside the y axis of the XY sketch, and that axis drawn as
// a construction line "ax".
class RevolveCommandTest : public BodyCommandTest {
protected:
    RevolveCommandTest() {
        // The square covers x from 2 to 4 and y from 0 to 2, so its centre is (3, 1) and it stays
        // 2 clear of the axis "ax" at x = 0. The field checks below rest on these numbers.
        profile = sketch.square("xy", "s", 2, 0, 2);
        sketch.constructionLine("xy", "ax", {0, 0}, {0, 10});
    }
    // The plane is spelled "XY" here but "xy" where the profile is drawn, so these tests also need
    // both spellings to reach the same plane.
    C::Revolve revolve(std::string name, CommandValue angle, std::string axis = "ax") const {
        return C::Revolve{.name = std::move(name),
                          .planeName = "XY",
                          .regionIntent = ScriptSketch::region(profile),
                          .axisLine = std::move(axis),
                          .angle = std::move(angle)};
    }

    Loop profile;
};

TEST_F(RevolveCommandTest, AQuarterTurnMakesABodyWithItsFieldTopologyAndRecipe) {
    LogCapture log;
    auto command = revolve("r", 90.0);
    command.quality = "high";
    command.edgeRadius = 0.25;
    executor.execute(command);

    // Stops the test on a wrong count, since front() on an empty list would be undefined.
    ASSERT_EQ(design->bodies().revolvedBodies().size(), 1u);
    const auto body = design->bodies().revolvedBodies().front();
    EXPECT_EQ(context.variable<RevolvedBody>("r"), body);
    EXPECT_TRUE(log.contains("Revolved body 'r' created (angle=90.0°)"));
    EXPECT_EQ(body->boundary.size(), 4u);
    EXPECT_EQ(body->axisPoint1, Eigen::Vector2d(0, 0));
    EXPECT_EQ(body->axisPoint2, Eigen::Vector2d(0, 10));
    EXPECT_EQ(body->axisLineName, "ax");
    // The body holds its angle as a variable reference, so the number has to be read through the
    // design's variables.
    EXPECT_EQ(design->variables().variableValue(body->refAngle), 90.0);
    EXPECT_EQ(body->meshQuality(), MeshQuality::high);
    EXPECT_EQ(body->edgeRadius, 0.25);
    ASSERT_TRUE(body->regionRecipe);
    EXPECT_EQ(body->regionRecipe->planeIndex(), 0);
    EXPECT_NE(body->parametricSignature, 0);

    // The profile turned by half the angle, one way or the other, is
    // material; its mirror across the axis lies outside a quarter turn.
    const auto field = body->sdf();
    ASSERT_TRUE(field);
    // Half of a quarter turn is 45°. The centre at radius 3 then sits at x = 3·cos 45° ≈ 2.121 =
    // √4.5, with z the same size and its sign set by the turning direction. Taking the smaller of
    // both values accepts either direction.
    const float c = std::sqrt(4.5f);
    EXPECT_LT(std::min(field->evaluate({c, 1, c}), field->evaluate({c, 1, -c})), 0.0f);
    EXPECT_GT(field->evaluate({-3, 1, 0}), 0.0f);

    // One point per corner of the square, r_v0 to r_v3.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(context.variable<Point3D>("r_v" + std::to_string(i))) << i;
}

TEST_F(RevolveCommandTest, WholeTurnsMakeNoTopologyPoints) {
    for (const double angle : {360.0, 720.0}) {
        const std::string name = "r" + std::to_string(static_cast<int>(angle));
        // 720° has to behave as 360° does: the body exists but has no corner points, and (-3, 1,
        // 0), half a turn from the profile's centre, is now material.
        executor.execute(revolve(name, angle));
        ASSERT_TRUE(context.variable<RevolvedBody>(name)) << angle;
        EXPECT_FALSE(context.variable<Point3D>(name + "_v0")) << angle;
        EXPECT_LT(context.variable<RevolvedBody>(name)->sdf()->evaluate({-3, 1, 0}), 0.0f) << angle;
    }
}

TEST_F(RevolveCommandTest, AnAngleExpressionIsFollowedThroughItsBinding) {
    executor.execute(C::ScalarVariable{"w", 45.0, false, true});
    LogCapture log;
    executor.execute(revolve("r", std::string("2*w")));
    const auto body = context.variable<RevolvedBody>("r");
    ASSERT_TRUE(body);
    // The expression gets a variable of its own holding 2 · 45 = 90, instead of sharing the one
    // behind w.
    EXPECT_NE(body->refAngle, context.scalarVariable("w")->ref);
    EXPECT_EQ(design->variables().variableValue(body->refAngle), 90.0);
    EXPECT_TRUE(log.contains("Revolved body 'r' created (angle=90.0°)"));
}

TEST_F(RevolveCommandTest, FailuresAddNoBody) {
    // Both ends coincide, which gives the zero length case. The next line, at x = 3, splits the
    // square that runs from 2 to 4.
    sketch.constructionLine("xy", "flat", {5, 5}, {5, 5});
    sketch.constructionLine("xy", "through", {3, -1}, {3, 5});
    // "pt" and "l3" do exist, but as a 2D point and a 3D line. They must be refused with the same
    // message as a name bound to nothing.
    executor.execute(C::Point2D{"pt", 1, 1});
    executor.execute(C::Point3D{"l3a", 0, 0, 0});
    executor.execute(C::Point3D{"l3b", 0, 1, 0});
    executor.execute(C::Line3D{"l3", "l3a", "l3b"});
    auto emptyLoop = revolve("x", 90.0);
    emptyLoop.regionIntent = ScriptSketch::region({});
    struct Case {
        C::Revolve command;
        std::string message;
    };
    // The cases share the name "x", so the checks after the loop catch a body or point left behind
    // by any of them.
    for (const auto& [command, message] : {
             Case{revolve("x", 90.0, "pt"), "Invalid reference: Axis line 'pt' not found"},
             Case{revolve("x", 90.0, "l3"), "Invalid reference: Axis line 'l3' not found"},
             Case{revolve("x", 90.0, "nothing"), "Invalid reference: Axis line 'nothing' not found"},
             Case{revolve("x", 90.0, "flat"), "Invalid reference: Axis line 'flat' has zero length"},
             Case{revolve("x", 360.0, "through"),
                  "Execution failed: Cannot revolve about 'through': the profile crosses the revolve axis"},
             Case{emptyLoop, "Invalid reference: Revolve requires region(loop=[...]) parameter"},
         }) {
        EXPECT_EQ(failure(command), message);
    }
    EXPECT_TRUE(design->bodies().revolvedBodies().empty());
    EXPECT_FALSE(context.variable<RevolvedBody>("x"));
    EXPECT_FALSE(context.variable<Point3D>("x_v0"));
}

// An axis along the profile's edge or through its corner touches it: the
// revolution is a solid, its axis inside.
TEST_F(RevolveCommandTest, AnAxisTouchingTheProfileMakesASolid) {
    sketch.constructionLine("xy", "edge", {2, -5}, {2, 5});
    sketch.constructionLine("xy", "corner", {2, 2}, {3, 3});
    executor.execute(revolve("cylinder", 360.0, "edge"));
    executor.execute(revolve("cone", 360.0, "corner"));
    const auto cylinder = context.variable<RevolvedBody>("cylinder");
    const auto cone = context.variable<RevolvedBody>("cone");
    ASSERT_TRUE(cylinder && cone);
    // Radius 2 about x = 2 from y = 0 to 2, material right up to its axis.
    EXPECT_NEAR(cylinder->sdf()->evaluate({2, 1, 1}), -1, 1e-4);
    // The distance from the axis is 2 - 0.5 = 1.5, which leaves 0.5 to the wall at radius 2.
    EXPECT_NEAR(cylinder->sdf()->evaluate({0.5, 1, 0}), -0.5, 1e-4);
    EXPECT_NEAR(cylinder->sdf()->evaluate({2, 1, -2.5}), 0.5, 1e-4);
    // Turned about the line x = y, which touches it at its corner (2, 2):
    // the square's centre and its mirror image across the axis are material.
    EXPECT_LT(cone->sdf()->evaluate({3, 1, 0}), 0);
    EXPECT_LT(cone->sdf()->evaluate({1, 3, 0}), 0);
}

TEST(RevolveCommandWithoutSketchModel, NeedsOne) {
    const auto design = Design::create();
    CADCommandExecutor executor(design);
    // Neither the line "l" nor the axis "ax" exists, yet the expected message names the absent
    // sketch model, so that has to be reported ahead of them.
    const CADCommand::Revolve command{.name = "r",
                                      .planeName = "xy",
                                      .regionIntent = RegionIntent({{"l"}}, std::nullopt, {}),
                                      .axisLine = "ax",
                                      .angle = 90.0};
    EXPECT_EQ(
        commandFailure(executor, command), "Invalid reference: No sketch model available for Revolve area detection");
}

}  // namespace
