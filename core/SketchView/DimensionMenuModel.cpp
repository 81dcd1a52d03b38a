/*
 * Builds the contents of the dimension menu from the editor's present state. A fixed table gives
 * the order and wording of the kinds, and each one is tested against the current selection to set
 * its enabled flag. The variables follow as finished text rows, in the order the model's naming
 * service returns them.
 */
#include "SketchView/DimensionMenuModel.hpp"

#include "Sketch/Services/SketchDimensionApplier.hpp"
#include "Sketch/SketchDimensionSelection.hpp"
#include "Sketch/SketchModel.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "Utilities/NumericFormatting.hpp"

namespace brenmoor {

namespace {

// The radius item covers arcs too, unlike the kind's own title.
struct DimensionMenuEntry {
    const char* label;
    SketchDimensionKind kind;
};
constexpr DimensionMenuEntry kDimensionMenuEntries[] = {
    {"Point Distance", SketchDimensionKind::pointDistance},
    {"Point-Line Distance", SketchDimensionKind::pointLineDistance},
    {"Parallel Distance", SketchDimensionKind::parallelDistance},
    {"Line Length", SketchDimensionKind::lineLength},
    {"Circle / Arc Radius", SketchDimensionKind::circleRadius},
    {"Line Angle", SketchDimensionKind::lineAngle},
};

}  // namespace

DimensionMenuModel DimensionMenuModel::build(const SketchEditorState& editor) {
    DimensionMenuModel menu;
    const auto selection = editor.dimensionSelection();
    for (const auto& entry : kDimensionMenuEntries) {
        // The test is the one DimensionInputSheet::apply makes again before binding, so menu and
        // sheet judge a selection by the same rule.
        menu.dimensions.push_back({entry.label, entry.kind, SketchDimensionApplier::canApply(entry.kind, selection)});
    }
    for (const auto& variable : editor.model()->naming().dimensionVariableDescriptors()) {
        menu.variables.push_back(variable.name + " = " + NumericFormatting::format(variable.value) + " (" +
                                 variable.statusLabel() + ")");
    }
    return menu;
}

}  // namespace brenmoor
