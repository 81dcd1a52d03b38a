#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brenmoor {

class DocumentWindowState;
struct CADMenuModel;

enum class ToolbarItemKind { button, divider, flexibleSpace, constraintMenu, dimensionMenu, sketchesMenu };

// How a toolbar control is drawn: the foreground, and whether the image is
// one of the application's own (drawn as a template) or a symbol.
enum class ToolbarTint { primary, accent, orange };

// One control of the toolbar strip, left to right.
struct ToolbarItem {
    ToolbarItemKind kind = ToolbarItemKind::button;
    // Stable name for tests and the window ("tool.drawCircle", "body.boolean").
    std::string id{};
    // A symbol name, or the application's own image ("toolbar_fillet").
    std::string image{};
    bool applicationImage = false;
    std::string help{};
    bool enabled = true;
    ToolbarTint tint = ToolbarTint::primary;
    bool destructive = false;
    // The tool's variant, shown over its image ("2", "3").
    std::optional<std::string> badge{};
    std::function<void()> action{};
};

// One entry of the sketches menu.
struct SketchesMenuEntry {
    bool separator = false;
    std::string title{};
    bool checked = false;
    bool enabled = true;
    std::function<void()> action{};
};

// What the toolbar shows now: the sketch tools in the sketch editor, the
// body tools in the 3D view, both ending with the sketches menu; all of it
// disabled while the sketch model is busy.
struct WindowToolbarContent {
    bool enabled = true;
    std::vector<ToolbarItem> items{};
    std::vector<SketchesMenuEntry> sketchesMenu{};

    // The item of that id; nothing when it is not shown.
    const ToolbarItem* item(const std::string& id) const;
};

// Builds the toolbar from the window state and the menu model built from it
// at the same time: both call the same window actions.
namespace WindowToolbar {
WindowToolbarContent build(const std::shared_ptr<DocumentWindowState>& state, const CADMenuModel& menu);
}

}  // namespace brenmoor
