/*
 * Builds the constraint menu from the catalog and the current selection, and carries out its two
 * kinds of action. The registry overload of build only unpacks the registry; the other does the
 * work and stops at a placeholder before reading the selection. The actions turn failures into a
 * log entry and an editor message.
 */
#include "SketchView/ConstraintMenuModel.hpp"

#include <algorithm>

#include "Design/Constraints/ConstraintRegistry.hpp"
#include "Sketch/AreaDetection/Area2DAdapter.hpp"
#include "Sketch/Services/SketchConstraintApplier.hpp"
#include "Sketch/SketchModel.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "Utilities/AppLogger.hpp"

namespace brenmoor {

namespace {

// This order is the order of the menu's sections. Catalog entries of other categories get no row.
constexpr ConstraintCategory kConstraintMenuCategories[] = {
    ConstraintCategory::geometric, ConstraintCategory::positional, ConstraintCategory::symmetry};

// Areas do not count, so a selection of areas alone is treated like an empty one.
bool hasConstrainableSelection(const std::vector<std::shared_ptr<Element2D>>& selection) {
    return std::any_of(
        selection.begin(), selection.end(), [](const auto& element) { return !elementAs<Area2DAdapter>(element); });
}

void reportConstraintMenuFailure(SketchEditorState& editor, const std::string& message) {
    AppLogger::log(AppLogLevel::warning, AppLogCategory::constraint, message);
    editor.setActionErrorMessage(message);
}

}  // namespace

ConstraintMenuModel ConstraintMenuModel::build(const ConstraintRegistry& registry, const SketchEditorState& editor) {
    return build(registry.isDiscoveryComplete(), registry.allConstraints(), editor);
}

ConstraintMenuModel ConstraintMenuModel::build(bool isDiscoveryComplete, const std::vector<ConstraintMetadata>& catalog,
                                               const SketchEditorState& editor) {
    ConstraintMenuModel menu;
    if (!isDiscoveryComplete) {
        menu.placeholder = "Loading constraints...";
        return menu;
    }
    if (catalog.empty()) {
        menu.placeholder = "No constraints available";
        return menu;
    }
    const auto selection = editor.orderedSelection();
    // Present whatever is selected; the empty name sets it apart from catalog entries.
    menu.sections.push_back({"Point Operations", {{"", "Merge Points", editor.canMergePoints()}}, {}});
    if (!hasConstrainableSelection(selection)) {
        // The hint adds a section and replaces none: the categories still follow, with canApply
        // judging each row.
        menu.sections.push_back({"Selection", {}, "Select elements to see applicable constraints"});
    }
    for (const auto category : kConstraintMenuCategories) {
        Section section{rawValue(category), {}, {}};
        for (const auto& entry : catalog) {
            if (entry.category != category) continue;
            section.rows.push_back(
                {entry.name, entry.displayName, SketchConstraintApplier::canApply(entry, selection)});
        }
        // A category without entries leaves no bare heading.
        if (!section.rows.empty()) menu.sections.push_back(std::move(section));
    }
    return menu;
}

namespace ConstraintMenuActions {

void createConstraint(SketchEditorState& editor, const ConstraintMetadata& metadata) {
    // Failure arrives here as an exception, whereas mergeSelectedPoints reports it by returning
    // false.
    try {
        editor.applyConstraint(metadata.name);
    } catch (const std::exception& error) {
        reportConstraintMenuFailure(
            editor, "Failed to create constraint " + metadata.displayName + ": " + error.what());
    }
}

void mergePoints(SketchEditorState& editor) {
    if (!editor.mergeSelectedPoints()) {
        reportConstraintMenuFailure(editor, "Failed to merge points.");
        return;
    }
    AppLogger::log(AppLogLevel::info, AppLogCategory::constraint, "Points merged successfully.");
}

}  // namespace ConstraintMenuActions

}  // namespace brenmoor
