#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Design/Bodies/BodyAppearance.hpp"
#include "Design/Bodies/BodyFinish.hpp"
#include "Window/WindowPrompts.hpp"

namespace brenmoor {

class DocumentWindowState;
class WindowDocumentSession;

// The three actions on the body or point selected in the 3D view that write
// one script line each: a body exported from the component being edited
// (the "Export Body" alert), a topology point exported as an anchor (the
// "Export Point as Anchor" alert), and a body's colour and finish (the
// "Body Color" sheet). Each begin operation checks its preconditions and
// raises its alert or sheet; the confirming one records the line and
// closes it. Their questions and typed texts live in the window state.
// Main thread only.
class BodyExportSheets {
public:
    static constexpr const char* exportBodyMessage =
        "Name this exported body \u2014 it labels the part when the component is placed.";
    static constexpr const char* exportPointMessage =
        "Name this anchor \u2014 each placed instance exposes it as \u00abinstance\u00bb.\u00abanchor\u00bb.";

    explicit BodyExportSheets(std::shared_ptr<DocumentWindowState> state);

    // ---- "Export Body" ----
    // Only while a component is edited and a body is selected: the earliest
    // selected one, its name prefilled.
    void beginExportSelectedBody();
    // The export line (without a name when it is blank or the body's own);
    // nothing once the component edit ended. Closes the alert.
    void confirmExportSelectedBody();
    void cancelExportSelectedBody();

    // ---- "Export Point as Anchor" ----
    // The point's name when exactly one point is selected and it is a body's
    // topology point.
    std::optional<std::string> selectedTopologyPointVariable() const;
    void beginExportSelectedPoint();
    // A blank anchor name records nothing. Closes the alert.
    void confirmExportSelectedPoint();
    void cancelExportSelectedPoint();

    // ---- "Body Color" ----
    // The earliest selected body's look, or the default grey and glossy.
    void beginSetBodyColor();
    // Sets the body's look, redraws the scene and records the colour line
    // (none while the script replays). Closes the sheet.
    void applyPickedColor();
    // Closes the sheet; the body keeps its look.
    void cancelColorPicker();
    // Components clamped into 0 … 1 (a wide colour space's well may go beyond).
    static BodyAppearance appearance(const PickedColor& color, BodyFinish finish);

private:
    bool componentEditing() const;
    WindowDocumentSession& session() const;

    std::shared_ptr<DocumentWindowState> state_;
};

}  // namespace brenmoor
