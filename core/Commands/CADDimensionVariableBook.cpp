// The dimension-variable book: names, values and fixing of the design's
// variables, kept in step with their declarations and uses in the script.

#include "Commands/CADDimensionVariableBook.hpp"

#include <algorithm>
#include <mutex>

#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADCommandSerializer.hpp"
#include "Design/Design.hpp"
#include "Utilities/CommandText.hpp"

namespace brenmoor {

namespace S = CADCommandSerializer;

// The name lookups here and below go straight to the logger's symbol registry; the book keeps no
// names of its own, so there is no second copy to hold in step.
std::optional<VarRef> CADDimensionVariableBook::dimensionVariableRef(const std::string& name) const {
    return logger_.symbolRegistry().dimensionVariableRef(name);
}

std::optional<std::string> CADDimensionVariableBook::dimensionVariableName(VarRef ref) const {
    return logger_.symbolRegistry().dimensionVariableName(ref);
}

std::string CADDimensionVariableBook::suggestDimensionVariableName(const std::string& prefix) const {
    return logger_.symbolRegistry().suggestDimensionVariableName(prefix);
}

std::vector<DimensionVariableDescriptor> CADDimensionVariableBook::dimensionVariableDescriptors(
    const Design& design) const {
    return logger_.symbolRegistry().dimensionVariableDescriptors(design);
}

// Changes the registry entry alone: script lines that already use an older name stay as they are,
// unlike in renameDimensionVariable.
void CADDimensionVariableBook::setDimensionVariableName(VarRef ref, const std::string& name) {
    logger_.didChange.markChanged();
    logger_.symbolRegistry().setDimensionVariableName(ref, name);
}

void CADDimensionVariableBook::logDimensionVariableDeclaration(const std::string& name, std::optional<double> value,
                                                               bool isFixed, bool isDriving) {
    // While the logger is suspended nothing is declared, not even the preamble.
    if (logger_.isSuspended()) return;
    // Built before the preamble is ensured, so a bad name or a non-finite value throws while the
    // script is still untouched.
    std::string line = S::dimensionVariableDeclaration(name, value, isFixed, isDriving);
    logger_.ensurePreamble();
    // Only an identical line counts as a repeat; a declaration of the same name with another value
    // or fixed flag is still appended.
    if (logger_.scriptBuffer().containsCommandExact(line)) return;
    logger_.appendCommand(std::move(line));
}

bool CADDimensionVariableBook::renameDimensionVariable(const std::string& oldName, const std::string& newName) {
    // The new name is written wherever the old one stood: refused before
    // anything changes unless it is a Python name.
    const std::string name(CommandText::trimWhitespaceAndNewlines(newName));
    // Called only for its throw, the result is dropped. An empty name skips the check and is left
    // to the registry's rename to accept or refuse.
    if (!name.empty()) S::checkedName(name);
    if (!logger_.symbolRegistry().renameDimensionVariable(oldName, newName)) return false;
    logger_.didChange.markChanged();
    // Runs only after the registry has accepted the rename, so a refused one leaves the script's
    // text alone.
    logger_.scriptBuffer().replaceTokenInCommands(CommandText::trimWhitespaceAndNewlines(oldName), name);
    logger_.syncPublishedCommands();
    return true;
}

// Returns false, with nothing changed, when the trimmed name is not registered. The ref is looked
// up first because the design steps still need it after the registry entry is gone.
bool CADDimensionVariableBook::deleteDimensionVariable(const std::string& name, Design& design) {
    const std::string trimmed(CommandText::trimWhitespaceAndNewlines(name));
    const auto ref = logger_.symbolRegistry().dimensionVariableRef(trimmed);
    if (!ref) return false;
    // The number replaces the name in the script; a value that cannot be
    // written fails before anything changes.
    const std::string valueText = S::number(design.variables().variableValue(*ref).value_or(0.0));

    logger_.symbolRegistry().deleteDimensionVariable(trimmed);
    logger_.didChange.markChanged();
    {
        // The lock covers just the two design changes and is released before the script is edited.
        std::lock_guard lock(design.stateLock());
        design.variables().clearVarDriving(*ref);
        design.variables().fixVar(*ref);
    }
    // Must come before the token replacement: for a variable w of value 2.5, a declaration still
    // standing would turn into 2.5 = cad.variable(...), which is no valid Python.
    logger_.scriptBuffer().removeVariableDeclarationCommands(trimmed);
    // An update of the variable's value would name a number once the uses
    // are replaced: those entries go first.
    logger_.scriptBuffer().removeUpdateEntries(trimmed);
    logger_.scriptBuffer().replaceTokenInCommands(trimmed, valueText);
    logger_.syncPublishedCommands();
    return true;
}

// Changes the design only and writes no script line. Fixing also clears the driving mark, and
// unfixing does not bring it back.
bool CADDimensionVariableBook::setDimensionVariableFixed(const std::string& name, bool isFixed, Design& design) {
    const auto ref = logger_.symbolRegistry().dimensionVariableRef(name);
    if (!ref) return false;
    {
        std::lock_guard lock(design.stateLock());
        if (isFixed) {
            design.variables().clearVarDriving(*ref);
            design.variables().fixVar(*ref);
        } else {
            design.variables().unfixVar(*ref);
        }
    }
    logger_.didChange.markChanged();
    return true;
}

bool CADDimensionVariableBook::setDimensionVariableValue(const std::string& name, double value, Design& design) {
    const auto ref = logger_.symbolRegistry().dimensionVariableRef(name);
    if (!ref) return false;
    std::optional<std::string> line;
    // The text is made before the design is touched, so a value that cannot be written throws with
    // the variable unchanged. While suspended no line is made, but the design value is still set.
    if (!logger_.isSuspended()) line = S::update({{name, "\"value\": " + S::number(value)}});
    design.variables().setVariableValue(*ref, value);
    if (line) {
        logger_.ensurePreamble();
        logger_.appendCommand(std::move(*line));
    }
    logger_.didChange.markChanged();
    return true;
}

// Returns false when the logger is suspended or no command has the prefix; the change is marked
// and published only after a replacement.
bool CADDimensionVariableBook::updateDimensionCommand(const std::string& matchingPrefix, std::string line,
                                                      const std::string& usedVariable) {
    if (logger_.isSuspended()) return false;
    // Taken before line is moved away below. The min gives a line shorter than the prefix whole,
    // so it then compares unequal.
    const std::string newPrefix = line.substr(0, std::min(line.size(), matchingPrefix.size()));
    if (!logger_.scriptBuffer().replaceCommandWithPrefix(matchingPrefix, std::move(line))) return false;
    // The declaration is placed by searching for matchingPrefix again, which finds the new line
    // only if that line still starts with it.
    if (!usedVariable.empty() && newPrefix == matchingPrefix) {
        logger_.scriptBuffer().moveVariableDeclarationAbove(usedVariable, matchingPrefix);
    }
    logger_.didChange.markChanged();
    logger_.syncPublishedCommands();
    return true;
}

}  // namespace brenmoor
