/*
 * Stores a window's geometry in the settings, applies it again, or places a window over another
 * one.
 */
#include "Shell/SavedWindowFrame.hpp"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "Utilities/UserDefaults.hpp"

namespace brenmoor {

void SavedWindowFrame::save(const QWidget& window, UserDefaults& defaults, const std::string& key) {
    // geometry() leaves out the window's decoration, matching setGeometry() in restore(), so a
    // saved frame does not grow by the title bar each time.
    const QRect frame = window.geometry();
    defaults.set(key, {frame.x(), frame.y(), frame.width(), frame.height()});
}

bool SavedWindowFrame::restore(QWidget& window, UserDefaults& defaults, const std::string& key) {
    const auto stored = defaults.object(key);
    if (!stored || !stored->is_array() || stored->size() != 4) return false;
    for (const auto& value : *stored) {
        // Checked before the get<int>() calls, so a string or a fraction in the settings means no
        // frame instead of an exception.
        if (!value.is_number_integer()) return false;
    }
    const QRect frame(
        (*stored)[0].get<int>(), (*stored)[1].get<int>(), (*stored)[2].get<int>(), (*stored)[3].get<int>());
    if (frame.width() < window.minimumWidth() || frame.height() < window.minimumHeight()) return false;
    window.setGeometry(frame);
    return true;
}

void SavedWindowFrame::placeOver(QWidget& window, const QWidget* anchor) {
    const QScreen* screen = anchor ? anchor->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    QRect frame(QPoint(), window.size());
    frame.moveCenter(anchor ? anchor->frameGeometry().center() : area.center());
    const auto within = [](int start, int length, int areaStart, int areaLength) {
        // On an area from 0 to 1920, a window 800 wide starting at 1500 moves to 1120. One wider
        // than the area starts at the area's edge; the inner max keeps the upper bound from
        // falling below the lower, which std::clamp requires.
        return std::clamp(start, areaStart, std::max(areaStart, areaStart + areaLength - length));
    };
    window.move(within(frame.left(), frame.width(), area.left(), area.width()),
                within(frame.top(), frame.height(), area.top(), area.height()));
}

}  // namespace brenmoor
