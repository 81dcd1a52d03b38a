#pragma once

#include <QWidget>
#include <string>
#include <vector>

#include "Window/MenuCommandModel.hpp"
#include "Window/WindowToolbar.hpp"

class QHBoxLayout;
class QMenu;

namespace brenmoor {

// The strip of icon buttons along the top of the main area, drawn from the
// toolbar content: plain tool buttons with tooltips, the active tool in the
// accent colour with its variant badge, dividers 16 points high, and the
// constraint, dimension and sketches dropdowns. Buttons are made again
// only when what they show changes; a click calls the newest content's action.
class WindowToolbarStrip : public QWidget {
    Q_OBJECT
public:
    explicit WindowToolbarStrip(QWidget* parent = nullptr);

    // `menus`: the menu bar's menus, whose "constrain" and "dimension"
    // items fill the two dropdowns.
    void show(WindowToolbarContent content, const std::vector<MenuCommandMenu>& menus);
    const WindowToolbarContent& content() const { return content_; }

private:
    void rebuild();
    QWidget* makeButton(std::size_t index);
    QWidget* makeDropdown(const ToolbarItem& item);
    static std::string appearance(const WindowToolbarContent& content);

    QHBoxLayout* row_;
    WindowToolbarContent content_;
    std::string shownAppearance_;
    // The dropdowns are filled from these as they open.
    std::vector<MenuCommandMenu> menus_;
};

}  // namespace brenmoor
