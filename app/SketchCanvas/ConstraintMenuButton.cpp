/*
 * Turns a ConstraintMenuModel built from the registry and the editor into menu entries, and a
 * chosen entry into a call on ConstraintMenuActions. The model settles titles, hints and which
 * rows are enabled; rebuild only maps them to actions. An action keeps just its row's name, and
 * the registry is asked again when it fires.
 */
#include "SketchCanvas/ConstraintMenuButton.hpp"

#include <QAction>
#include <QMenu>

#include "Design/Constraints/ConstraintRegistry.hpp"
#include "SketchView/ConstraintMenuModel.hpp"
#include "View3D/SymbolIcon.hpp"

namespace brenmoor {

namespace {

QIcon constraintRowIcon(const ConstraintMenuModel::Row& row) {
    return SymbolIcon::icon(row.icon(), row.isEnabled ? QColor(52, 199, 89) : QColor(142, 142, 147));
}

}  // namespace

ConstraintMenuButton::ConstraintMenuButton(SketchEditorState& editor, QWidget* parent)
    : SketchMenuButton("constraintMenuButton", ConstraintMenuModel::toolTip, ConstraintMenuModel::icon, parent),
      editor_(editor) {}

void ConstraintMenuButton::rebuild(QMenu& menu) {
    const ConstraintRegistry& registry = ConstraintRegistry::shared();
    const ConstraintMenuModel model = ConstraintMenuModel::build(registry, editor_);
    // The placeholder replaces the whole menu with one disabled line.
    if (model.placeholder) {
        menu.addAction(QString::fromStdString(*model.placeholder))->setEnabled(false);
        return;
    }
    for (const auto& section : model.sections) {
        menu.addSection(QString::fromStdString(section.title));
        if (section.hint) menu.addAction(QString::fromStdString(*section.hint))->setEnabled(false);
        for (const auto& row : section.rows) {
            QAction* action = menu.addAction(constraintRowIcon(row), QString::fromStdString(row.title));
            // An empty name marks the merge row, which has no registry entry; a row named
            // "parallel" would become "constraint.parallel".
            action->setObjectName(QString::fromStdString(row.name.empty() ? "mergePoints" : "constraint." + row.name));
            action->setEnabled(row.isEnabled);
            action->setProperty("symbol", QString::fromUtf8(row.icon()));
            // The name is copied because the model is gone when the action fires; a name without
            // metadata does nothing.
            connect(action, &QAction::triggered, this, [this, name = row.name] {
                if (name.empty()) return ConstraintMenuActions::mergePoints(editor_);
                if (const auto metadata = ConstraintRegistry::shared().constraintMetadata(name)) {
                    ConstraintMenuActions::createConstraint(editor_, *metadata);
                }
            });
        }
    }
}

}  // namespace brenmoor
