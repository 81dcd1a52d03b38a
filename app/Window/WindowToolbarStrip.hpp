#pragma once

#include <QWidget>
#include <string>

#include "Window/WindowToolbar.hpp"

class QHBoxLayout;

namespace brenmoor {

class SketchEditorState;

// The strip of icon buttons along the top of the main area, drawn from the
// toolbar content: plain tool buttons with tooltips, the active tool in the
// accent colour with its variant badge, dividers 16 points high, the
// sketch editor's constraint and dimension menus (built from the editor's
// selection each time they open) and the sketches dropdown. Buttons are
// made again only when what they show changes; a click calls the newest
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
    QWidget* makeButton(std::size_t index);
    QWidget* makeSketchesMenu(const ToolbarItem& item);
    QWidget* makeSketchMenu(const ToolbarItem& item);
    static std::string appearance(const WindowToolbarContent& content);

    SketchEditorState& editor_;
    QHBoxLayout* row_;
    WindowToolbarContent content_;
    std::string shownAppearance_;
};

}  // namespace brenmoor
