/*
 * Runs loft commands through the executor and checks the body, the variables, the log lines and
 * the failure messages that come out. The fixture sketches a wide square on XY and a narrower one
 * on a second plane above it, and tests that need a plain profile reuse those two loops. A
 * successful loft is read back through the design's body list or the context variable named after
 * the loft. Failures are compared by their full message text, so rewording an error in the command
 * breaks these tests. The last test skips the fixture, because it needs an executor that was given
 * no sketch model.
 */
#include <gtest/gtest.h>

#include "BodyCommandFixture.hpp"
#include "Design/Bodies/LoftedBody.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Design/Fields/SDFEvaluable.hpp"
#include "LogCapture.hpp"

using namespace brenmoor;

namespace {

// A sketch plane "top" 10 above XY, with a 2 × 2 square on it over the
// middle of XY's 4 × 4 square.
class LoftCommandTest : public BodyCommandTest {
protected:
    // The plane has to exist before the square drawn on it. Centring the 2 × 2 lid at (2, 2), the
    // middle of the base, makes all four walls lean inwards alike.
    LoftCommandTest() {
        sketch.parallelPlane("top", 10);
        base = sketch.square("xy", "s", 0, 0, 4);
        lid = sketch.square("top", "t", 1, 1, 2);
    }
    static C::Loft loft(std::string name, std::string startPlane, std::vector<RegionIntent> start, std::string endPlane,
                        std::vector<RegionIntent> end) {
        return C::Loft{std::move(name),     std::move(startPlane), std::move(start),
                       std::move(endPlane), std::move(end),        std::nullopt};
    }
    C::Loft baseToLid(std::string name) const {
        return loft(std::move(name), "XY", {ScriptSketch::region(base)}, "top", {ScriptSketch::region(lid)});
    }
    // Takes the last plane in the list, so it holds just while "top" is the newest plane; a test
    // that adds another plane can't use it.
    int topIndex() const { return static_cast<int>(design->referenceSystem().list().size()) - 1; }

    Loop base, lid;
};

TEST_F(LoftCommandTest, TwoSquaresMakeABodyWithRecipesFieldAndEndPoints) {
    // The capture has to stand before the command runs, or the creation message would be missed.
    LogCapture log;
    auto command = baseToLid("l");
    command.quality = "preview";
    command.exportBody = false;
    executor.execute(command);

    ASSERT_EQ(design->bodies().loftedBodies().size(), 1u);
    const auto body = design->bodies().loftedBodies().front();
    EXPECT_EQ(context.variable<LoftedBody>("l"), body);
    EXPECT_TRUE(log.contains("Lofted body 'l' created between planes 'XY' and 'top'"));
    EXPECT_EQ(body->startPlaneIndex, 0);
    EXPECT_EQ(body->endPlaneIndex, topIndex());
    EXPECT_EQ(body->startBoundary.size(), 4u);
    EXPECT_EQ(body->endBoundary.size(), 4u);
    ASSERT_EQ(body->startRegionRecipes.size(), 1u);
    EXPECT_EQ(body->startRegionRecipes[0].planeIndex(), 0);
    ASSERT_EQ(body->endRegionRecipes.size(), 1u);
    EXPECT_EQ(body->endRegionRecipes[0].planeIndex(), topIndex());
    // The re-evaluation computes the first signature.
    EXPECT_EQ(body->parametricSignature, 0);
    EXPECT_EQ(body->meshQuality(), MeshQuality::preview);
    EXPECT_FALSE(body->shouldExport());

    // Wide at the bottom, narrow at the top.
    const auto field = body->sdf();
    // The field is negative inside the body. With straight walls the side at x = 0 leans to x = 1
    // over the height of 10, so at z = 9.5 it stands at 0.95: x = 0.5 is inside near the bottom
    // and outside near the top.
    ASSERT_TRUE(field);
    EXPECT_LT(field->evaluate({0.5f, 0.5f, 0.5f}), 0.0f);
    EXPECT_GT(field->evaluate({0.5f, 0.5f, 9.5f}), 0.0f);
    EXPECT_LT(field->evaluate({2, 2, 9.5f}), 0.0f);

    // The end profile's corners, on the end plane.
    for (int i = 0; i < 4; ++i) {
        const auto point = context.variable<Point3D>("l_v" + std::to_string(i));
        ASSERT_TRUE(point) << i;
        EXPECT_NEAR(point->toVector().z(), 10.0, 1e-9) << i;
    }
}

TEST_F(LoftCommandTest, AdjacentFacesMakeOneProfileAndApartFacesFail) {
    // A 4 × 4 square on top split by a middle line into two faces.
    sketch.polygon("top", "w", {{10, 0}, {12, 0}, {14, 0}, {14, 4}, {12, 4}, {10, 4}});
    // The middle line runs up from (12, 0) to (12, 4). Counter-clockwise, the left face follows it
    // as drawn and the right face walks it downwards, hence the reversed flag in the second loop.
    executor.execute(C::Line2D{"wm", "w_p1", "w_p4"});
    const Loop left{{"w0", false}, {"wm", false}, {"w4", false}, {"w5", false}};
    const Loop right{{"w1", false}, {"w2", false}, {"w3", false}, {"wm", true}};
    LogCapture log;
    executor.execute(loft(
        "l", "top", {ScriptSketch::region(left), ScriptSketch::region(right)}, "XY", {ScriptSketch::region(base)}));
    const auto body = context.variable<LoftedBody>("l");
    ASSERT_TRUE(body);
    EXPECT_EQ(body->startRegionRecipes.size(), 2u);
    // Both halves are material under the top.
    EXPECT_LT(body->sdf()->evaluate({11, 2, 9.5f}), 0.0f);
    EXPECT_LT(body->sdf()->evaluate({13, 2, 9.5f}), 0.0f);

    // Spans x from 10 to 12 while the base ends at x = 4, so the two faces share no edge.
    const auto apart = sketch.square("xy", "far", 10, 0, 2);
    EXPECT_EQ(failure(loft("x", "XY", {ScriptSketch::region(base), ScriptSketch::region(apart)}, "top",
                           {ScriptSketch::region(lid)})),
              "Invalid reference: Loft start profile must be one connected region — the selected faces form disjoint "
              "regions.");
    // The one body is the earlier "l"; the failed loft added none.
    EXPECT_EQ(design->bodies().loftedBodies().size(), 1u);
}

TEST_F(LoftCommandTest, FailuresAddNoBody) {
    const auto outer = sketch.square("xy", "o", 20, 0, 6);
    const auto hole = sketch.square("xy", "h", 22, 2, 2);
    const auto withHole = ScriptSketch::region(outer, std::vector<Loop>{hole});
    struct Case {
        C::Loft command;
        std::string message;
    };
    // The cases also pin the order of checks. With both planes unknown and the end list empty, the
    // missing regions are reported first. "XY" and "xy" name the same plane, so that pair fails as
    // coincident.
    for (const auto& [command, message] : {
             Case{loft("x", "XY", {withHole}, "top", {ScriptSketch::region(lid)}),
                  "Loft requires matching hole counts (start has 1, end has 0)."},
             Case{loft("x", "XY", {ScriptSketch::region(base)}, "xy", {ScriptSketch::region(base)}),
                  "Loft requires two distinct, non-coincident planes separated along their normals."},
             Case{loft("x", "nowhere", {ScriptSketch::region(base)}, "nothere", {}),
                  "Invalid reference: Loft requires at least one region on each plane"},
             Case{loft("x", "XY", {ScriptSketch::region(base)}, "nowhere", {ScriptSketch::region(lid)}),
                  "Invalid reference: Unknown plane: nowhere (planes are xy, yz, zx and the sketch planes: top)"},
             Case{loft("x", "XY", {ScriptSketch::region(base)}, "top", {ScriptSketch::region({})}),
                  "Invalid reference: Loft (end) requires region(loop=[...]) parameter"},
         }) {
        EXPECT_EQ(failure(command), message);
    }
    // Checked after all the cases have run on the same design, so a body left behind by any of
    // them would show here.
    EXPECT_TRUE(design->bodies().loftedBodies().empty());
    EXPECT_FALSE(context.variable<LoftedBody>("x"));
    EXPECT_FALSE(context.variable<Point3D>("x_v0"));
}

TEST_F(LoftCommandTest, SteepPlanesWarnAndStillBuild) {
    // Normal (1, 0, −0.1): about 84° from XY's, its origin 10 above.
    executor.execute(C::Point3D{"so", 0, 0, 10});
    // The offsets from the origin are (0, 1, 0) and (0.1, 0, 1), whose cross product is the normal
    // (1, 0, −0.1). Its cosine with XY's normal is about −0.0995; taken without the sign, that
    // gives the 84° in the warning rather than 96°.
    executor.execute(C::Point3D{"sx", 0, 1, 10});
    executor.execute(C::Point3D{"sy", 0.1, 0, 11});
    executor.execute(C::CreateSketchPlane{"steep", "so", "sx", "sy"});
    const auto face = sketch.square("steep", "st", 0, 0, 2);
    LogCapture log;
    executor.execute(loft("l", "XY", {ScriptSketch::region(base)}, "steep", {ScriptSketch::region(face)}));
    EXPECT_TRUE(log.contains("Loft 'l': planes are steeply angled (~84°); the swept geometry may distort."));
    EXPECT_TRUE(context.variable<LoftedBody>("l"));
}

TEST(LoftCommandWithoutSketchModel, NeedsOneOnceBothPlanesResolve) {
    const auto design = Design::create();
    CADCommandExecutor executor(design);
    const RegionIntent region({{"l"}}, std::nullopt, {});
    // Nothing named "l" is ever drawn: the command stops at the absent sketch model before the
    // loop matters. With "top" as the end plane the unknown plane is reported instead, so plane
    // names are resolved before the model is asked for.
    EXPECT_EQ(commandFailure(executor, CADCommand::Loft{"l", "xy", {region}, "yz", {region}, std::nullopt}),
              "Invalid reference: No sketch model available for Loft area detection");
    EXPECT_EQ(commandFailure(executor, CADCommand::Loft{"l", "xy", {region}, "top", {region}, std::nullopt}),
              "Invalid reference: Unknown plane: top (planes are xy, yz and zx; there are no sketch planes)");
}

}  // namespace
