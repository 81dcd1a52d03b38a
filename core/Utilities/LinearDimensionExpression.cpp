/*
 * Arithmetic on linear expressions that leaves its operands unchanged and returns new values.
 * Subtraction, multiplication and division all reduce to adding and scaling, which drop negligible
 * coefficients, so a variable that cancels out no longer makes an expression count as variable.
 */
#include "Utilities/LinearDimensionExpression.hpp"

#include <cmath>

#include "Utilities/DimensionExpressionParseError.hpp"

namespace brenmoor {

namespace {
constexpr double kNegligible = 1e-12;
}

LinearDimensionExpression LinearDimensionExpression::adding(const LinearDimensionExpression& other) const {
    LinearDimensionExpression sum{constant + other.constant, coefficients};
    for (const auto& [name, coefficient] : other.coefficients) {
        // A name missing from the sum counts as 0.
        const double total = (sum.coefficients.count(name) ? sum.coefficients[name] : 0.0) + coefficient;
        if (std::fabs(total) < kNegligible) {
            sum.coefficients.erase(name);
        } else {
            sum.coefficients[name] = total;
        }
    }
    return sum;
}

LinearDimensionExpression LinearDimensionExpression::subtracting(const LinearDimensionExpression& other) const {
    return adding(other.scaled(-1));
}

LinearDimensionExpression LinearDimensionExpression::scaled(double factor) const {
    LinearDimensionExpression result{constant * factor, {}};
    for (const auto& [name, coefficient] : coefficients) {
        const double product = coefficient * factor;
        // Negated rather than written as >=, so that a NaN coefficient is kept and the parser's
        // finiteness check can see it.
        if (!(std::fabs(product) < kNegligible)) result.coefficients[name] = product;
    }
    return result;
}

LinearDimensionExpression LinearDimensionExpression::multiplied(const LinearDimensionExpression& other) const {
    // One constant side keeps the product linear: 3 * (a + 2) scales to 3a + 6.
    if (isConstant()) return other.scaled(constant);
    if (!other.isConstant()) throw DimensionExpressionParseError::nonlinearTerm("product of variables");
    return scaled(other.constant);
}

LinearDimensionExpression LinearDimensionExpression::divided(const LinearDimensionExpression& divisor) const {
    if (!divisor.isConstant()) throw DimensionExpressionParseError::nonlinearTerm("division by variable");
    // Tested before the reciprocal is taken; a divisor of 1e-13 counts as zero too.
    if (std::fabs(divisor.constant) <= kNegligible) throw DimensionExpressionParseError::divisionByZero();
    return scaled(1.0 / divisor.constant);
}

}  // namespace brenmoor
