#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Commands/DimensionVariableDescriptor.hpp"
#include "Design/VarRef.hpp"

namespace brenmoor {

class CADCommandLogger;
class Design;

// The command logger's book of dimension variables: their names in the
// logger's registry, and every change of one written into the script and
// the design at once. Changes are announced by the logger's didChange.
class CADDimensionVariableBook {
public:
    explicit CADDimensionVariableBook(CADCommandLogger& logger) : logger_(logger) {}
    CADDimensionVariableBook(const CADDimensionVariableBook&) = delete;
    CADDimensionVariableBook& operator=(const CADDimensionVariableBook&) = delete;

    std::optional<VarRef> dimensionVariableRef(const std::string& name) const;
    std::optional<std::string> dimensionVariableName(VarRef ref) const;
    void setDimensionVariableName(VarRef ref, const std::string& name);
    std::string suggestDimensionVariableName(const std::string& prefix) const;
    std::vector<DimensionVariableDescriptor> dimensionVariableDescriptors(const Design& design) const;
    // <name> = cad.variable(<value>, fixed=...), once.
    void logDimensionVariableDeclaration(const std::string& name, std::optional<double> value, bool isFixed,
                                         bool isDriving);
    // Renames the variable and its uses in the script. Throws
    // CADCommandLoggerError, changing nothing, when the new name (trimmed) is
    // no Python name.
    bool renameDimensionVariable(const std::string& oldName, const std::string& newName);
    // Freezes the variable: the design keeps its value, fixed; the script
    // loses its declaration and update entries, and its uses become the
    // number. Throws invalidGeometry, changing nothing, for a non-finite value.
    bool deleteDimensionVariable(const std::string& name, Design& design);
    bool setDimensionVariableFixed(const std::string& name, bool isFixed, Design& design);
    // Sets the design variable and writes cad.update({<name>: {"value": v}}).
    bool setDimensionVariableValue(const std::string& name, double value, Design& design);
    // Replaces the first line with the prefix. A variable the new line uses
    // whose declaration stands below it is declared just above it: a rebound
    // dimension must not use a name before the script defines it.
    bool updateDimensionCommand(const std::string& matchingPrefix, std::string line,
                                const std::string& usedVariable = {});

private:
    CADCommandLogger& logger_;
};

}  // namespace brenmoor
