/*
 * Drives one dimension dialog from its first fill to its close. Seeding reads the editor's
 * selection and the model's variables into the form once; applying checks the selection again,
 * resolves the form into a binding and hands that to the editor. An exception on the way becomes
 * the error message and leaves the sheet presented.
 */
#include "SketchView/DimensionInputSheet.hpp"

#include "Commands/CADCommandError.hpp"
#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADDimensionVariableBook.hpp"
#include "Sketch/Services/SketchDimensionApplier.hpp"
#include "Sketch/SketchDimensionSelection.hpp"
#include "Sketch/SketchModel.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "Utilities/NumericFormatting.hpp"

namespace brenmoor {

DimensionInputSheet::DimensionInputSheet(SketchEditorState& editor, SketchDimensionKind kind)
    : editor_(editor), kind_(kind) {}

std::string DimensionInputSheet::title() const { return brenmoor::title(kind_); }

void DimensionInputSheet::seedIfNeeded() {
    // Later calls return here, so that showing the sheet again does not overwrite what the user
    // has typed.
    if (didSeed_) return;
    didSeed_ = true;
    const auto& model = *editor_.model();
    const double value = SketchDimensionApplier::defaultValue(kind_, editor_.dimensionSelection());
    form.constantValueText = NumericFormatting::format(value);
    form.newVariableValueText = form.constantValueText;
    const auto names = variableNames();
    // Both this and the next line test for an empty list, since front() on an empty vector is
    // undefined.
    form.mode = names.empty() ? DimensionInputMode::constant : DimensionInputMode::existingVariable;
    form.existingVariableName = names.empty() ? std::string() : names.front();
    form.newVariableName = model.commandLogger()->dimensionVariables().suggestDimensionVariableName("d");
    form.newVariableFixed = true;
}

std::vector<std::string> DimensionInputSheet::variableNames() const {
    std::vector<std::string> names;
    for (const auto& variable : editor_.model()->naming().dimensionVariableDescriptors())
        names.push_back(variable.name);
    return names;
}

bool DimensionInputSheet::apply() {
    try {
        if (!SketchDimensionApplier::canApply(kind_, editor_.dimensionSelection())) {
            throw CADCommandError::invalidReference(SketchDimensionApplier::selectionRequirement(kind_));
        }
        // The selection check stands before this line because resolving can already create a
        // variable and log its declaration.
        const auto binding = form.resolve(*editor_.model(), SketchDimensionApplier::scriptFunction(kind_));
        editor_.applyDimension(kind_, binding);
    } catch (const std::exception& error) {
        errorMessage = error.what();
        return false;
    }
    // Reached only when nothing threw.
    isPresented_ = false;
    return true;
}

}  // namespace brenmoor
