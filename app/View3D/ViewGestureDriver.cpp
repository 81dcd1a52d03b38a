/*
 * Translates Qt mouse events into calls on a gesture recogniser, stamped with the time since
 * construction. Each input passes its resulting gestures to the handler and then sets a single
 * timer for the recogniser's next deadline, so gestures that depend on time passing arrive without
 * further mouse events.
 */
#include "View3D/ViewGestureDriver.hpp"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QStyleHints>
#include <algorithm>
#include <optional>

namespace brenmoor {

namespace {

std::optional<ViewGestureRecognizer::Button> recognizerButton(Qt::MouseButton button) {
    switch (button) {
        case Qt::LeftButton: return ViewGestureRecognizer::Button::left;
        case Qt::RightButton: return ViewGestureRecognizer::Button::right;
        case Qt::MiddleButton: return ViewGestureRecognizer::Button::middle;
        // Other buttons have no counterpart in the recogniser, so their presses and releases never
        // reach it.
        default: return std::nullopt;
    }
}

ViewGestureRecognizer::Modifiers recognizerModifiers(Qt::KeyboardModifiers modifiers) {
    return {.shift = modifiers.testFlag(Qt::ShiftModifier), .control = modifiers.testFlag(Qt::ControlModifier)};
}

Eigen::Vector2f eventPoint(const QMouseEvent& event) {
    const QPointF point = event.position();
    return {static_cast<float>(point.x()), static_cast<float>(point.y())};
}

}  // namespace

ViewGestureDriver::ViewGestureDriver(Handler handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)),
      recognizer_(ViewGestureRecognizer::Milliseconds(QGuiApplication::styleHints()->mouseDoubleClickInterval())) {
    clock_.start();
    deadline_.setSingleShot(true);
    // The timer is single-shot, so it is set again here in case another deadline follows.
    connect(&deadline_, &QTimer::timeout, this, [this] {
        deliver(recognizer_.advance(now()));
        schedule();
    });
}

ViewGestureRecognizer::Milliseconds ViewGestureDriver::now() const {
    return ViewGestureRecognizer::Milliseconds(clock_.elapsed());
}

void ViewGestureDriver::press(const QMouseEvent& event) {
    if (const auto button = recognizerButton(event.button())) {
        deliver(recognizer_.press(*button, eventPoint(event), now(), recognizerModifiers(event.modifiers())));
    }
    schedule();
}

void ViewGestureDriver::move(const QMouseEvent& event) {
    deliver(recognizer_.move(eventPoint(event), now()));
    schedule();
}

void ViewGestureDriver::release(const QMouseEvent& event) {
    if (const auto button = recognizerButton(event.button())) {
        deliver(recognizer_.release(*button, eventPoint(event), now(), recognizerModifiers(event.modifiers())));
    }
    schedule();
}

void ViewGestureDriver::cancel() {
    deliver(recognizer_.cancel());
    schedule();
}

// Runs before schedule() because the handler may change the recogniser, for instance through
// declineLongPress, and the next deadline has to reflect that.
void ViewGestureDriver::deliver(const ViewGestureRecognizer::Gestures& gestures) {
    for (const auto& gesture : gestures) handler_(gesture);
}

void ViewGestureDriver::schedule() {
    const auto next = recognizer_.nextDeadline();
    if (!next) {
        deadline_.stop();
        return;
    }
    // A deadline already past gives a negative wait, say 500 - 512 = -12 ms, which is raised to 0
    // so the timer fires on the next event loop turn. Starting a running timer replaces its old
    // deadline.
    deadline_.start(static_cast<int>(std::max<std::int64_t>(0, (*next - now()).count())));
}

}  // namespace brenmoor
