#pragma once

#include <QObject>
#include <chrono>

namespace brenmoor {

// Bounds how often a style animation (a busy progress bar's moving chunk)
// repaints its widget. The style asks for a frame at 60 Hz, and beside an
// OpenGL view every repaint recomposes the whole window; on a software
// renderer that took most of the main thread while a script ran. The
// animation's position follows the clock, so fewer frames only make its
// motion coarser. Install it on the application.
class StyleAnimationPacer : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultInterval{100};

    explicit StyleAnimationPacer(QObject* parent = nullptr, std::chrono::milliseconds interval = defaultInterval);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::chrono::milliseconds interval_;
};

}  // namespace brenmoor
