/*
 * Checks how a duration in milliseconds is written: a short form below one second, and seconds
 * with whole milliseconds in brackets from there on. Fixed inputs test the wording, real clock
 * readings test the measuring call within loose bounds, and a decimal comma locale must change
 * nothing.
 */
#include <gtest/gtest.h>

#include <locale>
#include <string>

#include "Utilities/ProfileMs.hpp"

using namespace brenmoor;

TEST(ProfileMsTests, ShortBelowOneSecondLongFromOneSecondOn) {
    struct Case {
        double ms;
        std::string text;
    };
    // The form follows the unrounded value, so 999.96 stays short although it prints as 1000.0ms.
    const Case cases[] = {
        {0, "0.0ms"},
        {250, "250.0ms"},
        {0.04, "0.0ms"},
        {999.96, "1000.0ms"},
        {1000, "1.00s (1000ms)"},
        {2500, "2.50s (2500ms)"},
        {61234.5, "61.23s (61234ms)"},
    };
    for (const Case& c : cases) EXPECT_EQ(profileMsText(c.ms), c.text) << c.ms;
}

TEST(ProfileMsTests, ElapsedTimeSinceAStartIsNeverNegative) {
    const std::string text = profileMs(ProfileClock::now());
    // The shortest text, "0.0ms", has five characters.
    ASSERT_GE(text.size(), 5u);
    EXPECT_EQ(text.substr(text.size() - 2), "ms");
    EXPECT_NE(text[0], '-');
    // At least the 2.5 s given; more only by what the machine took meanwhile.
    const std::string given = profileMs(ProfileClock::now() - std::chrono::milliseconds(2500));
    // stod stops at the "s", so only the leading seconds are compared.
    EXPECT_GE(std::stod(given), 2.5) << given;
    EXPECT_LT(std::stod(given), 60.0) << given;
}

TEST(ProfileMsTests, UnchangedUnderADecimalCommaLocale) {
    struct Comma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new Comma));
    const std::string shortForm = profileMsText(250);
    const std::string longForm = profileMsText(2500);
    // Restored before the comparisons, so that failure messages are not printed with the comma.
    std::locale::global(previous);
    EXPECT_EQ(shortForm, "250.0ms");
    EXPECT_EQ(longForm, "2.50s (2500ms)");
}
