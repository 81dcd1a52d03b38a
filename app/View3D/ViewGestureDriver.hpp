#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>

#include "Scene3D/ViewGestureRecognizer.hpp"

class QMouseEvent;

namespace brenmoor {

// Feeds a widget's mouse events and the time to the gesture recogniser and
// runs its deadlines on a timer; every gesture it recognises goes to the
// handler. Holds no GL and no scene, so it is tested without a display.
class ViewGestureDriver : public QObject {
    Q_OBJECT
public:
    using Gesture = ViewGestureRecognizer::Gesture;
    using Handler = std::function<void(const Gesture&)>;

    // The double-click interval is the platform's.
    ViewGestureDriver(Handler handler, QObject* parent = nullptr);

    // The widget's press, double-click (a second press), move and release.
    void press(const QMouseEvent& event);
    void move(const QMouseEvent& event);
    void release(const QMouseEvent& event);
    // The pointer went away: the press and any waiting click are dropped.
    void cancel();
    // The long press just delivered found nothing: a drag may still follow.
    void declineLongPress() { recognizer_.declineLongPress(); }

private:
    ViewGestureRecognizer::Milliseconds now() const;
    void deliver(const ViewGestureRecognizer::Gestures& gestures);
    void schedule();

    Handler handler_;
    ViewGestureRecognizer recognizer_;
    QElapsedTimer clock_;
    QTimer deadline_;
};

}  // namespace brenmoor
