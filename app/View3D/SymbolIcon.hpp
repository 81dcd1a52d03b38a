#pragma once

#include <QColor>
#include <QIcon>
#include <string_view>

class QAbstractButton;
class QLabel;

namespace brenmoor {

// The view's small glyphs, painted here under their symbol names ("eye",
// "eye.slash", "exclamationmark.triangle.fill", "chevron.down",
// "chevron.right", "magnifyingglass", "xmark.circle.fill",
// "smallcircle.filled.circle", "cube", "square.on.square", "ruler", "link",
// "checkmark.circle.fill", "xmark.circle", "arrow.clockwise", "stop.fill",
// "play.fill"). A widget showing
// one carries its name in the property "symbol".
namespace SymbolIcon {

// A blank icon for a name without a drawing.
QIcon icon(std::string_view name, const QColor& color, int size = 16);
bool isKnown(std::string_view name);
void apply(QAbstractButton& button, std::string_view name, const QColor& color, int size = 12);
void apply(QLabel& label, std::string_view name, const QColor& color, int size = 12);

}  // namespace SymbolIcon

}  // namespace brenmoor
