#pragma once

#include <string>

class QWidget;

namespace brenmoor {

class UserDefaults;

// A top-level window's frame kept in the settings under its key, as four
// integers x, y, width, height.
namespace SavedWindowFrame {

void save(const QWidget& window, UserDefaults& defaults, const std::string& key);
// Leaves the window as it is when nothing usable is stored (a frame smaller
// than the window's minimum size included); true when a frame was applied.
bool restore(QWidget& window, UserDefaults& defaults, const std::string& key);
// A window without a kept frame opens centred over the window that asked
// for it (the screen's middle when none), whole on that screen, rather than
// wherever the window manager finds room: a screen edge, or half off it.
void placeOver(QWidget& window, const QWidget* anchor);

}  // namespace SavedWindowFrame

}  // namespace brenmoor
