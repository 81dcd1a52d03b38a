#pragma once

#include <QPointer>

#include "SketchCanvas/SketchMenuButton.hpp"

class QMenu;

namespace brenmoor {

class DimensionSheetDialog;
class SketchEditorState;

// The sketch toolbar's "ruler" menu: its items are built each time it opens
// from the editor's selection; an enabled kind opens the dimension input
// sheet for it.
class DimensionMenuButton : public SketchMenuButton {
    Q_OBJECT
public:
    DimensionMenuButton(SketchEditorState& editor, QWidget* parent);

    // The sheet the last chosen item opened, while it is open.
    DimensionSheetDialog* openSheet() const;

protected:
    void rebuild(QMenu& menu) override;

private:
    SketchEditorState& editor_;
    QPointer<DimensionSheetDialog> sheet_;
};

}  // namespace brenmoor
