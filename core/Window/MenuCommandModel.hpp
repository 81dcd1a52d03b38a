#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace brenmoor {

struct CADMenuModel;

enum class MenuItemKind { command, submenu, separator, sectionHeader, label };

// The platform's own key for an item (the window system knows its keys).
enum class StandardShortcut { none, newDocument, open, save, saveAs, close, quit };

// One entry of a menu, as the menu bar shows it: a command with its state,
// a submenu with its items, a divider, a section header or a plain line.
struct MenuCommandItem {
    // Stable within a build of the menus ("sketch.plane.1", "draw.circle.1").
    std::string id;
    MenuItemKind kind = MenuItemKind::command;
    std::string title;
    // Key sequence in portable text ("Ctrl+Shift+E"); empty for none.
    std::string shortcut;
    StandardShortcut standardShortcut = StandardShortcut::none;
    bool enabled = true;
    // Whether the item can carry a checkmark, and whether it does.
    bool checkable = false;
    bool checked = false;
    bool destructive = false;
    std::vector<MenuCommandItem> items;
    // What choosing the item does; none for anything but a command.
    std::function<void()> action;
};

struct MenuCommandMenu {
    std::string id;
    std::string title;
    std::vector<MenuCommandItem> items;
};

// The File menu's own commands, which belong to the application rather than
// to a document window.
struct ApplicationMenuCommands {
    std::function<void()> newDocument = [] {};
    std::function<void()> openDocument = [] {};
    std::function<void(const std::string& path)> openRecent = [](const std::string&) {};
    std::function<void()> clearRecent = [] {};
    std::function<void()> save = [] {};
    std::function<void()> saveAs = [] {};
    std::function<void()> close = [] {};
    std::function<void()> quit = [] {};
    // Most recent first.
    std::vector<std::string> recentFiles;
};

// The menu bar built from a window's menu model, without any widget: File,
// View, Sketch, Draw, Modify, Constrain, Dimension, Body and Component. Every
// state comes from the model given to build(); an item, when chosen, reads
// the model again through `currentModel` and calls its member (nothing
// without a model), except the "Other Sketches" items, which keep the
// switchSketch of the model they were built from.
namespace MenuCommandModel {

// The model the menus act on at the moment an item is chosen; null when no
// document window is there.
using ModelSource = std::function<const CADMenuModel*()>;

std::vector<MenuCommandMenu> build(const CADMenuModel* model, const ModelSource& currentModel,
                                   const ApplicationMenuCommands& application);

// The title of the first three Sketch items: the plane's name, else
// "Sketch <index + 1>".
std::string planeLabel(const CADMenuModel* model, int index);

// Whether two builds show the same: ids, kinds, titles, shortcuts, enabled
// states and checkmarks, the actions aside. A window redraws its menu bar
// only when they differ.
bool sameAppearance(const std::vector<MenuCommandMenu>& a, const std::vector<MenuCommandMenu>& b);

// Depth-first search by id through menus and submenus; null when absent.
const MenuCommandItem* findItem(const std::vector<MenuCommandMenu>& menus, std::string_view id);

}  // namespace MenuCommandModel

}  // namespace brenmoor
