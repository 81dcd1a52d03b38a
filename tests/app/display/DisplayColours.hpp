// Colour checks shared by the display tests: a pixel read from the screen
// is compared within a tolerance, since shading and antialiasing move its
// channels a little.
#pragma once

#include <QColor>
#include <algorithm>

namespace brenmoor::displaytest {

// Grey: no channel more than 12 from another.
inline bool isGrey(const QColor& color) {
    const int high = std::max({color.red(), color.green(), color.blue()});
    const int low = std::min({color.red(), color.green(), color.blue()});
    return high - low <= 12;
}

}  // namespace brenmoor::displaytest
