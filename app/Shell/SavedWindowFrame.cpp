#include "Shell/SavedWindowFrame.hpp"

#include <QWidget>

#include "Utilities/UserDefaults.hpp"

namespace brenmoor {

void SavedWindowFrame::save(const QWidget& window, UserDefaults& defaults, const std::string& key) {
    const QRect frame = window.geometry();
    defaults.set(key, {frame.x(), frame.y(), frame.width(), frame.height()});
}

void SavedWindowFrame::restore(QWidget& window, UserDefaults& defaults, const std::string& key) {
    const auto stored = defaults.object(key);
    if (!stored || !stored->is_array() || stored->size() != 4) return;
    for (const auto& value : *stored) {
        if (!value.is_number_integer()) return;
    }
    const QRect frame(
        (*stored)[0].get<int>(), (*stored)[1].get<int>(), (*stored)[2].get<int>(), (*stored)[3].get<int>());
    if (frame.width() < window.minimumWidth() || frame.height() < window.minimumHeight()) return;
    window.setGeometry(frame);
}

}  // namespace brenmoor
