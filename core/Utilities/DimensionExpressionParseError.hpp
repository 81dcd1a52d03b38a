/*
 * Pairs each reason for rejecting a dimension expression with its message. The constructor is
 * private, so an error starts in one of the static functions, which set kind and text together and
 * keep them in agreement. The base class holds the text and the script line that may be attached
 * later.
 */
#pragma once

#include <string>

#include "Utilities/BrenmoorError.hpp"

namespace brenmoor {

// Why a text is not a linear dimension expression.
class DimensionExpressionParseError : public BrenmoorError {
public:
    // Lets a caller tell the reasons apart without comparing message texts.
    enum class Kind {
        unexpectedCharacter,
        unexpectedToken,
        invalidNumber,
        nonlinearTerm,
        emptyExpression,
        missingClosingParenthesis,
        divisionByZero,
        nonFiniteValue
    };

    // The character is a string, so one of several UTF-8 bytes fits; a NUL is shown as \0 by the
    // base class. The position is printed as given, so the caller decides where counting starts.
    static DimensionExpressionParseError unexpectedCharacter(const std::string& character, int position) {
        return {Kind::unexpectedCharacter,
                "Unexpected character '" + character + "' at position " + std::to_string(position)};
    }
    static DimensionExpressionParseError unexpectedToken(const std::string& text) {
        return {Kind::unexpectedToken, "Unexpected token '" + text + "'"};
    }
    static DimensionExpressionParseError invalidNumber(const std::string& text) {
        return {Kind::invalidNumber, "Invalid number '" + text + "'"};
    }
    static DimensionExpressionParseError nonlinearTerm(const std::string& text) {
        return {Kind::nonlinearTerm, "Nonlinear expression is not supported (" + text + ")"};
    }
    static DimensionExpressionParseError emptyExpression() { return {Kind::emptyExpression, "Expression is empty"}; }
    static DimensionExpressionParseError missingClosingParenthesis() {
        return {Kind::missingClosingParenthesis, "Missing closing parenthesis"};
    }
    static DimensionExpressionParseError divisionByZero() {
        return {Kind::divisionByZero, "Division by zero in expression"};
    }
    // Finite numbers can still overflow (1e308 * 10): a dimension must stay finite.
    static DimensionExpressionParseError nonFiniteValue() {
        return {Kind::nonFiniteValue, "Expression value is not a finite number"};
    }

    Kind kind() const { return kind_; }

private:
    // Not explicit, because the static functions return braced lists that convert through it.
    DimensionExpressionParseError(Kind kind, const std::string& description)
        : BrenmoorError(description), kind_(kind) {}
    Kind kind_;
};

}  // namespace brenmoor
