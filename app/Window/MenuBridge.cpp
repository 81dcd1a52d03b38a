/*
 * Turns the plain menu descriptions into Qt menus, recursing into submenus, and replaces a menu
 * bar's content as a whole. Filling a bar first retires the old menus and then builds new ones, so
 * QMenu and QAction pointers from an earlier fill must not be kept. Filling a single menu appends
 * to what it already holds and clears nothing.
 */
#include "Window/MenuBridge.hpp"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

#include "Window/MenuCommandModel.hpp"

namespace brenmoor {

namespace {

// Titles are shown as written: an ampersand is no mnemonic.
QString literalTitle(const std::string& title) { return QString::fromStdString(title).replace("&", "&&"); }

// The value none ends as UnknownKey, for which Qt has no bindings, so standardKeys then falls
// through to its own empty list.
QKeySequence::StandardKey standardKey(StandardShortcut shortcut) {
    switch (shortcut) {
        case StandardShortcut::newDocument: return QKeySequence::New;
        case StandardShortcut::open: return QKeySequence::Open;
        case StandardShortcut::save: return QKeySequence::Save;
        case StandardShortcut::saveAs: return QKeySequence::SaveAs;
        case StandardShortcut::close: return QKeySequence::Close;
        case StandardShortcut::quit: return QKeySequence::Quit;
        case StandardShortcut::none: break;
    }
    return QKeySequence::UnknownKey;
}

// The platform's keys for the command; where it has none (a platform
// following another desktop's key scheme), the Linux desktop's.
QList<QKeySequence> standardKeys(StandardShortcut shortcut) {
    QList<QKeySequence> keys = QKeySequence::keyBindings(standardKey(shortcut));
    if (!keys.isEmpty()) return keys;
    switch (shortcut) {
        case StandardShortcut::newDocument: return {QKeySequence("Ctrl+N")};
        case StandardShortcut::open: return {QKeySequence("Ctrl+O")};
        case StandardShortcut::save: return {QKeySequence("Ctrl+S")};
        case StandardShortcut::saveAs: return {QKeySequence("Ctrl+Shift+S")};
        case StandardShortcut::close: return {QKeySequence("Ctrl+W")};
        case StandardShortcut::quit: return {QKeySequence("Ctrl+Q")};
        case StandardShortcut::none: break;
    }
    return {};
}

void addItems(QMenu& menu, const std::vector<MenuCommandItem>& items) {
    for (const MenuCommandItem& item : items) {
        switch (item.kind) {
            case MenuItemKind::separator: menu.addSeparator(); break;
            case MenuItemKind::sectionHeader: menu.addSection(literalTitle(item.title)); break;
            case MenuItemKind::label: menu.addAction(literalTitle(item.title))->setEnabled(false); break;
            case MenuItemKind::submenu: {
                QMenu* submenu = menu.addMenu(literalTitle(item.title));
                submenu->setObjectName(QString::fromStdString(item.id));
                // A submenu is greyed out through the action that represents it in its parent
                // menu.
                submenu->menuAction()->setEnabled(item.enabled);
                addItems(*submenu, item.items);
                break;
            }
            case MenuItemKind::command: {
                QAction* action = menu.addAction(literalTitle(item.title));
                action->setObjectName(QString::fromStdString(item.id));
                action->setEnabled(item.enabled);
                // Checkable comes first because only a checkable action can show a check mark.
                action->setCheckable(item.checkable);
                action->setChecked(item.checked);
                if (item.standardShortcut != StandardShortcut::none) {
                    // A standard shortcut wins over the item's own text, and the whole list is set
                    // so that a platform with several bindings for the command honours them all.
                    action->setShortcuts(standardKeys(item.standardShortcut));
                } else if (!item.shortcut.empty()) {
                    action->setShortcut(
                        QKeySequence(QString::fromStdString(item.shortcut), QKeySequence::PortableText));
                }
                // The callback is copied into the connection, so it works after the item list is
                // gone; the signal's checked flag is dropped.
                if (item.action) QObject::connect(action, &QAction::triggered, action, [run = item.action] { run(); });
                break;
            }
        }
    }
}

}  // namespace

void MenuBridge::fillMenu(QMenu& menu, const std::vector<MenuCommandItem>& items) { addItems(menu, items); }

void MenuBridge::fill(QMenuBar& bar, const std::vector<MenuCommandMenu>& menus) {
    // The old menus go once control is back in the event loop: one of them
    // may be open right now.
    for (QMenu* old : bar.findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly)) {
        // Names are cleared on the old submenus and actions because they live on until the
        // deferred deletion, and a lookup by id must find the new ones meanwhile.
        for (QObject* child : old->findChildren<QObject*>()) child->setObjectName(QString());
        old->setObjectName(QString());
        old->deleteLater();
    }
    bar.clear();
    for (const MenuCommandMenu& menu : menus) {
        // The leading ampersand makes the first letter the mnemonic, while those in the title are
        // doubled: "Cut & Join" becomes "&Cut && Join".
        QMenu* qmenu = bar.addMenu("&" + literalTitle(menu.title));
        qmenu->setObjectName(QString::fromStdString(menu.id));
        addItems(*qmenu, menu.items);
    }
}

}  // namespace brenmoor
