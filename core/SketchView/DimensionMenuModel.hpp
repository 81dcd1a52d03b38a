#pragma once

#include <string>
#include <vector>

#include "Sketch/SketchDimensionKind.hpp"

namespace brenmoor {

class SketchEditorState;

// The sketch toolbar's dimension menu as data, built afresh each time it
// opens: the six kinds, each enabled when it fits the selection, and the
// document's dimension variables for information. A plain value its menu
// button owns (the change rule, ChangeSignal.hpp).
struct DimensionMenuModel {
    struct Item {
        std::string label;
        SketchDimensionKind kind;
        bool isEnabled = false;
    };

    static constexpr const char* icon = "ruler";
    static constexpr const char* toolTip = "Dimensions";
    static constexpr const char* dimensionsTitle = "Dimensions";
    static constexpr const char* variablesTitle = "Variables";

    std::vector<Item> dimensions;
    // "<name> = <value> (<status>)", by name; no section when empty.
    std::vector<std::string> variables;

    static DimensionMenuModel build(const SketchEditorState& editor);
};

}  // namespace brenmoor
