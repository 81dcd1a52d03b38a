/*
 * Runs multi-loft commands through the command executor and checks the body, the script variable
 * and the log line they leave, or the error they raise. The fixture draws three square sections on
 * stacked planes, and each test hands some of them over with a list of plane names, matched by
 * position. Success is judged through the body's distance field, negative inside. Failure must
 * leave the design and the script variables as they were.
 */
#include <gtest/gtest.h>

#include "BodyCommandFixture.hpp"
#include "Design/Bodies/MultiLoftedBody.hpp"
#include "Design/Fields/SDFEvaluable.hpp"
#include "LogCapture.hpp"

using namespace brenmoor;

namespace {

// Squares on XY, on "mid" 5 above it and on "top" 10 above it; the middle
// one narrower and with a hole.
class MultiLoftCommandTest : public BodyCommandTest {
protected:
    MultiLoftCommandTest() {
        // The planes come before the squares, which refer to them by name.
        sketch.parallelPlane("mid", 5);
        sketch.parallelPlane("top", 10);
        sections = {ScriptSketch::region(sketch.square("xy", "a", 0, 0, 4)),
                    ScriptSketch::region(
                        sketch.square("mid", "b", 1, 1, 2), std::vector<Loop>{sketch.square("mid", "h", 1.5, 1.5, 1)}),
                    ScriptSketch::region(sketch.square("top", "c", 0, 0, 4))};
    }
    static C::MultiLoft multiLoft(std::string name, std::vector<std::string> planes,
                                  std::vector<RegionIntent> regions) {
        return C::MultiLoft{std::move(name), std::move(planes), std::move(regions), std::nullopt};
    }

    std::vector<RegionIntent> sections;
};

TEST_F(MultiLoftCommandTest, ThreeSectionsMakeABodyThroughThemInOrder) {
    LogCapture log;
    auto command = multiLoft("m", {"XY", "mid", "top"}, sections);
    command.quality = "ultra";
    executor.execute(command);

    ASSERT_EQ(design->bodies().bodiesOfKind<MultiLoftedBody>().size(), 1u);
    const auto body = design->bodies().bodiesOfKind<MultiLoftedBody>().front();
    EXPECT_EQ(context.variable<MultiLoftedBody>("m"), body);
    EXPECT_TRUE(log.contains("Multi-loft body 'm' created through 3 sections"));
    // The fixture's two planes are the last in the list, so with the three standard planes ahead
    // of them the list holds 5, "mid" is 5 - 2 = 3 and "top" is 4.
    const int mid = static_cast<int>(design->referenceSystem().list().size()) - 2;
    EXPECT_EQ(body->sectionPlaneIndices, (std::vector<int>{0, mid, mid + 1}));
    EXPECT_EQ(body->meshQuality(), MeshQuality::ultra);
    EXPECT_FALSE(body->topology());

    // Waisted in the middle, and the middle section's hole is not carried.
    const auto field = body->sdf();
    ASSERT_TRUE(field);
    // The hole spans 1.5 to 2.5 in x and y, so (2, 2) would be outside the body if it were
    // carried.
    EXPECT_LT(field->evaluate({2, 2, 5}), 0.0f);
    // At height 5 the section starts at x = y = 1, so (0.5, 0.5) is outside there, yet inside near
    // the 4-wide bottom square.
    EXPECT_GT(field->evaluate({0.5f, 0.5f, 5}), 0.0f);
    EXPECT_LT(field->evaluate({0.5f, 0.5f, 0.5f}), 0.0f);
}

TEST_F(MultiLoftCommandTest, TwoSectionsOnOnePlaneAreEnough) {
    // Both spellings name the same plane, so neither distinct planes nor a distance between
    // sections is required. Only the binding is checked here, not the shape.
    executor.execute(multiLoft("m", {"xy", "XY"}, {sections[0], sections[0]}));
    EXPECT_TRUE(context.variable<MultiLoftedBody>("m"));
}

TEST_F(MultiLoftCommandTest, FailuresAddAndBindNothing) {
    struct Case {
        C::MultiLoft command;
        std::string message;
    };
    // The second case also names an unknown plane but reports the counts, so the counts are
    // checked before the names are looked up. The section number in the third message counts from
    // 0: section 1 is the second region.
    for (const auto& [command, message] : {
             Case{multiLoft("x", {"XY"}, {sections[0]}),
                  "Invalid reference: Multi-loft requires ≥2 sections with one plane and one region each (got 1 "
                  "planes, 1 regions)"},
             Case{multiLoft("x", {"XY", "nowhere", "top"}, {sections[0], sections[1]}),
                  "Invalid reference: Multi-loft requires ≥2 sections with one plane and one region each (got 3 "
                  "planes, 2 regions)"},
             Case{multiLoft("x", {"XY", "top"}, {sections[0], ScriptSketch::region({})}),
                  "Invalid reference: Multi-loft (section 1) requires region(loop=[...]) parameter"},
             Case{multiLoft("x", {"XY", "nowhere"}, {sections[0], sections[2]}),
                  "Invalid reference: Unknown plane: nowhere (planes are xy, yz, zx and the sketch planes: mid, top)"},
         }) {
        EXPECT_EQ(failure(command), message);
    }
    // Checked once after the loop, because the cases share one design and one name: a body or
    // variable left by any of them would still show here.
    EXPECT_TRUE(design->bodies().bodiesOfKind<MultiLoftedBody>().empty());
    EXPECT_FALSE(context.variable<MultiLoftedBody>("x"));
}

TEST(MultiLoftCommandWithoutSketchModel, NeedsOne) {
    const auto design = Design::create();
    CADCommandExecutor executor(design);
    const RegionIntent region({{"l"}}, std::nullopt, {});
    // Two planes and two regions pass the count check, and "nowhere" is no plane, so the message
    // shows that the sketch model is asked for before the plane names are resolved.
    EXPECT_EQ(commandFailure(executor, CADCommand::MultiLoft{"m", {"xy", "nowhere"}, {region, region}, std::nullopt}),
              "Invalid reference: No sketch model available for multi-loft area detection");
}

}  // namespace
