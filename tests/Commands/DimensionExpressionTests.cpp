/*
 * Checks the parser that reduces a dimension text to a linear form, a constant plus one
 * coefficient per variable, and the arithmetic on such forms. Texts that parse are compared by
 * constant and coefficients, refused ones by the exact message. Products and quotients are allowed
 * as long as the result stays linear.
 */
#include <gtest/gtest.h>

#include "ExecutorTestSupport.hpp"
#include "Utilities/DimensionExpressionParser.hpp"

using namespace brenmoor;

namespace {
using Coefficients = std::map<std::string, double>;

std::string parseFailure(const std::string& text) {
    return failureOf([&] { DimensionExpressionParser::parse(text); });
}
}  // namespace

TEST(DimensionExpressionTest, LinearResults) {
    // Terms that cancel leave no entry behind: a - a gives an empty map, and so does a * 1e-13,
    // whose coefficient is small enough to count as zero. Operators of equal rank group from the
    // left, so 8 / 2 / 2 is 2 and 1 - 2 - 3 is -4.
    struct Case {
        const char* text;
        double constant;
        Coefficients coefficients;
    } cases[] = {
        {"2 * (a + 1)", 2, {{"a", 2}}},
        {"(a - b) / 2", 0, {{"a", 0.5}, {"b", -0.5}}},
        {"a - a", 0, {}},
        {"3 * 4", 12, {}},
        {"1.5e3", 1500, {}},
        {".5", 0.5, {}},
        {"--a", 0, {{"a", 1}}},
        {"+a\n+\n_w1", 0, {{"a", 1}, {"_w1", 1}}},
        {"2 * width + 5", 5, {{"width", 2}}},
        {"1 - 2 - 3", -4, {}},
        {"8 / 2 / 2", 2, {}},
        {"höhe * 2", 0, {{"höhe", 2}}},
        {"a * 1e-13", 0, {}},
        // Letters of any script, decomposed ones and those above U+FFFF, as
        // Python takes them in names.
        {"e\u0301 + 1", 1, {{"e\u0301", 1}}},
        {"2 * \U0001D465 - \U00020000\u0308", 0, {{"\U0001D465", 2}, {"\U00020000\u0308", -1}}},
        {"\u5bbd\u5ea61 / 4", 0, {{"\u5bbd\u5ea61", 0.25}}},
    };
    for (const auto& c : cases) {
        const auto result = DimensionExpressionParser::parse(c.text);
        EXPECT_DOUBLE_EQ(result.constant, c.constant) << c.text;
        EXPECT_EQ(result.coefficients, c.coefficients) << c.text;
        // An expression is constant exactly when its map is empty, which is why vanished
        // coefficients must be removed and not stored as zero.
        EXPECT_EQ(result.isConstant(), c.coefficients.empty()) << c.text;
    }
}

TEST(DimensionExpressionTest, Failures) {
    // Positions are zero-based and count characters, not bytes: in "ä € b" the bad one is at 2
    // although ä takes two bytes in UTF-8. A number ends at its second point, so 1.2.3 reads as
    // 1.2 followed by a stray 0.3. A divisor of 1e-13 is treated as zero.
    struct Case {
        const char* text;
        const char* description;
    } cases[] = {
        {"", "Expression is empty"},
        {"   ", "Expression is empty"},
        {"a * b", "Nonlinear expression is not supported (product of variables)"},
        {"2 / a", "Nonlinear expression is not supported (division by variable)"},
        {"a / 0", "Division by zero in expression"},
        {"a / 1e-13", "Division by zero in expression"},
        {"a / (b - b)", "Division by zero in expression"},
        {"2e", "Invalid number '2e'"},
        {".", "Invalid number '.'"},
        {"1e999", "Invalid number '1e999'"},
        {"1.2.3", "Unexpected token 'number(0.3)'"},
        {"2 +", "Unexpected token '<eof>'"},
        {"* 2", "Unexpected token '*'"},
        {"()", "Unexpected token ')'"},
        {"(a + 1", "Missing closing parenthesis"},
        {"a)", "Unexpected token 'rParen'"},
        {"2a", "Unexpected token 'identifier(\"a\")'"},
        {"3 3", "Unexpected token 'number(3.0)'"},
        {"a $ b", "Unexpected character '$' at position 2"},
        {"ä € b", "Unexpected character '€' at position 2"},
        // A combining mark counts with the character it modifies.
        {"a\u0308 \u0301e", "Unexpected character ' \u0301' at position 1"},
        {"e\u0301 + o\u0308\u0301 $", "Unexpected character '$' at position 6"},
        {"a +\u0301 b", "Unexpected character '+\u0301' at position 2"},
        {"x\u00B2", "Invalid number '\u00B2'"},
        // Finite numbers whose value overflows give no dimension.
        {"1e308 * 10", "Expression value is not a finite number"},
        {"1e200 * 1e200 * a", "Expression value is not a finite number"},
        {"1e308 * 10 * a - 1e308 * 10 * a", "Expression value is not a finite number"},
    };
    for (const auto& c : cases) EXPECT_EQ(parseFailure(c.text), c.description) << c.text;
    // At small depth an unclosed parenthesis is reported as missing, as for "(a + 1" above. The
    // different message here shows that parsing gives up on the nesting before it reaches the 1.
    EXPECT_EQ(parseFailure(std::string(5000, '(') + "1"), "Unexpected token 'lParen'") << "deep nesting is refused";
}

TEST(DimensionExpressionTest, Arithmetic) {
    // Stands for 1 + 2x, and b for 3 - 2x + y. In the sum the x terms cancel and disappear,
    // leaving 4 + y.
    const LinearDimensionExpression a{1, {{"x", 2}}};
    const LinearDimensionExpression b{3, {{"x", -2}, {"y", 1}}};
    const auto sum = a.adding(b);
    EXPECT_EQ(sum.constant, 4);
    EXPECT_EQ(sum.coefficients, (Coefficients{{"y", 1}}));
    EXPECT_EQ(a.subtracting(a).coefficients, Coefficients{});
    EXPECT_EQ(a.scaled(1e-13).constant, 1e-13) << "the constant is kept even when tiny";
    // The coefficient becomes 2e-13 and is dropped, so the scaled expression has no variables
    // left.
    EXPECT_TRUE(a.scaled(1e-13).isConstant());
    const LinearDimensionExpression two{2, {}};
    // One factor is a plain number, so the product stays linear: 2 times 1 + 2x has 4 for x.
    EXPECT_EQ(two.multiplied(a).coefficients, (Coefficients{{"x", 4}}));
}
