#pragma once

#include <optional>
#include <string>
#include <vector>

namespace brenmoor {

class DocumentWindowState;

// The named colours of the main area's overlay texts.
enum class MainAreaColor { primary, accent, green, purple, orange };

struct MainAreaText {
    std::string text{};
    MainAreaColor color = MainAreaColor::primary;
    // A symbol shown before the text, when there is one.
    std::string image{};
    friend bool operator==(const MainAreaText&, const MainAreaText&) = default;
};

// What the main area's overlays say: the 3D view's selection status and
// projection toggle, the sketch editor's plane label, and the
// component-edit banner of both.
namespace WindowMainArea {

// The hint, then a line per kind of selection that holds something.
std::vector<MainAreaText> selectionStatus(const DocumentWindowState& state);
// The projection a click switches to.
MainAreaText projectionToggle(bool usesOrthographicProjection);
// "Editing: XY Plane".
std::string sketchPlaneLabel(const DocumentWindowState& state);
std::optional<MainAreaText> componentEditBanner(const DocumentWindowState& state);
// Whether the mesh indicator ("Generating mesh…") is up.
bool isGeneratingMesh(const DocumentWindowState& state);

}  // namespace WindowMainArea

}  // namespace brenmoor
