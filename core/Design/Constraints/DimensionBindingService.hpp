#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Design/CADUntypedValue.hpp"
#include "Design/VariableTable.hpp"
#include "Utilities/BrenmoorError.hpp"

namespace brenmoor {

class Design;

class DimensionBindingError : public BrenmoorError {
public:
    enum class Kind { missingValue, invalidValue, unknownVariable, invalidIdentifier, duplicateSymbol };

    static DimensionBindingError missingValue(const std::string& message) { return {Kind::missingValue, message}; }
    static DimensionBindingError invalidValue(const std::string& message) { return {Kind::invalidValue, message}; }
    static DimensionBindingError unknownVariable(const std::string& name) {
        return {Kind::unknownVariable, "Unknown variable '" + name + "'."};
    }
    static DimensionBindingError invalidIdentifier(const std::string& name) {
        return {Kind::invalidIdentifier, "Variable name '" + name + "' is not a valid identifier."};
    }
    static DimensionBindingError duplicateSymbol(const std::string& name) {
        return {Kind::duplicateSymbol, "Variable name '" + name + "' already exists."};
    }
    Kind kind() const { return kind_; }

private:
    DimensionBindingError(Kind kind, const std::string& description) : BrenmoorError(description), kind_(kind) {}
    Kind kind_;
};

// The variable a dimension is bound to and the text that stands for it in
// script lines and labels.
struct DimensionBindingResult {
    VarRef ref = toVarRef(-1);
    std::string expression;
};

// Turns a dimension value (a number, a number text, a script variable or a
// linear expression over script variables) into the design variable that
// drives the dimension. Nothing is created when it fails.
namespace DimensionBindingService {

using ScalarLookup = std::function<std::optional<ScalarVariableBinding>(const std::string& name)>;

DimensionBindingResult resolveRuntimeValue(const CADUntypedValue& value, Design& design,
                                           const ScalarLookup& scalarLookup = nullptr);
// The same without a lookup: a name in a text is always unknown.
VarRef resolveRegistryRef(const CADUntypedValue& value, Design& design);

// A whole finite decimal number, nothing else (no blanks, "nan" or "inf").
std::optional<double> readNumber(const std::string& text);

}  // namespace DimensionBindingService
}  // namespace brenmoor
