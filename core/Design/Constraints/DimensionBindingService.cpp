/*
 * Reduces a dimension value to one design variable plus its display text. resolveRuntimeValue
 * picks the route by the type the value holds: bindings pass through, numbers become fixed
 * variables, and text is tried as a name, then as a number, then as an expression. Expressions go
 * to resolveExpression, which reuses an existing variable where it can and adds a
 * LinearExpressionConstraint only when the result depends on a free variable.
 */
#include "Design/Constraints/DimensionBindingService.hpp"

#include <cmath>
#include <map>

#include "Design/Constraints/LinearExpressionConstraint.hpp"
#include "Design/Design.hpp"
#include "Design/UntypedValueDescription.hpp"
#include "Utilities/CommandText.hpp"
#include "Utilities/DimensionExpressionParser.hpp"
#include "Utilities/NumericFormatting.hpp"

namespace brenmoor::DimensionBindingService {

namespace {
// Creation and fixing share one hold of the state lock, so other code taking that lock cannot find
// the number as a free variable.
DimensionBindingResult fixedNumber(double value, Design& design) {
    std::lock_guard lock(design.stateLock());
    VarRef ref = design.variables().makeVarRef(value);
    design.variables().fixVar(ref);
    return {ref, NumericFormatting::serialize(value)};
}

DimensionBindingResult resolveExpression(const std::string& text, Design& design, const ScalarLookup& lookup) {
    LinearDimensionExpression expression;
    try {
        expression = DimensionExpressionParser::parse(text);
    } catch (const DimensionExpressionParseError& error) {
        throw DimensionBindingError::invalidValue("Invalid dimension expression '" + text +
                                                  "': " + error.description());
    }
    // Keyed by variable, not name, so two names bound to one variable merge into one term. An
    // unknown name throws here, before any variable is made.
    std::map<VarRef, double> coefficients;
    for (const auto& [name, coefficient] : expression.coefficients) {
        auto binding = lookup ? lookup(name) : std::nullopt;
        if (!binding) throw DimensionBindingError::unknownVariable(name);
        coefficients[binding->ref] += coefficient;
    }
    // Terms that cancel, such as 2 and -2 on one variable, must go before the size checks below,
    // or they would count as dependencies.
    std::erase_if(coefficients, [](const auto& entry) { return std::fabs(entry.second) < 1e-12; });

    double value = expression.constant;
    for (const auto& [ref, coefficient] : coefficients)
        value += coefficient * design.variables().variableValue(ref).value_or(0.0);

    if (coefficients.empty()) return {fixedNumber(value, design).ref, text};
    // A lone variable with factor 1 and no constant is returned itself, so the dimension shares it
    // and needs no extra constraint.
    if (coefficients.size() == 1 && std::fabs(coefficients.begin()->second - 1.0) < 1e-12 &&
        std::fabs(expression.constant) < 1e-12) {
        return {coefficients.begin()->first, text};
    }
    bool allFixed = true;
    for (const auto& [ref, coefficient] : coefficients) {
        if (!design.variables().isVariableFixed(ref)) allFixed = false;
    }
    // With all inputs fixed the result cannot move, so it is stored as a plain fixed number and no
    // constraint is added.
    if (allFixed) return {fixedNumber(value, design).ref, text};

    // The target starts at the expression's present value: factor 2 on a variable at 5 plus
    // constant 3 gives 13. The constraint then ties it to its inputs.
    VarRef target = design.variables().makeVarRef(value);
    LinearExpressionConstraint::create(design.shared_from_this(), target, coefficients, expression.constant);
    return {target, text};
}
}  // namespace

std::optional<double> readNumber(const std::string& text) {
    // The command language's number rule, less its hexadecimal form and its
    // infinities and NaN: a dimension text is a finite decimal number.
    if (text.find_first_of("xX") != std::string::npos) return std::nullopt;
    return CommandText::parseFiniteNumber(text);
}

DimensionBindingResult resolveRuntimeValue(const CADUntypedValue& value, Design& design, const ScalarLookup& lookup) {
    if (auto binding = std::get_if<ScalarVariableBinding>(&value)) return {binding->ref, binding->name};
    if (auto number = std::get_if<double>(&value)) {
        if (!std::isfinite(*number)) {
            throw DimensionBindingError::invalidValue("Unsupported dimension value: " + describe(value));
        }
        return fixedNumber(*number, design);
    }
    if (auto integer = std::get_if<std::int64_t>(&value)) return fixedNumber(static_cast<double>(*integer), design);
    if (auto text = std::get_if<std::string>(&value)) {
        // The lookup goes first, so a name it knows wins over reading the same text as a number,
        // and the result carries the binding's name, not the typed text.
        if (lookup) {
            if (auto binding = lookup(*text)) return {binding->ref, binding->name};
        }
        if (auto number = readNumber(*text)) return fixedNumber(*number, design);
        return resolveExpression(*text, design, lookup);
    }
    throw DimensionBindingError::invalidValue("Unsupported dimension value: " + describe(value));
}

VarRef resolveRegistryRef(const CADUntypedValue& value, Design& design) {
    return resolveRuntimeValue(value, design, nullptr).ref;
}

}  // namespace brenmoor::DimensionBindingService
