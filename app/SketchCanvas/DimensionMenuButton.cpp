/*
 * Lists the dimension kinds the model offers for the editor, then its variables as disabled lines,
 * and opens an input sheet for a chosen kind. The QPointer to that sheet turns null when the
 * dialog deletes itself, which is what lets the next choice open another.
 */
#include "SketchCanvas/DimensionMenuButton.hpp"

#include <QAction>
#include <QMenu>

#include "Sketch/SketchDimensionKind.hpp"
#include "SketchCanvas/DimensionSheetDialog.hpp"
#include "SketchView/DimensionMenuModel.hpp"

namespace brenmoor {

DimensionMenuButton::DimensionMenuButton(SketchEditorState& editor, QWidget* parent)
    : SketchMenuButton("dimensionMenuButton", DimensionMenuModel::toolTip, DimensionMenuModel::icon, parent),
      editor_(editor) {}

DimensionSheetDialog* DimensionMenuButton::openSheet() const { return sheet_.data(); }

void DimensionMenuButton::rebuild(QMenu& menu) {
    const DimensionMenuModel model = DimensionMenuModel::build(editor_);
    menu.addSection(QString::fromUtf8(DimensionMenuModel::dimensionsTitle));
    for (const auto& item : model.dimensions) {
        QAction* action = menu.addAction(QString::fromStdString(item.label));
        action->setObjectName(QString::fromStdString("dimension." + rawValue(item.kind)));
        action->setEnabled(item.isEnabled);
        connect(action, &QAction::triggered, this, [this, kind = item.kind] {
            // A choice made while the earlier sheet still exists is dropped, so this button never
            // has two sheets at once.
            if (sheet_) return;
            sheet_ = DimensionSheetDialog::openInputSheet(editor_, kind, this);
        });
    }
    // Stops before the second heading, which would otherwise stand over nothing.
    if (model.variables.empty()) return;
    menu.addSection(QString::fromUtf8(DimensionMenuModel::variablesTitle));
    // Information only.
    for (const auto& entry : model.variables) menu.addAction(QString::fromStdString(entry))->setEnabled(false);
}

}  // namespace brenmoor
