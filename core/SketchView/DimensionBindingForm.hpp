#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Commands/UIDimensionBindingMode.hpp"
#include "Sketch/SketchDimensionBinding.hpp"
#include "Utilities/EnumText.hpp"

namespace brenmoor {

class SketchModel;

// How a dimension's value is bound, as the dimension sheets offer it.
enum class DimensionInputMode { constant, existingVariable, newVariable };

template <>
struct EnumTextTable<DimensionInputMode> {
    static constexpr EnumText<DimensionInputMode> entries[] = {
        {DimensionInputMode::constant, "constant"},
        {DimensionInputMode::existingVariable, "existingVariable"},
        {DimensionInputMode::newVariable, "newVariable"},
    };
};

// "Constant", "Existing Variable", "New Variable".
std::string title(DimensionInputMode mode);

// The fields of the "Bind To" form that the dimension input sheet and the
// in-place dimension editor share, and how they become a binding. The texts
// are checked only when the binding is resolved. A plain value: the sheet
// that shows it alone edits it (the change rule, ChangeSignal.hpp).
struct DimensionBindingForm {
    DimensionInputMode mode = DimensionInputMode::constant;
    std::string constantValueText;
    std::string existingVariableName;
    std::string newVariableName;
    std::string newVariableValueText;
    bool newVariableFixed = true;

    // The choice the fields express, for a dimension whose script line
    // calls `function` ("length"; empty for none).
    UIDimensionBindingMode bindingMode(std::string_view function = {}) const;
    // Binds the fields in the model's design: a constant or a new variable
    // becomes a design variable, and a new one is declared in the script
    // while the model logs edits. A constant the script's `function` would
    // refuse is refused in its words. Throws DimensionBindingError; a
    // failure makes nothing.
    SketchDimensionBinding resolve(SketchModel& model, std::string_view function = {}) const;
};

}  // namespace brenmoor
