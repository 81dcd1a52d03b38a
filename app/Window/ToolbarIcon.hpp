#pragma once

#include <QColor>
#include <QIcon>
#include <string_view>

namespace brenmoor {

// The toolbar's monochrome glyphs, painted under the names the toolbar
// gives them ("cursorarrow", "toolbar_fillet", "move.3d"…); the 3D view's
// symbols serve the names they share. Tinted with the colour given.
namespace ToolbarIcon {

QIcon icon(std::string_view name, const QColor& color, int size = 16);
bool isKnown(std::string_view name);

}  // namespace ToolbarIcon

}  // namespace brenmoor
