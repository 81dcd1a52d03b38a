/*
 * Checks the small value types and rules behind the commands, without running a script. It covers
 * how RegionIntent cleans its input on construction and compares afterwards, the signature text of
 * body transforms, the prefixes of error descriptions, and the order in which boolean blend
 * settings are checked. Most tests are tables of input and exact expected text, so a change in
 * wording or number format shows up here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unordered_set>

#include "Commands/BooleanBlendRules.hpp"
#include "Commands/CADCommandError.hpp"
#include "Commands/CADRuntimeError.hpp"
#include "Design/Bodies/BodyTransformSpec.hpp"
#include "Sketch/AreaDetection/RegionIntent.hpp"

using namespace brenmoor;

namespace {
// Shorthand for a loop entry, forward unless the second argument says otherwise.
RegionIntent::LoopEntry e(const std::string& name, bool reversed = false) { return {name, reversed}; }
}  // namespace

TEST(RegionIntentTest, NormalisesLoopsAndWitnesses) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Entries with an empty name are dropped, then hole loops left with no entries, so three holes
    // shrink to the one holding c. Of the six witnesses, the second lies within 5e-10 of the first
    // and counts as a duplicate, and the NaN and infinite ones are removed. That leaves (1, 1),
    // (2, 2) and (-0, 3).
    RegionIntent intent({e("a"), e(""), e("b", true)}, std::vector<RegionIntent::Loop>{{e("")}, {e("c"), e("")}, {}},
                        {{1, 1}, {1 + 5e-10, 1}, {nan, 0}, {inf, 2}, {2, 2}, {-0.0, 3}});
    EXPECT_EQ(intent.outerLoop(), (RegionIntent::Loop{e("a"), e("b", true)}));
    ASSERT_TRUE(intent.holeLoops());
    EXPECT_EQ(*intent.holeLoops(), (std::vector<RegionIntent::Loop>{{e("c")}}));
    ASSERT_EQ(intent.witnessPoints().size(), 3u);
    EXPECT_EQ(intent.witnessPoints()[1], Eigen::Vector2d(2, 2));
    // signbit is needed because -0.0 == 0.0 is true, so an ordinary comparison couldn't tell
    // whether the sign survived.
    EXPECT_TRUE(std::signbit(intent.witnessPoints()[2].x())) << "negative zero kept as given";

    RegionIntent emptyHoles({e("a")}, std::vector<RegionIntent::Loop>{{e("")}, {}}, {});
    // When no hole survives the cleaning, the optional is empty and not an empty list. Otherwise
    // two regions without holes could compare unequal.
    EXPECT_FALSE(emptyHoles.holeLoops());
    EXPECT_EQ(emptyHoles, RegionIntent({e("a")}, std::nullopt, {}));
}

TEST(RegionIntentTest, EqualityIsExactAndOrdered) {
    const RegionIntent base({e("a"), e("b")}, std::nullopt, {{1, 2}});
    EXPECT_EQ(base, RegionIntent({e("a"), e("b")}, std::nullopt, {{1, 2}}));
    EXPECT_FALSE(base == RegionIntent({e("b"), e("a")}, std::nullopt, {{1, 2}}));
    EXPECT_FALSE(base == RegionIntent({e("a"), e("b", true)}, std::nullopt, {{1, 2}}));
    // nextafter gives the closest double above 2. Witnesses are merged with a tolerance on
    // construction, but equality between intents allows none.
    EXPECT_FALSE(base == RegionIntent({e("a"), e("b")}, std::nullopt, {{1, std::nextafter(2.0, 3.0)}}));
    EXPECT_FALSE(base == RegionIntent({e("a"), e("b")}, std::vector<RegionIntent::Loop>{{e("c")}}, {{1, 2}}));

    // The reversed flag is part of an entry's identity: of three entries the repeated forward a is
    // dropped, and the reversed a stays.
    std::unordered_set<RegionIntent::LoopEntry> entries{e("a"), e("a", true), e("a")};
    EXPECT_EQ(entries.size(), 2u);
}

TEST(BodyTransformSpecTest, SignatureTokensAndLabels) {
    // The tokens are exact text: whole numbers keep a .0 and small ones use an exponent, as in
    // 1e-05. For a rotation the axis comes first, then the angle, then the remaining vector, so
    // any change of order or format alters the signature.
    struct Case {
        BodyTransformSpec spec;
        std::string token, label;
    } cases[] = {
        {BodyTransformSpec::translate({10, 0, -2.5}), "t:10.0,0.0,-2.5", "move"},
        {BodyTransformSpec::rotate({0, 0, 1}, 45, {1e-05, 0, 0}), "r:0.0,0.0,1.0,45.0,1e-05,0.0,0.0", "rotate"},
        {BodyTransformSpec::scale({2, 2, 2}), "s:2.0,2.0,2.0", "scale"},
        {BodyTransformSpec::mirror("XY"), "m:XY", "mirror"},
        {BodyTransformSpec::copy(), "c", "copy"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.spec.signatureToken(), c.token);
        EXPECT_EQ(c.spec.opLabel(), c.label);
    }
    // The smallest factor is taken by size without its sign, so (2, -0.5, 3) gives 0.5. A
    // transform that doesn't scale, such as a translation, reports 1.
    EXPECT_DOUBLE_EQ(BodyTransformSpec::scale({2, -0.5, 3}).minScale(), 0.5);
    EXPECT_DOUBLE_EQ(BodyTransformSpec::translate({5, 5, 5}).minScale(), 1.0);
    // A copy and a move by zero must stay distinct in the signature, although neither shifts the
    // body.
    EXPECT_NE(BodyTransformSpec::copy().signatureToken(), BodyTransformSpec::translate({0, 0, 0}).signatureToken());
}

TEST(CommandErrorsTest, DescriptionsNest) {
    EXPECT_EQ(CADCommandError::parseError("x").description(), "Parse error: x");
    EXPECT_EQ(CADCommandError::invalidReference("x").description(), "Invalid reference: x");
    EXPECT_EQ(CADCommandError::notImplemented("x").description(), "Not implemented: x");
    EXPECT_EQ(CADCommandError::executionFailed("x").description(), "Execution failed: x");
    EXPECT_EQ(CADCommandError::noDesign().description(), "No design context available");

    EXPECT_EQ(CADRuntimeError::parse("x").description(), "Parse error: x");
    EXPECT_EQ(CADRuntimeError::validation("x").description(), "Validation error: x");
    EXPECT_EQ(CADRuntimeError::execution("x").description(), "Execution error: x");
    EXPECT_EQ(CADRuntimeError::meshing("x").description(), "Mesh generation error: x");
    EXPECT_EQ(CADRuntimeError::areaDetection("x").description(), "Area detection error: x");
    EXPECT_EQ(CADRuntimeError::commandLogging("x").description(), "Command logging error: x");
    // Wrapping adds no prefix of its own, so the description of a command error passes through a
    // runtime error unchanged.
    const auto inner = CADCommandError::parseError("Unknown function: f.");
    EXPECT_EQ(CADRuntimeError::wrapped(inner).description(), inner.description());
}

TEST(BooleanBlendRulesTest, RulesInOrder) {
    // validate takes a function that turns a message into an error, so the caller decides which
    // kind is thrown. The rules and their wording stay the same for both.
    const auto parse = [](const std::string& m) { return CADCommandError::parseError(m); };
    const auto reference = [](const std::string& m) { return CADCommandError::invalidReference(m); };
    // The order of the rules shows in the mixed cases. Sharp accepts five bodies but refuses a
    // radius; three bodies with radius 0 break two smooth rules, and the body count is the one
    // reported. NaN must fail as well: a test for radius <= 0 would let it through, since
    // comparisons with NaN are false.
    struct Case {
        int bodies;
        BlendMode mode;
        double radius;
        std::string failure;  // empty: passes
    } cases[] = {
        {5, BlendMode::sharp, 0, ""},
        {2, BlendMode::sharp, 2, "Boolean radius is only valid when blend is smooth or chamfer"},
        {3, BlendMode::smooth, 0, "Smooth boolean operations require exactly two body references"},
        {2, BlendMode::chamfer, 0, "Chamfer boolean operations require radius > 0"},
        {2, BlendMode::chamfer, -1, "Chamfer boolean operations require radius > 0"},
        {2, BlendMode::smooth, std::numeric_limits<double>::quiet_NaN(),
         "Smooth boolean operations require radius > 0"},
        {2, BlendMode::chamfer, 0.5, ""},
    };
    for (const auto& c : cases) {
        if (c.failure.empty()) {
            EXPECT_NO_THROW(BooleanBlendRules::validate(c.bodies, c.mode, c.radius, parse));
            continue;
        }
        try {
            BooleanBlendRules::validate(c.bodies, c.mode, c.radius, parse);
            // Reached when validate doesn't throw, so a missing error can't pass unnoticed.
            ADD_FAILURE() << c.failure;
        } catch (const CADCommandError& error) {
            EXPECT_EQ(error.kind(), CADCommandError::Kind::parseError);
            EXPECT_EQ(error.message(), c.failure);
        }
    }
    try {
        // Repeats the sharp-with-radius case with the other factory; the kind thrown must now be
        // invalidReference.
        BooleanBlendRules::validate(2, BlendMode::sharp, 2, reference);
        ADD_FAILURE();
    } catch (const CADCommandError& error) {
        EXPECT_EQ(error.kind(), CADCommandError::Kind::invalidReference);
    }
}
