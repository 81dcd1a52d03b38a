#pragma once

#include <string_view>

#include "Utilities/DimensionExpressionParseError.hpp"
#include "Utilities/LinearDimensionExpression.hpp"

namespace brenmoor {

// Reads a dimension written as an expression over named dimension variables,
// such as "2 * width + 5" or "(a - b) / 2". Only expressions linear in the
// variables are accepted, so a dimension binds to its variables by one linear
// equation. The single reader of dimension expressions: the command parser
// and the dimension bindings both use it.
namespace DimensionExpressionParser {

// Throws DimensionExpressionParseError. Numbers follow the command language's
// number rule and must be finite, and so must the constant and every
// coefficient of the result.
LinearDimensionExpression parse(std::string_view text);

}  // namespace DimensionExpressionParser

}  // namespace brenmoor
