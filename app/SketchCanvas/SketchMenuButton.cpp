/*
 * Gives a tool button its icon and a menu of its own, which the subclass refills through rebuild
 * whenever it is about to show.
 */
#include "SketchCanvas/SketchMenuButton.hpp"

#include <QMenu>

#include "View3D/SymbolIcon.hpp"

namespace brenmoor {

SketchMenuButton::SketchMenuButton(const char* objectName, const char* toolTip, const char* symbol, QWidget* parent)
    : QToolButton(parent) {
    setObjectName(QString::fromUtf8(objectName));
    setToolTip(QString::fromUtf8(toolTip));
    SymbolIcon::apply(*this, symbol, palette().buttonText().color(), 16);
    setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(this);
    setMenu(menu);
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        // Without this the items of earlier showings would pile up.
        menu->clear();
        rebuild(*menu);
    });
}

}  // namespace brenmoor
