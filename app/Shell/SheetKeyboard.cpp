#include "Shell/SheetKeyboard.hpp"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace brenmoor {

namespace {

bool isField(QWidget* widget) {
    return qobject_cast<QLineEdit*>(widget) || qobject_cast<QComboBox*>(widget) ||
           qobject_cast<QAbstractSpinBox*>(widget);
}

// A line edit inside a combo box or a spin box belongs to that field.
bool isPartOfField(QWidget* widget) {
    for (QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        if (qobject_cast<QComboBox*>(parent) || qobject_cast<QAbstractSpinBox*>(parent)) return true;
    }
    return false;
}

void selectText(QWidget* field) {
    if (auto* edit = qobject_cast<QLineEdit*>(field)) {
        edit->selectAll();
    } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(field)) {
        spin->selectAll();
    } else if (auto* combo = qobject_cast<QComboBox*>(field); combo && combo->lineEdit()) {
        combo->lineEdit()->selectAll();
    }
}

// Only the main action takes Return: an auto-default button would take it
// while it has the focus.
void makeOnlyDefault(QDialog& sheet, QPushButton* mainAction) {
    for (QPushButton* button : sheet.findChildren<QPushButton*>()) {
        if (button == mainAction) continue;
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    if (mainAction) {
        mainAction->setAutoDefault(true);
        mainAction->setDefault(true);
    }
}

// Again as the sheet shows, when its widgets exist (fields and buttons a
// sheet adds later included) and know whether they are shown.
class SheetShowKeys : public QObject {
public:
    SheetShowKeys(QDialog& sheet, QPushButton* mainAction) : QObject(&sheet), mainAction_(mainAction) {
        sheet.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            auto& sheet = *static_cast<QDialog*>(watched);
            makeOnlyDefault(sheet, mainAction_);
            SheetKeyboard::focusFirstField(sheet);
        }
        return false;
    }

private:
    QPointer<QPushButton> mainAction_;
};

}  // namespace

void SheetKeyboard::prepare(QDialog& sheet, QPushButton* mainAction) {
    makeOnlyDefault(sheet, mainAction);
    new SheetShowKeys(sheet, mainAction);
}

bool SheetKeyboard::focusFirstField(QWidget& within) {
    for (QWidget* widget = within.nextInFocusChain(); widget && widget != &within; widget = widget->nextInFocusChain()) {
        if (!isField(widget) || isPartOfField(widget) || !within.isAncestorOf(widget)) continue;
        if (!widget->isVisibleTo(&within) || !widget->isEnabled() || !(widget->focusPolicy() & Qt::TabFocus)) continue;
        widget->setFocus(Qt::TabFocusReason);
        selectText(widget);
        return true;
    }
    return false;
}

}  // namespace brenmoor
