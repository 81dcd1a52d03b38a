#include "Bridge/StyleAnimationPacer.hpp"

#include <QElapsedTimer>
#include <QEvent>
#include <QVariant>

namespace brenmoor {

namespace {

// The time of the last frame let through, kept on the animated object so
// that it goes with it.
constexpr const char* lastAnimationFrameProperty = "_brenmoor_lastAnimationFrame";

qint64 pacerClockMilliseconds() {
    static const QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

}  // namespace

StyleAnimationPacer::StyleAnimationPacer(QObject* parent, std::chrono::milliseconds interval)
    : QObject(parent), interval_(interval) {}

bool StyleAnimationPacer::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::StyleAnimationUpdate) return false;
    const qint64 now = pacerClockMilliseconds();
    const QVariant last = watched->property(lastAnimationFrameProperty);
    if (last.isValid() && now - last.toLongLong() < interval_.count()) {
        // Swallowed but accepted: the animation keeps running.
        event->accept();
        return true;
    }
    watched->setProperty(lastAnimationFrameProperty, now);
    return false;
}

}  // namespace brenmoor
