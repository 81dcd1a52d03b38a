#pragma once

#include <QToolButton>

class QMenu;

namespace brenmoor {

// A toolbar button of the sketch editor that pops up its menu at once; the
// menu's items are built anew each time it is about to show, so they follow
// the selection without rebuilding on every change of the model.
class SketchMenuButton : public QToolButton {
    Q_OBJECT
public:
    SketchMenuButton(const char* objectName, const char* toolTip, const char* symbol, QWidget* parent);

protected:
    // Fills the emptied menu.
    virtual void rebuild(QMenu& menu) = 0;
};

}  // namespace brenmoor
