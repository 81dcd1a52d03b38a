#pragma once

#include <string>
#include <variant>

#include "Design/Constraints/DimensionBindingService.hpp"

namespace brenmoor {

class CADCommandLogger;
class Design;

// What the dimension editor chose as a dimension's value.
struct UIDimensionConstant {
    std::string valueText;  // a number typed by the user
    // The constraint function of the dimension's script line ("length"),
    // whose rule the number follows as the script's does; empty for none.
    std::string function{};
};
struct UIDimensionExistingVariable {
    std::string name;  // a dimension variable already registered
};
struct UIDimensionNewVariable {
    std::string name;
    std::string initialValueText;
    bool isFixed = false;
};
using UIDimensionBindingMode = std::variant<UIDimensionConstant, UIDimensionExistingVariable, UIDimensionNewVariable>;

namespace DimensionBindingService {

// Binds the editor's choice: a constant becomes a new fixed variable, an
// existing variable its own reference, a new variable a new reference whose
// name the logger's registry learns (the caller writes its declaration).
// Every check comes before anything is made, so a failure changes nothing.
// Throws DimensionBindingError.
DimensionBindingResult resolveUIBinding(const UIDimensionBindingMode& mode, Design& design,
                                        CADCommandLogger& commandLogger);

}  // namespace DimensionBindingService

}  // namespace brenmoor
