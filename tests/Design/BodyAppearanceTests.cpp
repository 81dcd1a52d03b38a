/*
 * Checks how colour and finish texts become a BodyAppearance and how that is written back as hex.
 * Parsing takes a colour text and an optional finish, and gives no value when the colour cannot be
 * read. Opacity depends on both: digits in the colour text win, otherwise the finish decides. The
 * finish words and raw values have their own parsers, tested last.
 */
#include <gtest/gtest.h>

#include "Design/Bodies/BodyAppearance.hpp"

using namespace brenmoor;

TEST(BodyAppearance, ReadsNamesAndHexTexts) {
    const auto red = BodyAppearance::parse(" Red\n", std::nullopt);
    ASSERT_TRUE(red);
    // Surrounding whitespace and letter case are ignored, and a missing finish means glossy.
    EXPECT_EQ(*red, BodyAppearance(0.9, 0.2, 0.2, 1, BodyFinish::glossy));
    EXPECT_EQ(BodyAppearance::parse("RED", std::nullopt), red);
    EXPECT_EQ(BodyAppearance::parse("grey", std::nullopt), BodyAppearance::parse("gray", std::nullopt));

    EXPECT_EQ(BodyAppearance::parse("#ff8000", std::nullopt), BodyAppearance::parse("FF8000", std::nullopt));
    // Each digit of the short form is doubled, so abc stands for AABBCC.
    EXPECT_EQ(BodyAppearance::parse("#abc", std::nullopt), BodyAppearance::parse("#AABBCC", std::nullopt));
    const auto orange = BodyAppearance::parse("#ff8000", std::nullopt);
    EXPECT_DOUBLE_EQ(orange->red, 1.0);
    // Hex 80 is 128, and a component is its byte divided by 255.
    EXPECT_DOUBLE_EQ(orange->green, 128 / 255.0);
    EXPECT_DOUBLE_EQ(orange->blue, 0.0);
}

TEST(BodyAppearance, RejectsTextsItCannotRead) {
    // Digit counts of 5 and 7 fit no accepted form. "#+12345" has six characters after the hash,
    // but a sign is not a hex digit.
    for (const char* text : {"ultraviolet", "#12345", "#GGHHII", "", "#", "#+12345", "#1234567"}) {
        EXPECT_FALSE(BodyAppearance::parse(text, std::nullopt).has_value()) << text;
        EXPECT_FALSE(BodyAppearance::parse(text, "glass").has_value()) << text;
    }
}

TEST(BodyAppearance, GlassIsTranslucentUnlessTheTextGivesOpacity) {
    struct Case {
        const char* color;
        std::optional<std::string_view> finish;
        BodyFinish expectedFinish;
        double alpha;
        const char* hex;
    };
    // Glass without written opacity gets 0.45, and 0.45 * 255 = 114.75 rounds to 115, hex 73. A
    // written FF counts as given opacity, so clear stays at 1, and full opacity is left out of the
    // hex text. An unknown finish such as velvet falls back to glossy instead of failing the
    // parse.
    const Case cases[] = {
        {"red", "glass", BodyFinish::glass, 0.45, "#E6333373"},
        {"red", std::nullopt, BodyFinish::glossy, 1, "#E63333"},
        {"#FF000080", "glass", BodyFinish::glass, 128 / 255.0, "#FF000080"},
        {"#FF000080", std::nullopt, BodyFinish::glossy, 128 / 255.0, "#FF000080"},
        {"#FF0000FF", "clear", BodyFinish::glass, 1, "#FF0000"},
        {"#FF0000", "glass", BodyFinish::glass, 0.45, "#FF000073"},
        {"blue", "Chrome ", BodyFinish::metallic, 1, "#3373E6"},
        {"blue", "velvet", BodyFinish::glossy, 1, "#3373E6"},
    };
    for (const auto& c : cases) {
        const auto a = BodyAppearance::parse(c.color, c.finish);
        ASSERT_TRUE(a) << c.color;
        EXPECT_EQ(a->finish, c.expectedFinish) << c.color;
        EXPECT_DOUBLE_EQ(a->alpha, c.alpha) << c.color;
        EXPECT_EQ(a->hexString(), c.hex) << c.color;
    }
}

TEST(BodyAppearance, HexTextReadsBackAndClampsComponents) {
    EXPECT_EQ(BodyAppearance::parse("white", std::nullopt)->hexString(), "#F2F2F2");
    EXPECT_EQ(BodyAppearance::parse("black", std::nullopt)->hexString(), "#141414");

    // The constructor itself clamps to 0..1, so -0.2 becomes 0 while 1.7 and the alpha of 2 become
    // 1.
    const BodyAppearance clamped(-0.2, 1.7, 0.5, 2, BodyFinish::matte);
    EXPECT_EQ(clamped.red, 0);
    EXPECT_EQ(clamped.green, 1);
    EXPECT_EQ(clamped.alpha, 1);

    // Round trip: the written text gives the same colour to within one step.
    for (const char* text : {"#12345678", "#A0B0C0", "teal", "#fff"}) {
        const auto a = BodyAppearance::parse(text, "matte");
        const auto back = BodyAppearance::parse(a->hexString(), "matte");
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(back->hexString(), a->hexString()) << text;
        // Rounding to the nearest of 255 steps moves a component by half a step at most, hence 0.5
        // / 255.
        EXPECT_NEAR(back->red, a->red, 0.5 / 255) << text;
        EXPECT_NEAR(back->alpha, a->alpha, 0.5 / 255) << text;
    }
}

TEST(BodyFinish, WordsAndRawValues) {
    EXPECT_EQ(bodyFinishParsing(" Chrome "), BodyFinish::metallic);
    EXPECT_EQ(bodyFinishParsing("FLAT"), BodyFinish::matte);
    EXPECT_EQ(bodyFinishParsing("transparent"), BodyFinish::glass);
    EXPECT_EQ(bodyFinishParsing("plastic"), BodyFinish::glossy);
    // Here an unknown word gives no value; the fallback to glossy happens in
    // BodyAppearance::parse.
    EXPECT_FALSE(bodyFinishParsing("velvet").has_value());

    EXPECT_EQ(fromRaw<BodyFinish>("metallic"), BodyFinish::metallic);
    // Raw values must match exactly, unlike the finish words above, which ignore case and outer
    // spaces.
    EXPECT_FALSE(fromRaw<BodyFinish>("Metallic").has_value());
    ASSERT_EQ(allCases<BodyFinish>().size(), 4u);
    // The order of the cases matters too: matte is first and glass last.
    EXPECT_EQ(displayName(allCases<BodyFinish>().back()), "Glass");
    EXPECT_EQ(rawValue(allCases<BodyFinish>().front()), "matte");
}
