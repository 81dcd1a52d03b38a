/*
 * Turns the form's fields into a binding for a sketch dimension. The mode decides which fields are
 * packed into a choice, still as unchecked text, and the binding service then resolves that choice
 * against the model's design and command logger. A newly named variable may also get a declaration
 * in the script, which has to come after the resolving.
 */
#include "SketchView/DimensionBindingForm.hpp"

#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADDimensionVariableBook.hpp"
#include "Design/Constraints/DimensionBindingService.hpp"
#include "Design/Design.hpp"
#include "Sketch/SketchModel.hpp"

namespace brenmoor {

std::string title(DimensionInputMode mode) {
    switch (mode) {
        case DimensionInputMode::constant: return "Constant";
        case DimensionInputMode::existingVariable: return "Existing Variable";
        case DimensionInputMode::newVariable: return "New Variable";
    }
    return {};
}

UIDimensionBindingMode DimensionBindingForm::bindingMode(std::string_view function) const {
    switch (mode) {
        case DimensionInputMode::constant: return UIDimensionConstant{constantValueText, std::string(function)};
        case DimensionInputMode::existingVariable: return UIDimensionExistingVariable{existingVariableName};
        case DimensionInputMode::newVariable: break;
    }
    return UIDimensionNewVariable{newVariableName, newVariableValueText, newVariableFixed};
}

SketchDimensionBinding DimensionBindingForm::resolve(SketchModel& model, std::string_view function) const {
    auto design = model.design();
    if (!design) throw DimensionBindingError::missingValue("No design to bind the dimension in.");
    auto& logger = *model.commandLogger();
    // Comes before the logging because the declaration needs the resolved ref and expression; a
    // throw here leaves no declaration logged.
    const auto bound = DimensionBindingService::resolveUIBinding(bindingMode(function), *design, logger);
    if (mode == DimensionInputMode::newVariable && model.replay().isUILoggingEnabled()) {
        // The value is read back from the design, not parsed from the field; 0.0 stands in when
        // the design has none for this ref.
        logger.dimensionVariables().logDimensionVariableDeclaration(
            bound.expression, design->variables().variableValue(bound.ref).value_or(0.0), newVariableFixed, false);
    }
    return {bound.ref, bound.expression};
}

}  // namespace brenmoor
