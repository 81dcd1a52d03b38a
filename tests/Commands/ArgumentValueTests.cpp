/*
 * Checks how argument text becomes values, first the character and number rules in CommandText,
 * then the points, dictionaries and lists read by ArgumentValueReader. Accepted texts are compared
 * by value. Refused ones are mostly compared by their whole message, which failureOf captures, so
 * rewording an error breaks these tests.
 */
#include "Commands/ArgumentValueReader.hpp"
#include <gtest/gtest.h>

#include <cmath>

#include "CommandTestSupport.hpp"
#include "ExecutorTestSupport.hpp"
#include "Utilities/CommandText.hpp"

using namespace brenmoor;

namespace {
using ValueTest = ParserTest;
}  // namespace

TEST(NumberRuleTest, ReadsLikeStrtodInThePosixLocale) {
    // An empty second column means no value. The whole text has to be the number, so spaces or
    // newlines on either side and trailing characters are refused. Hexadecimal is read too: 0x1p3
    // is 1 × 2^3 = 8. A number too small to represent, such as 1e-400, becomes 0 and is not
    // refused.
    struct Case {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"1.5", 1.5},   {"-2", -2},   {"+3", 3},  {"1e3", 1000}, {".5", 0.5}, {"5.", 5},       {"0x1p3", 8},
        {"-0X10", -16}, {"1.5x", {}}, {"", {}},   {" 1", {}},    {"\n1", {}}, {"1 ", {}},      {"1,5", {}},
        {"--1", {}},    {"+-1", {}},  {"e5", {}}, {"1e", {}},    {"0x", {}},  {"1e-400", 0.0},
    };
    for (const auto& c : cases) EXPECT_EQ(CommandText::parseNumber(c.text), c.value) << c.text;
    EXPECT_TRUE(std::isinf(*CommandText::parseNumber("INFINITY")));
    // Overflow gives infinity here and is still a value; parseFiniteNumber below is the one that
    // turns the same text away.
    EXPECT_TRUE(std::isinf(*CommandText::parseNumber("1e999")));
    // NaN compares unequal even to itself, so it cannot be a row in the table above.
    EXPECT_TRUE(std::isnan(*CommandText::parseNumber("NaN")));
    EXPECT_FALSE(CommandText::parseFiniteNumber("inf"));
    EXPECT_FALSE(CommandText::parseFiniteNumber("1e999"));
    EXPECT_EQ(CommandText::parseFiniteNumber("-0.25"), -0.25);
}

TEST(CommandTextTest, TrimsAndSplitsByCharacterClass) {
    // The newline is not whitespace for this function, so trimming from the right stops at it and
    // the spaces before it stay.
    EXPECT_EQ(CommandText::trimWhitespace("\t\u00a0 a b\u3000 \n"), "a b\u3000 \n");
    EXPECT_EQ(CommandText::trimWhitespaceAndNewlines("\r\n\u0085 a \u2003\n"), "a");
    // Carriage return and line feed each end a line, so the pair leaves an empty line between a
    // and b.
    EXPECT_EQ(CommandText::splitLines("a\r\nb\u2028c"), (std::vector<std::string_view>{"a", "", "b", "c"}));
    EXPECT_TRUE(CommandText::isIdentifier("_w1"));
    EXPECT_FALSE(CommandText::isIdentifier("1w"));
    // The plain identifier rule refuses the letter ä, which the Unicode rule below accepts.
    EXPECT_FALSE(CommandText::isIdentifier("wä"));
    EXPECT_TRUE(CommandText::isUnicodeIdentifierName("wä1"));
    EXPECT_FALSE(CommandText::isUnicodeIdentifierName("2*w"));
}

TEST_F(ValueTest, TuplePointsAndTriples) {
    // Brackets may be round, square, doubled or absent, and an empty part is dropped, so (1,,2) is
    // still two numbers.
    for (const char* text : {"(1, 2)", "[1,2]", "1, 2", "((1, 2))", "(1,,2)", " ( 1 , 2 ) "}) {
        EXPECT_EQ(ArgumentValueReader::parseTuplePoint(text), Eigen::Vector2d(1, 2)) << text;
    }
    // A newline before a number is refused although spaces there are accepted, and so is a number
    // that is not finite.
    for (const char* text : {"(1 2)", "(1, 2, 3)", "(1,\n2)", "(a, 2)", "(inf, 2)", ""}) {
        EXPECT_EQ(failureOf([&] { ArgumentValueReader::parseTuplePoint(text); }),
                  std::string("Parse error: Invalid point format: '") + text + "'. Expected (x, y)")
            << text;
    }
    EXPECT_EQ(ArgumentValueReader::parseTuple3("(0, 0, 1)", "axis"), Eigen::Vector3d(0, 0, 1));
    // The second argument is the name that the message gives to the value.
    EXPECT_EQ(failureOf([] { ArgumentValueReader::parseTuple3("(1, 2)", "translate"); }),
              "Parse error: Invalid translate format: '(1, 2)'. Expected (x, y, z)");
}

TEST_F(ValueTest, PropertyDictionaries) {
    using Dict = std::map<std::string, double>;
    EXPECT_EQ(ArgumentValueReader::parsePropertyDictionary("{x: 1.5, y: -2}", "p"), (Dict{{"x", 1.5}, {"y", -2}}));
    EXPECT_EQ(ArgumentValueReader::parsePropertyDictionary("{}", "p"), Dict{});
    EXPECT_EQ(ArgumentValueReader::parsePropertyDictionary(" { } ", "p"), Dict{});
    EXPECT_EQ(ArgumentValueReader::parsePropertyDictionary("{x: 1, }", "p"), (Dict{{"x", 1}}));
    // The first colon ends the name, so {x: 1:2} has the value 1:2. Quotes count as part of a
    // name, which rules out JSON-style keys, and a repeated name is an error instead of replacing
    // the earlier value.
    struct Case {
        const char* text;
        const char* message;
    } failures[] = {
        {"x: 1", "Property dictionary must be enclosed in braces: x: 1"},
        {"{x 1}", "Invalid property pair format (missing colon): x 1"},
        {"{x: 1, x: 2}", "Duplicate property 'x' in dictionary"},
        {"{2x: 1}", "Invalid property name '2x' - must start with letter or underscore and contain only alphanumeric "
                    "characters and underscores"},
        {"{\"x\": 1}", "Invalid property name '\"x\"' - must start with letter or underscore and contain only "
                       "alphanumeric characters and underscores"},
        {"{x: 1:2}", "Invalid numeric value '1:2' for property 'x'"},
        {"{: 1}", "Empty property name in: : 1"},
    };
    for (const auto& f : failures) {
        EXPECT_EQ(failureOf([&] { ArgumentValueReader::parsePropertyDictionary(f.text, "p"); }),
                  std::string("Parse error: ") + f.message)
            << f.text;
    }
}

TEST_F(ValueTest, BoundaryTokensPointListsAndNameLists) {
    using Tokens = std::vector<std::string>;
    // Commas inside brackets do not split, and the tokens keep their leading spaces.
    EXPECT_EQ(ArgumentValueReader::splitBoundaryTokens("a, (b, c), [d, e]"), (Tokens{"a", " (b, c)", " [d, e]"}));
    EXPECT_EQ(ArgumentValueReader::splitBoundaryTokens("a,,b"), (Tokens{"a", "", "b"}));
    // An empty token is dropped at the end but kept in the middle, as in the line above.
    EXPECT_EQ(ArgumentValueReader::splitBoundaryTokens("a,"), (Tokens{"a"}));
    // After a closing bracket that was never opened, a comma no longer splits.
    EXPECT_EQ(ArgumentValueReader::splitBoundaryTokens("a), b"), (Tokens{"a), b"}));
    EXPECT_TRUE(ArgumentValueReader::splitBoundaryTokens("").empty());

    using Points = std::vector<Eigen::Vector2d>;
    EXPECT_EQ(ArgumentValueReader::parsePointList("[(0, 0), (1.5, 2)]", "inside"), (Points{{0, 0}, {1.5, 2}}));
    EXPECT_EQ(ArgumentValueReader::parsePointList("[[(1, 2)]]", "inside"), (Points{{1, 2}}));
    EXPECT_EQ(ArgumentValueReader::parsePointList("[(1, 2),]", "inside"), (Points{{1, 2}}));
    EXPECT_TRUE(ArgumentValueReader::parsePointList("[]", "inside").empty());
    // A gap between points is an error, while a comma at the end is accepted.
    EXPECT_EQ(failureOf([] { ArgumentValueReader::parsePointList("[(1, 2), , (3, 4)]", "region.inside"); }),
              "Parse error: region.inside expects point tuples like (x, y)");
    EXPECT_EQ(failureOf([] { ArgumentValueReader::parsePointList("[(1, 2, 3)]", "p"); }),
              "Parse error: p contains invalid point tuple '(1, 2, 3)'");

    // Name lists differ from point lists here: an empty entry is skipped.
    EXPECT_EQ(ArgumentValueReader::parseNameList("[a, , b]"), (Tokens{"a", "b"}));
    EXPECT_TRUE(ArgumentValueReader::parseNameList("[]").empty());
}
