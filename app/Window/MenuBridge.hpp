#pragma once

#include <vector>

class QMenu;
class QMenuBar;
class QObject;

namespace brenmoor {

struct MenuCommandItem;
struct MenuCommandMenu;

// Fills a menu bar with QActions from the Qt-free menus: titles (the menus'
// own with a mnemonic), shortcuts, enabled states, checkmarks and the
// actions the items call.
namespace MenuBridge {
void fill(QMenuBar& bar, const std::vector<MenuCommandMenu>& menus);
// Fills one menu with the items of a Qt-free menu (the toolbar's dropdowns).
void fillMenu(QMenu& menu, const std::vector<MenuCommandItem>& items);
}  // namespace MenuBridge

}  // namespace brenmoor
