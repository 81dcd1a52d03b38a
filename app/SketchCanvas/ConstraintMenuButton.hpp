#pragma once

#include "SketchCanvas/SketchMenuButton.hpp"

class QMenu;

namespace brenmoor {

class SketchEditorState;

// The sketch toolbar's "link" menu: "Merge Points" and the catalog's
// non-dimensional constraints, rebuilt each time it opens from the editor's
// selection, each row marked by whether it fits; choosing one applies it.
class ConstraintMenuButton : public SketchMenuButton {
    Q_OBJECT
public:
    ConstraintMenuButton(SketchEditorState& editor, QWidget* parent);

protected:
    void rebuild(QMenu& menu) override;

private:
    SketchEditorState& editor_;
};

}  // namespace brenmoor
