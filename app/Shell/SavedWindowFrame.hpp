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
// than the window's minimum size included).
void restore(QWidget& window, UserDefaults& defaults, const std::string& key);

}  // namespace SavedWindowFrame

}  // namespace brenmoor
