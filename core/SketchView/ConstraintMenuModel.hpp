#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Design/Constraints/ConstraintDefinitionCatalog.hpp"

namespace brenmoor {

class ConstraintRegistry;
class SketchEditorState;

// The sketch toolbar's constraint menu as data, built afresh each time it
// opens: "Merge Points", then the catalog's geometric, positional and
// symmetry constraints by category, each row marked by whether it fits the
// selection. Judging the fit builds nothing. Dimensional constraints are the
// dimension menu's. A plain value its menu button owns (the change rule,
// ChangeSignal.hpp).
struct ConstraintMenuModel {
    struct Row {
        std::string name;  // the catalog key; empty for "Merge Points"
        std::string title;
        bool isEnabled = false;
        // A green "checkmark.circle.fill" when it fits, otherwise a grey
        // "xmark.circle".
        const char* icon() const { return isEnabled ? "checkmark.circle.fill" : "xmark.circle"; }
    };
    struct Section {
        std::string title;
        std::vector<Row> rows;
        // A disabled line of text in place of rows.
        std::optional<std::string> hint;
    };

    static constexpr const char* icon = "link";
    static constexpr const char* toolTip = "Constraints";

    // "Loading constraints..." or "No constraints available", alone and
    // disabled, in place of every section.
    std::optional<std::string> placeholder;
    std::vector<Section> sections;

    static ConstraintMenuModel build(const ConstraintRegistry& registry, const SketchEditorState& editor);
    static ConstraintMenuModel build(bool isDiscoveryComplete, const std::vector<ConstraintMetadata>& catalog,
                                     const SketchEditorState& editor);
};

// What the menu's rows do. Failures are logged as warnings and shown through
// the model's action error message; nothing is thrown.
namespace ConstraintMenuActions {
void createConstraint(SketchEditorState& editor, const ConstraintMetadata& metadata);
void mergePoints(SketchEditorState& editor);
}  // namespace ConstraintMenuActions

}  // namespace brenmoor
