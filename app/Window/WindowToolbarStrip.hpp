#pragma once

#include <QPointer>
#include <QWidget>
#include <string>
#include <vector>

#include "Window/WindowToolbar.hpp"

class QHBoxLayout;

namespace brenmoor {

class SketchEditorState;

// The strip of icon buttons along the top of the main area, drawn from the
// toolbar content: plain tool buttons with tooltips, the active tool in the
// accent colour with its variant badge, dividers 16 points high, the
// sketch editor's constraint and dimension menus (built from the editor's
// selection each time they open) and the sketches dropdown. Buttons are
// made again only when the items change; a change of what they show (enabled,
// tint, badge) is made on the buttons in place. A click calls the newest
// content's action.
class WindowToolbarStrip : public QWidget {
    Q_OBJECT
public:
    // `editor`: the sketch editor whose selection the constraint and
    // dimension menus act on; it outlives the strip.
    explicit WindowToolbarStrip(SketchEditorState& editor, QWidget* parent = nullptr);

    void show(WindowToolbarContent content);
    const WindowToolbarContent& content() const { return content_; }

private:
    void rebuild();
    // Brings the item's widget up to date: enabled, tint, badge.
    void refresh(std::size_t index);
    QWidget* makeButton(std::size_t index);
    QWidget* makeSketchesMenu(const ToolbarItem& item);
    QWidget* makeSketchMenu(const ToolbarItem& item);
    static std::string appearance(const WindowToolbarContent& content);
    // The items' ids and kinds in order: what decides the widgets made.
    static std::string structure(const WindowToolbarContent& content);

    SketchEditorState& editor_;
    QHBoxLayout* row_;
    WindowToolbarContent content_;
    std::string shownAppearance_;
    std::string shownStructure_;
    // One per item: its widget, none for a flexible space.
    std::vector<QPointer<QWidget>> widgets_;
};

}  // namespace brenmoor
