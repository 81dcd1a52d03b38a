/*
 * Checks how the panels turn typed text into values for the use cases, or into a message for the
 * user. PanelNumber::read covers the number syntax and the trimming, and the tests for each panel
 * add its own ranges, defaults and order of checks. A failed apply sets errorMessage and yields no
 * value. The extrusion panel takes the work as a callback, which must run only once all checks
 * have passed. The offset, boolean, transform and extrusion tables use a fresh panel for each row,
 * so no text or message carries over.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Commands/CADCommandSerializer.hpp"
#include "Design/Bodies/BodyTransformSpec.hpp"
#include "UseCases/BodyInspectorPanelModel.hpp"
#include "UseCases/BooleanPanelModel.hpp"
#include "UseCases/ExtrusionPanelModel.hpp"
#include "UseCases/OffsetPanelModel.hpp"
#include "UseCases/PanelNumber.hpp"
#include "UseCases/TransformPanelModel.hpp"
#include "Utilities/BrenmoorError.hpp"

using namespace brenmoor;

namespace panel_models {

// Turns a spec into its script line so that two specs can be compared as text. Both sides use the
// same made-up names, so only the spec can make them differ.
std::string stepLine(const BodyTransformSpec& spec) { return CADCommandSerializer::transform("t", "b", spec); }

TEST(PanelNumberTest, FiniteDecimalsOnlyAfterEachTrim) {
    using Trim = PanelNumber::Trim;
    // The two trims differ in reach: a no-break space goes only with whitespaceExceptLineBreaks,
    // and a line break stays, and spoils the number, with either. A comma is not taken as a
    // decimal point, hexadecimal and the words for infinity and NaN are refused, and 1e999 is
    // refused because it is too large for a double.
    const struct {
        const char* text;
        Trim trim;
        std::optional<double> value;
    } cases[] = {
        {"2.5", Trim::none, 2.5},
        {"+2", Trim::none, 2},
        {"-0", Trim::none, -0.0},
        {"1e2", Trim::none, 100},
        {"1e-1", Trim::none, 0.1},
        {".5", Trim::none, 0.5},
        {" 2.5", Trim::none, std::nullopt},
        {"2.5 ", Trim::none, std::nullopt},
        {" 2.5\t", Trim::blanksAndTabs, 2.5},
        {"\u00a02.5\u2003", Trim::whitespaceExceptLineBreaks, 2.5},
        {"\u00a02.5", Trim::blanksAndTabs, std::nullopt},
        {"2.5\n", Trim::whitespaceExceptLineBreaks, std::nullopt},
        {"\n2.5", Trim::blanksAndTabs, std::nullopt},
        {"2,5", Trim::whitespaceExceptLineBreaks, std::nullopt},
        {"5mm", Trim::whitespaceExceptLineBreaks, std::nullopt},
        {"", Trim::whitespaceExceptLineBreaks, std::nullopt},
        {"   ", Trim::whitespaceExceptLineBreaks, std::nullopt},
        {"inf", Trim::none, std::nullopt},
        {"-infinity", Trim::none, std::nullopt},
        {"nan", Trim::none, std::nullopt},
        {"0x10", Trim::none, std::nullopt},
        {"1e999", Trim::none, std::nullopt},
        {"--1", Trim::none, std::nullopt},
        {"e5", Trim::none, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto value = PanelNumber::read(c.text, c.trim);
        EXPECT_EQ(value, c.value) << '"' << c.text << '"';
        if (value && c.value) {
            // Equality cannot tell -0.0 from 0.0, so the sign of "-0" is checked separately.
            EXPECT_EQ(std::signbit(*value), std::signbit(*c.value)) << c.text;
        }
    }
}

TEST(OffsetPanelModelTest, NonzeroDistancesPassOthersShowTheMessage) {
    // "-0" is a readable number but is refused as zero. Blanks around " 2.5 " are trimmed, while
    // the line break in "\n2" is not.
    const struct {
        const char* text;
        std::optional<double> distance;
    } cases[] = {
        {"2.0", 2.0},          {"-1.5", -1.5},        {" 2.5 ", 2.5},        {"1e-1", 0.1},
        {"0", std::nullopt},   {"0.0", std::nullopt}, {"-0", std::nullopt},  {"nan", std::nullopt},
        {"inf", std::nullopt}, {"", std::nullopt},    {"5mm", std::nullopt}, {"\n2", std::nullopt},
    };
    for (const auto& c : cases) {
        OffsetPanelModel panel;
        panel.distanceText = c.text;
        EXPECT_EQ(panel.apply(), c.distance) << c.text;
        // A message is present exactly when no distance is returned.
        EXPECT_EQ(panel.errorMessage.has_value(), !c.distance.has_value()) << c.text;
        if (panel.errorMessage) {
            EXPECT_EQ(*panel.errorMessage, "Distance must be a nonzero number");
        }
        // The typed text stays as it was, so the user can correct it.
        EXPECT_EQ(panel.distanceText, c.text);
    }
}

TEST(BooleanPanelModelTest, TheRadiusIsReadOnlyForABlendOfTwoBodies) {
    using V = BooleanPanelModel::Values;
    // With three bodies, or with a sharp blend, the radius "abc" does no harm, because it is not
    // read and the values carry sharp and 0. A blend of two bodies needs a radius above 0. Blanks
    // and tabs around it are trimmed, but a no-break space makes it unreadable.
    const struct {
        int count;
        CSGOperation operation;
        BlendMode blend;
        const char* radius;
        std::optional<V> values;
    } cases[] = {
        {3, CSGOperation::difference, BlendMode::smooth, "abc", V{CSGOperation::difference, BlendMode::sharp, 0}},
        {2, CSGOperation::union_, BlendMode::smooth, " 2.5\t", V{CSGOperation::union_, BlendMode::smooth, 2.5}},
        {2, CSGOperation::union_, BlendMode::sharp, "abc", V{CSGOperation::union_, BlendMode::sharp, 0}},
        {2, CSGOperation::intersection, BlendMode::chamfer, "0", std::nullopt},
        {2, CSGOperation::intersection, BlendMode::chamfer, "-1", std::nullopt},
        {2, CSGOperation::intersection, BlendMode::chamfer, "", std::nullopt},
        {2, CSGOperation::intersection, BlendMode::chamfer, "inf", std::nullopt},
        {2, CSGOperation::intersection, BlendMode::chamfer, "\u00a02", std::nullopt},
    };
    for (const auto& c : cases) {
        BooleanPanelModel panel(c.count);
        panel.operation = c.operation;
        panel.blend = c.blend;
        panel.radiusText = c.radius;
        EXPECT_EQ(panel.apply(), c.values) << c.radius;
        if (!c.values) {
            EXPECT_EQ(panel.errorMessage, "Radius must be a positive number");
        }
    }
    BooleanPanelModel panel(2);
    EXPECT_EQ(panel.title(), "Combine 2 Bodies");
    EXPECT_EQ(panel.radiusText, "3.0");
    panel.blend = BlendMode::smooth;
    EXPECT_TRUE(panel.showsRadius());
    // Raising the count to three resets the blend chosen above, since a blend applies to two
    // bodies only.
    panel.setSelectedCount(3);
    EXPECT_EQ(panel.blend, BlendMode::sharp);
    EXPECT_FALSE(BooleanPanelModel(1).canCombine());
}

TEST(TransformPanelModelTest, SpecsAndMessagesByKind) {
    using Kind = TransformPanelModel::Kind;
    // Each row edits a panel that starts from its defaults. A null message stands for success, in
    // which case errorMessage must be empty too.
    const struct {
        const char* what;
        std::function<void(TransformPanelModel&)> edit;
        std::optional<BodyTransformSpec> spec;
        const char* message;
    } cases[] = {
        {"move defaults", [](auto&) {}, BodyTransformSpec::translate({0, 0, 0}), nullptr},
        {"move letters", [](auto& p) { p.offset[1] = "a"; }, std::nullopt, "Enter numeric offsets"},
        {"rotate defaults", [](auto& p) { p.kind = Kind::rotate; }, BodyTransformSpec::rotate({0, 0, 1}, 90, {0, 0, 0}),
         nullptr},
        {"rotate unnormalised",
         [](auto& p) {
             // The values pass through as typed: the axis is not normalised to (1, 0, 0), nor is
             // the angle reduced by full turns to 0.
             p.kind = Kind::rotate, p.axis = {"2", "0", "0"}, p.angle = "-720";
         },
         BodyTransformSpec::rotate({2, 0, 0}, -720, {0, 0, 0}), nullptr},
        {"rotate zero axis",
         [](auto& p) {
             p.kind = Kind::rotate, p.axis = {"0", "0", "0"};
         },
         std::nullopt, "Axis must be non-zero"},
        {"rotate tiny axis",
         [](auto& p) {
             // An axis this short counts as zero although its z component is not exactly 0.
             p.kind = Kind::rotate, p.axis = {"0", "0", "1e-10"};
         },
         std::nullopt, "Axis must be non-zero"},
        {"rotate empty angle",
         [](auto& p) {
             // Both the axis and the angle are wrong here. The text is read before the axis length
             // is judged, so the message about numbers wins.
             p.kind = Kind::rotate, p.axis = {"0", "0", "0"}, p.angle = "";
         },
         std::nullopt, "Enter numeric values"},
        {"uniform -1", [](auto& p) { p.kind = Kind::scale, p.factor = "-1"; }, BodyTransformSpec::scale({-1, -1, -1}),
         nullptr},
        {"uniform 0", [](auto& p) { p.kind = Kind::scale, p.factor = "0"; }, std::nullopt, "Factor must be non-zero"},
        {"uniform letters", [](auto& p) { p.kind = Kind::scale, p.factor = "x"; }, std::nullopt,
         "Factor must be non-zero"},
        {"per axis",
         [](auto& p) {
             // Blanks are trimmed, an exponent is accepted and a negative factor is allowed; only
             // zero or unreadable text is refused.
             p.kind = Kind::scale, p.uniform = false, p.factors = {" 2.5 ", "1e2", "-1"};
         },
         BodyTransformSpec::scale({2.5, 100, -1}), nullptr},
        {"per axis 0",
         [](auto& p) {
             p.kind = Kind::scale, p.uniform = false, p.factors = {"1", "0", "1"};
         },
         std::nullopt, "Scale factors must be non-zero"},
        {"per axis comma",
         [](auto& p) {
             // An unreadable factor gets the same message as a zero one.
             p.kind = Kind::scale, p.uniform = false, p.factors = {"2,5", "1", "1"};
         },
         std::nullopt, "Scale factors must be non-zero"},
        {"mirror", [](auto& p) { p.kind = Kind::mirror; }, BodyTransformSpec::mirror("XY"), nullptr},
        {"copy", [](auto& p) { p.kind = Kind::copy; }, BodyTransformSpec::copy(), nullptr},
    };
    for (const auto& c : cases) {
        TransformPanelModel panel({"XY", "YZ", "ZX"});
        c.edit(panel);
        const auto spec = panel.buildSpec();
        EXPECT_EQ(spec.has_value(), c.spec.has_value()) << c.what;
        // Compared through the script line each one writes.
        if (spec && c.spec) {
            EXPECT_EQ(stepLine(*spec), stepLine(*c.spec)) << c.what;
        }
        EXPECT_EQ(panel.errorMessage, c.message ? std::optional<std::string>(c.message) : std::nullopt) << c.what;
    }
}

TEST(TransformPanelModelTest, CopyNeverHidesAndTheMirrorPlaneIsOneOffered) {
    TransformPanelModel panel({"XY", "YZ", "ZX"});
    EXPECT_EQ(panel.mirrorPlane, "XY");
    // The preset "yz" stays if the list is empty or contains exactly that name; otherwise the
    // first name offered is used. The match heeds case, which is why the list with "YZ" gives "XY"
    // above.
    EXPECT_EQ(TransformPanelModel({}).mirrorPlane, "yz");
    EXPECT_EQ(TransformPanelModel({"top", "yz"}).mirrorPlane, "yz");
    panel.hideOriginal = true;
    // The second half of the result tells whether to hide the original.
    EXPECT_TRUE(panel.apply()->second);
    panel.kind = TransformPanelModel::Kind::copy;
    // hideOriginal is still true here; the copy kind overrides it in the result.
    EXPECT_FALSE(panel.apply()->second);
    // A failed apply keeps the texts; the next one clears the message.
    panel.kind = TransformPanelModel::Kind::move;
    panel.offset[0] = "1 mm";
    EXPECT_FALSE(panel.apply());
    EXPECT_EQ(panel.offset[0], "1 mm");
    panel.offset[0] = "1";
    EXPECT_TRUE(panel.apply());
    EXPECT_FALSE(panel.errorMessage);
}

TEST(BodyInspectorPanelModelTest, FormatWritesWholeValuesAsIntegersWithinTheSignedRange) {
    // Whole values are written as integers only strictly inside ±2^63. The largest double below
    // 2^63 is 2^63 - 1024 = 9223372036854774784, which keeps all its digits, while both limits
    // themselves switch to exponent form. Negative zero loses its sign.
    const std::pair<double, const char*> cases[] = {
        {25, "25"},
        {12.5, "12.5"},
        {0, "0"},
        {-0.0, "0"},
        {-3, "-3"},
        {0.1, "0.1"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {1e15, "1000000000000000"},
        {9223372036854774784.0, "9223372036854774784"},
        {9223372036854775808.0, "9.223372036854776e+18"},
        {-9223372036854775808.0, "-9.223372036854776e+18"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(BodyInspectorPanelModel::format(value), text) << text;
}

TEST(BodyInspectorPanelModelTest, ParseAndParseEdge) {
    EXPECT_EQ(BodyInspectorPanelModel::parse(" 15 "), 15);
    EXPECT_EQ(BodyInspectorPanelModel::parse(""), std::nullopt);
    EXPECT_EQ(BodyInspectorPanelModel::parse("abc"), std::nullopt);
    // A blank edge field means 0, whereas parse gives no value for empty text. Negative edges are
    // refused.
    EXPECT_EQ(BodyInspectorPanelModel::parseEdge(" "), 0);
    EXPECT_EQ(BodyInspectorPanelModel::parseEdge("-1"), std::nullopt);
    EXPECT_EQ(BodyInspectorPanelModel::parseEdge("0.5"), 0.5);
    const auto entries = BodyInspectorPanelModel::qualityEntries();
    // The first entry defers to the global setting, so the list holds four qualities of its own.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].second, "Default (global)");
    EXPECT_EQ(entries[4].second, "Ultra");
}

}  // namespace panel_models

namespace panel_models {

TEST(ExtrusionPanelModelTest, ChecksRunInOrderAndOnlyGoodValuesReachTheWork) {
    using Extrusion = ExtrusionPanelModel::Extrusion;
    // Where a row has two faults, the message shows which check comes first: "abc" without an area
    // reports the distance. Unlike the other fields, the distance is not trimmed, so " 10" and "10
    // " are both refused. The draft limits are exclusive: 89 fails and 88.9 passes.
    const struct {
        const char* what;
        std::function<void(ExtrusionPanelModel&)> edit;
        bool hasArea;
        const char* message;
    } cases[] = {
        {"defaults", [](auto&) {}, true, nullptr},
        {"distance 0", [](auto& p) { p.distanceText = "0"; }, true, "Distance must be a positive number"},
        {"distance -5", [](auto& p) { p.distanceText = "-5"; }, true, "Distance must be a positive number"},
        {"distance leading blank", [](auto& p) { p.distanceText = " 10"; }, true, "Distance must be a positive number"},
        {"distance trailing blank", [](auto& p) { p.distanceText = "10 "; }, true,
         "Distance must be a positive number"},
        {"distance inf", [](auto& p) { p.distanceText = "inf"; }, true, "Distance must be a positive number"},
        {"bad distance before no area", [](auto& p) { p.distanceText = "abc"; }, false,
         "Distance must be a positive number"},
        {"no area", [](auto&) {}, false, "No areas selected"},
        {"edge letters", [](auto& p) { p.edgeRadiusText = "r"; }, true, "Edge radius must be 0 or greater"},
        {"edge -1", [](auto& p) { p.edgeRadiusText = "-1"; }, true, "Edge radius must be 0 or greater"},
        {"offset letters", [](auto& p) { p.offsetText = "up"; }, true, "Offset must be a number"},
        {"offset nan", [](auto& p) { p.offsetText = "nan"; }, true, "Offset must be a number"},
        {"draft 89", [](auto& p) { p.draftText = "89"; }, true, "Draft angle must be between −89° and 89°"},
        {"draft -89", [](auto& p) { p.draftText = "-89"; }, true, "Draft angle must be between −89° and 89°"},
        {"draft letters", [](auto& p) { p.draftText = "x"; }, true, "Draft angle must be between −89° and 89°"},
        {"draft 88.9", [](auto& p) { p.draftText = "88.9"; }, true, nullptr},
    };
    for (const auto& c : cases) {
        ExtrusionPanelModel panel(false);
        c.edit(panel);
        std::optional<Extrusion> done;
        EXPECT_EQ(panel.applyExtrusion(c.hasArea, [&](const Extrusion& e) { done = e; }), c.message == nullptr)
            << c.what;
        EXPECT_EQ(panel.errorMessage, c.message ? std::optional<std::string>(c.message) : std::nullopt) << c.what;
        // The work must run exactly when there is no message, so a refused value never reaches it.
        EXPECT_EQ(done.has_value(), c.message == nullptr) << c.what;
    }
    // The minus sign of the draft message is U+2212.
    EXPECT_NE(std::string("Draft angle must be between −89° and 89°").find("\xE2\x88\x92"), std::string::npos);

    ExtrusionPanelModel panel(false);
    EXPECT_EQ(panel.operation, ExtrusionPanelModel::Operation::extrude);
    // A blank offset or edge radius counts as 0, and the blanks around the draft angle are
    // trimmed.
    panel.offsetText = "  ";
    panel.draftText = " 5 ";
    panel.edgeRadiusText = "";
    std::optional<Extrusion> done;
    ASSERT_TRUE(panel.applyExtrusion(true, [&](const Extrusion& e) { done = e; }));
    // The distance was not touched, so this is the panel's default.
    EXPECT_EQ(done->distance, 10);
    EXPECT_EQ(done->direction, ExtrusionDirection::positive);
    EXPECT_EQ(done->edgeRadius, 0);
    EXPECT_EQ(done->offset, 0);
    EXPECT_EQ(done->draftDegrees, 5);
}

TEST(ExtrusionPanelModelTest, RevolutionsAndTheWorksOwnErrors) {
    using Revolution = ExtrusionPanelModel::Revolution;
    // The constructor's flag picks the starting operation: true starts on revolve, false, as in
    // the test above, on extrude.
    ExtrusionPanelModel panel(true);
    EXPECT_EQ(panel.operation, ExtrusionPanelModel::Operation::revolve);
    const auto ignore = [](const Revolution&) {};
    // The lower bound is exclusive and the upper one inclusive: 0 is refused, a full turn of 360
    // is taken, and 360.5 is too much.
    const std::pair<const char*, bool> angles[] = {{"0", false}, {"360", true}, {"360.5", false}, {"90", true}};
    for (const auto& [text, accepted] : angles) {
        panel.angleText = text;
        // Cleared in each round so that a message left by an earlier angle cannot pass for this
        // one's.
        panel.errorMessage.reset();
        EXPECT_EQ(panel.applyRevolution(true, true, ignore), accepted) << text;
        if (!accepted) {
            EXPECT_EQ(panel.errorMessage, "Angle must be between 0 and 360");
        }
    }
    // The loop left the angle at a valid 90, so the checks for the axis line and then for the
    // areas are what refuse these calls.
    EXPECT_FALSE(panel.applyRevolution(false, true, ignore));
    EXPECT_EQ(panel.errorMessage, "No line selected as axis");
    EXPECT_FALSE(panel.applyRevolution(true, false, ignore));
    EXPECT_EQ(panel.errorMessage, "No areas selected");
    // An error thrown by the work is caught by the panel, which returns false and shows the
    // error's own text unchanged.
    EXPECT_FALSE(
        panel.applyRevolution(true, true, [](const Revolution&) { throw BrenmoorError("Invalid reference: x"); }));
    EXPECT_EQ(panel.errorMessage, "Invalid reference: x");
}

}  // namespace panel_models
