/*
 * Turns the dimension editor's choice into a variable reference and its name. The visitor at the
 * end sends each kind of choice to its own function: a typed number is checked and resolved
 * against the design, an existing name is looked up in the logger's registry, and a new variable
 * is made in the design and then registered. Input that fails a check leaves by exception before
 * the design or the registry is touched.
 */
#include "Commands/UIDimensionBindingMode.hpp"

#include <mutex>

#include "Commands/ArgumentNumberRules.hpp"
#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADDimensionVariableBook.hpp"
#include "Design/Design.hpp"
#include "Utilities/CommandText.hpp"
#include "Utilities/PythonIdentifier.hpp"

namespace brenmoor::DimensionBindingService {

namespace {

// A typed value the script would refuse is refused here, in its words: the
// line the window writes must run again.
void requireWithinWorkingRange(double value, const std::string& subject) {
    // The problem text is only the end of a sentence: the subject goes in front and the full stop
    // behind, so callers pass a subject without punctuation.
    if (const auto problem = ArgumentNumberRules::workingRangeProblem(value))
        throw DimensionBindingError::invalidValue(subject + " " + *problem + ".");
}

DimensionBindingResult bindConstant(const UIDimensionConstant& constant, Design& design) {
    const auto value = readNumber(constant.valueText);
    if (!value) throw DimensionBindingError::invalidValue("Constant dimension value must be numeric.");
    // The function's own rule comes before the general range, so a number that breaks both is
    // reported with the dimension's message.
    if (const auto problem = ArgumentNumberRules::dimensionProblem(constant.function, *value))
        throw DimensionBindingError::invalidValue("Constant dimension value " + *problem + ".");
    requireWithinWorkingRange(*value, "Constant dimension value");
    return resolveRuntimeValue(*value, design);
}

DimensionBindingResult bindExisting(const UIDimensionExistingVariable& existing, CADCommandLogger& logger) {
    // An empty name means nothing was selected and is not looked up. It ends in the same error as
    // a name the registry doesn't know.
    const auto ref = existing.name.empty() ? std::nullopt
                                           : logger.dimensionVariables().dimensionVariableRef(existing.name);
    if (!ref) throw DimensionBindingError::missingValue("Select an existing variable.");
    return {*ref, existing.name};
}

DimensionBindingResult bindNew(const UIDimensionNewVariable& request, Design& design, CADCommandLogger& logger) {
    // The trimmed name is the one checked, registered and returned, so " width " and "width" clash
    // as duplicates.
    const std::string name(CommandText::trimWhitespaceAndNewlines(request.name));
    if (name.empty()) throw DimensionBindingError::missingValue("Variable name cannot be empty.");
    // A keyword would make a declaration Python cannot run.
    if (!PythonIdentifier::isName(name)) throw DimensionBindingError::invalidIdentifier(name);
    if (logger.hasScriptSymbol(name)) throw DimensionBindingError::duplicateSymbol(name);

    // A blank value starts at 0; anything else must be a number, or a typo
    // such as "12,5" would silently become 0.
    const bool blank = CommandText::trimWhitespaceAndNewlines(request.initialValueText).empty();
    const auto initialValue = blank ? std::optional(0.0) : readNumber(request.initialValueText);
    if (!initialValue) throw DimensionBindingError::invalidValue("Initial value must be numeric.");
    requireWithinWorkingRange(*initialValue, "Initial value");
    VarRef ref;
    {
        // Making and fixing the variable share one lock, so no other holder of the lock sees it
        // made but not yet fixed.
        std::lock_guard lock(design.stateLock());
        ref = design.variables().makeVarRef(*initialValue);
        if (request.isFixed) design.variables().fixVar(ref);
    }
    // Registered last, when the reference exists; a later bindExisting finds the variable by this
    // name.
    logger.dimensionVariables().setDimensionVariableName(ref, name);
    return {ref, name};
}

}  // namespace

DimensionBindingResult resolveUIBinding(const UIDimensionBindingMode& mode, Design& design,
                                        CADCommandLogger& commandLogger) {
    return std::visit(
        [&](const auto& choice) -> DimensionBindingResult {
            using Choice = std::decay_t<decltype(choice)>;
            // The decay matters: choice is a const reference, and without stripping that no
            // comparison would match and each choice would fall through to the last branch. That
            // branch takes what is left, the new variable, so a kind added to the variant needs a
            // branch of its own.
            if constexpr (std::is_same_v<Choice, UIDimensionConstant>) {
                return bindConstant(choice, design);
            } else if constexpr (std::is_same_v<Choice, UIDimensionExistingVariable>) {
                return bindExisting(choice, commandLogger);
            } else {
                return bindNew(choice, design, commandLogger);
            }
        },
        mode);
}

}  // namespace brenmoor::DimensionBindingService
