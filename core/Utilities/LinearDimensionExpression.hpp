#pragma once

#include <map>
#include <string>

namespace brenmoor {

// A dimension that is linear in named scalar variables: constant plus one
// coefficient per variable name. Coefficients of magnitude below 1e-12 are
// never stored.
struct LinearDimensionExpression {
    double constant = 0;
    std::map<std::string, double> coefficients;

    bool isConstant() const { return coefficients.empty(); }

    LinearDimensionExpression adding(const LinearDimensionExpression& other) const;
    LinearDimensionExpression subtracting(const LinearDimensionExpression& other) const;
    LinearDimensionExpression scaled(double factor) const;
    // Throws DimensionExpressionParseError (nonlinearTerm) for a product of variables.
    LinearDimensionExpression multiplied(const LinearDimensionExpression& other) const;
    // Throws DimensionExpressionParseError for a variable divisor or a zero one.
    LinearDimensionExpression divided(const LinearDimensionExpression& divisor) const;
};

}  // namespace brenmoor
