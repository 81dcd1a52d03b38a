/*
 * Checks the exact text that the number formatting functions produce. One table of cases feeds
 * run(), which picks the function by name, and the table is used twice: under the ordinary locale
 * and under one with a decimal comma, where the texts must be identical. Tests that depend on the
 * stored decimal places setting use a settings fixture, while the others need no settings. Two
 * tests go beyond fixed tables: one reads serialized values back, the other compares fixed() with
 * std::to_chars over thousands of values.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <limits>
#include <locale>
#include <random>
#include <string>
#include <vector>

#include "SettingsFixture.hpp"
#include "Utilities/NumericFormatting.hpp"

using namespace brenmoor;

namespace {
// One row of the table: the function's name, its input and the exact text wanted.
struct Case {
    const char* operation;
    double value;
    // Empty where the operation takes no place count. Rows for "fixed" must give one, since run()
    // dereferences it without a check.
    std::optional<int> places;
    const char* expected;
};

// The rows mark where the layout changes. serialize writes whole numbers bare up to
// 999999999999999, adds ".0" at 1e15 and turns to an exponent at 1e16. format cuts trailing zeros,
// drops the sign of a result that rounds to zero, and limits the places to 0 to 8: asking for 12
// gives 0.33333333 and asking for -3 gives 7. formatScientific and fixed keep their zeros.
const Case kCases[] = {
    {"serialize", 5.0, {}, "5"},
    {"serialize", -0.0, {}, "-0.0"},
    {"serialize", 0.0, {}, "0"},
    {"serialize", -42.0, {}, "-42"},
    {"serialize", 0.1, {}, "0.1"},
    {"serialize", 0.5, {}, "0.5"},
    {"serialize", 2.25, {}, "2.25"},
    {"serialize", 1.0 / 3.0, {}, "0.3333333333333333"},
    {"serialize", 0.00001, {}, "1e-05"},
    {"serialize", 0.0001, {}, "0.0001"},
    {"serialize", 2.0000000001, {}, "2.0000000001"},
    {"serialize", 1e15 - 1, {}, "999999999999999"},
    {"serialize", 1e15, {}, "1000000000000000.0"},
    {"serialize", 1e16, {}, "1e+16"},
    {"serialize", -1.5e300, {}, "-1.5e+300"},
    {"serialize", 123456789.125, {}, "123456789.125"},
    {"serialize", std::numeric_limits<double>::infinity(), {}, "inf"},
    {"serialize", -std::numeric_limits<double>::infinity(), {}, "-inf"},
    {"serialize", std::nan(""), {}, "nan"},
    {"format", 3.14159, 2, "3.14"},
    {"format", 2.0, 2, "2"},
    {"format", 2.5, 2, "2.5"},
    {"format", 100.0, 2, "100"},
    {"format", 1234.5678, 2, "1234.57"},
    {"format", -0.001, 2, "0"},
    {"format", -0.4, 0, "0"},
    {"format", 1.0 / 3.0, 12, "0.33333333"},
    {"format", 7.25, -3, "7"},
    {"format", 1e20, 0, "100000000000000000000"},
    {"format", std::numeric_limits<double>::infinity(), 2, "inf"},
    {"formatScientific", 12345.678, 2, "1.23e+04"},
    {"formatScientific", 0.000123, 3, "1.230e-04"},
    {"formatScientific", 0.0, 2, "0.00e+00"},
    // fixed: printf's "%.*f", rounding half to even on the binary value, nothing cut
    {"fixed", 0.0, 3, "0.000"},
    {"fixed", 4.25, 1, "4.2"},
    {"fixed", -0.0004, 3, "-0.000"},
    {"fixed", 1.5707963267948966, 4, "1.5708"},
    {"fixed", 2.0, 0, "2"},
    {"fixed", 1e20, 1, "100000000000000000000.0"},
    {"fixed", std::numeric_limits<double>::infinity(), 2, "inf"},
    // Halves of the last place held exactly (k/512): to even; a value just
    // beside a half goes its own way; a negative value rounding to zero
    // keeps its sign, -0.0 too.
    {"fixed", 0.001953125, 8, "0.00195312"},
    {"fixed", 0.005859375, 8, "0.00585938"},
    {"fixed", -0.001953125, 8, "-0.00195312"},
    {"fixed", 0.125, 2, "0.12"},
    {"fixed", 0.375, 2, "0.38"},
    {"fixed", -2.5, 0, "-2"},
    {"fixed", 0.015, 2, "0.01"},  // 0.01499999999999999944...
    {"fixed", 0.045, 2, "0.04"},  // 0.04499999999999999833...
    {"fixed", 1.005, 2, "1.00"},  // 1.00499999999999989342...
    {"fixed", 9.999999996, 8, "10.00000000"},
    {"fixed", -1e-10, 8, "-0.00000000"},
    {"fixed", -0.0, 8, "-0.00000000"},
    {"fixed", 1e-300, 8, "0.00000000"},
    {"fixed", 45035996.25, 8, "45035996.25000000"},
    {"fixed", -123456789.125, 8, "-123456789.12500000"},
    {"fixed", std::nan(""), 8, "nan"},
    {"fixed", -std::numeric_limits<double>::infinity(), 8, "-inf"},
};

std::string run(const Case& c) {
    // Copied into a std::string so that == compares characters and not pointers.
    std::string op = c.operation;
    if (op == "serialize") return NumericFormatting::serialize(c.value);
    if (op == "fixed") return NumericFormatting::fixed(c.value, *c.places);
    if (op == "format") return NumericFormatting::format(c.value, c.places);
    // Takes whatever name is left, so a new operation needs its own branch above this line.
    return NumericFormatting::formatScientific(c.value, c.places);
}

// Gives these tests a suite name of their own while the set-up comes from SettingsFixture.
class NumericFormattingTest : public SettingsFixture {};
}  // namespace

TEST_F(NumericFormattingTest, TableOfCases) {
    for (const auto& c : kCases) {
        // EXPECT lets the remaining rows run after a mismatch, and the message names the row.
        EXPECT_EQ(run(c), c.expected) << c.operation << " of " << c.value;
    }
}

TEST_F(NumericFormattingTest, UnchangedUnderADecimalCommaLocale) {
    // Try a few locales that use a decimal comma; whichever exists is enough.
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"};
    // A null locale only queries. The text is copied because a later setlocale call may overwrite
    // the storage the returned pointer refers to.
    std::string previous = std::setlocale(LC_ALL, nullptr);
    // A default-constructed std::locale is a copy of the current global one, kept for restoring it
    // at the end.
    std::locale previousGlobal;
    for (const char* name : names) {
        // setlocale returns null and changes nothing when a locale is not installed, so the loop
        // moves on to the next name.
        if (std::setlocale(LC_ALL, name)) break;
    }
    // Streams get a decimal comma whether or not such a C locale is installed.
    struct Comma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    // The locale takes ownership of the facet and deletes it with its last reference, so no delete
    // is needed here.
    std::locale::global(std::locale(std::locale::classic(), new Comma));
    for (const auto& c : kCases) {
        // A failed EXPECT does not leave the function, so both locales are still restored below;
        // an ASSERT would skip that and affect later tests.
        EXPECT_EQ(run(c), c.expected) << c.operation << " of " << c.value;
    }
    std::locale::global(previousGlobal);
    // The C locale is restored last because setting a named global C++ locale also calls
    // setlocale.
    std::setlocale(LC_ALL, previous.c_str());
}

TEST_F(NumericFormattingTest, DecimalPlacesSetting) {
    // Nothing has been stored yet, so this is the default.
    EXPECT_EQ(NumberFormattingSettings::decimalPlaces(), 2);
    // Integers outside 0 to 8 are pulled to the nearer limit: 20 becomes 8 here and -4 becomes 0
    // below.
    UserDefaults::standard().set("logNumericDecimalPlaces", 20);
    EXPECT_EQ(NumberFormattingSettings::decimalPlaces(), 8);
    // Without a place count, format takes the setting, hence eight digits.
    EXPECT_EQ(NumericFormatting::format(1.0 / 3.0), "0.33333333");
    UserDefaults::standard().set("logNumericDecimalPlaces", -4);
    EXPECT_EQ(NumberFormattingSettings::decimalPlaces(), 0);
    // A value of the wrong type is not converted or clamped; the default of 2 returns.
    UserDefaults::standard().set("logNumericDecimalPlaces", "five");
    EXPECT_EQ(NumberFormattingSettings::decimalPlaces(), 2);
    EXPECT_EQ(NumericFormatting::format(3.14159), "3.14");
    UserDefaults::standard().set("logNumericDecimalPlaces", 4.0);  // not an integer
    EXPECT_EQ(NumberFormattingSettings::decimalPlaces(), 2);
}

TEST(NumericFormattingRoundTrip, SerializedValuesReadBack) {
    std::mt19937_64 engine(7);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-30, 30);
    for (int i = 0; i < 2000; ++i) {
        // ldexp scales by a power of two between -30 and 30, so the values reach from tiny
        // fractions to about 1.07e9 in size and mostly carry long binary fractions.
        double value = std::ldexp(mantissa(engine), exponent(engine));
        std::string text = NumericFormatting::serialize(value);
        double back = 0;
        auto result = std::from_chars(text.data(), text.data() + text.size(), back);
        // from_chars stops at the first character it cannot use, so reaching the end proves that
        // the whole text is one number.
        ASSERT_EQ(result.ptr, text.data() + text.size()) << text;
        // Exact equality is intended: the text must hold enough digits to name this double and no
        // neighbour.
        EXPECT_EQ(back, value) << text;
    }
}

TEST(NumericFormattingTests, ReprTextsInDoubleAndSinglePrecision) {
    struct Case {
        double value;
        const char* asDouble;
        const char* asFloat;
    };
    // Whole numbers keep ".0" here, unlike in serialize. The float column shows the narrowing:
    // 1e-50 is too small and becomes 0.0, 1e100 is too large and becomes inf. For 123456789 the
    // nearest float is 123456792, and 123456790.0 is the text with the fewest significant digits
    // that still leads back to it.
    const Case cases[] = {
        {0.05, "0.05", "0.05"},
        {1e-9, "1e-09", "1e-09"},
        {1e-50, "1e-50", "0.0"},
        {2.0, "2.0", "2.0"},
        {0.1, "0.1", "0.1"},
        {-0.0, "-0.0", "-0.0"},
        {1e16, "1e+16", "1e+16"},
        {0.0001, "0.0001", "0.0001"},
        {100000, "100000.0", "100000.0"},
        // Both layouts' edges, digits split at every place, three-digit exponents.
        {0.00012, "0.00012", "0.00012"},
        {1.5e-7, "1.5e-07", "1.5e-07"},
        {-12.905586671001918, "-12.905586671001918", "-12.905586"},
        {123456789.0, "123456789.0", "123456790.0"},
        {1234567890123456.0, "1234567890123456.0", "1234568000000000.0"},
        {-1.2345678901234567e19, "-1.2345678901234567e+19", "-1.2345679e+19"},
        {1e100, "1e+100", "inf"},
        {-2.5e-300, "-2.5e-300", "-0.0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NumericFormatting::pythonRepr(c.value), c.asDouble);
        EXPECT_EQ(NumericFormatting::shortestFloatRepr(static_cast<float>(c.value)), c.asFloat);
    }
}

// Fixed texts are written without the general conversion where the digits
// allow it; whatever the value, the text is the exact decimal rounding that
// std::to_chars gives (halves of the last place to even, the sign of a
// negative value that rounds to zero kept).
TEST(NumericFormattingFixed, EqualsTheExactConversionAtEveryPlaceCount) {
    std::mt19937_64 engine(11);
    std::uniform_real_distribution<double> spread(-1e5, 1e5);
    // Covers both zeros and the limit at 2^52, from which doubles have no fractional part;
    // 4503599627370495.5 is the last double below it.
    std::vector<double> values = {0.0, -0.0, 0x1p52, -0x1p52, 4503599627370495.5, 1e15, 1e16, 1e300, -1e-300};
    // Division by 512 is exact, so real ties occur: k = 64 gives 0.125, a tie at two places, and k
    // = 1 gives 0.001953125, a tie at eight.
    for (int k = -2048; k <= 2048; ++k) values.push_back(k / 512.0);  // halves of many last places
    for (int i = 0; i < 2000; ++i) {
        const double value = spread(engine);
        // Each draw adds four values: itself, a millionth of it, its neighbour towards zero, and
        // itself divided by a power of two up to 2^63.
        values.insert(values.end(), {value, value * 1e-6, std::nextafter(value, 0.0),
                                     std::ldexp(value, -static_cast<int>(engine() % 64))});
    }
    const auto exact = [](double value, int places) {
        // Large enough for the longest text here: 1e300 has 301 digits before the point, and at
        // most 16 follow it.
        char buffer[700];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, places);
        // to_chars writes no terminating zero, so the returned pointer marks the end.
        return std::string(buffer, result.ptr);
    };
    for (int places = 0; places <= 16; ++places) {
        for (const double value : values) {
            // Stops at the first mismatch instead of reporting thousands. The hexfloat form shows
            // the exact value, which default precision could round to the same text as its
            // neighbour.
            ASSERT_EQ(NumericFormatting::fixed(value, places), exact(value, places))
                << std::hexfloat << value << " to " << std::dec << places << " places";
        }
    }
}
