/*
 * Two pieces of state drive the recognition: the press being held, and a finished click waiting to
 * see whether a second one follows. press(), move() and release() first run advance() for their
 * own time, so whatever fell due earlier comes out before the event's own gestures. The waiting
 * click is reported at its deadline, dropped in favour of a double click, or sent out first when
 * the second press turns into a drag or long press. Times passed in must share one clock.
 */
#include "Scene3D/ViewGestureRecognizer.hpp"

#include <algorithm>

namespace brenmoor {

using RecognizedGesture = ViewGestureRecognizer::Gesture;

void ViewGestureRecognizer::flushPendingClick(Gestures& out) {
    if (!pendingClick_) return;
    out.push_back({.kind = RecognizedGesture::Kind::singleClick,
                   .position = pendingClick_->position,
                   .togglesSelection = pendingClick_->togglesSelection});
    pendingClick_.reset();
}

ViewGestureRecognizer::Gestures ViewGestureRecognizer::advance(Milliseconds time) {
    Gestures out;
    // A press at 1000 ms becomes a long press at 1400 ms, that instant included, to match
    // nextDeadline(); with a strict comparison a caller waking exactly then would get nothing.
    if (press_ && press_->phase == Phase::waiting && press_->button == Button::left &&
        time >= press_->time + longPressDuration) {
        press_->phase = Phase::longPressed;
        // The first click of a double click that became a long press was a
        // click of its own.
        if (press_->second) flushPendingClick(out);
        out.push_back({.kind = RecognizedGesture::Kind::longPress, .position = press_->last});
    }
    // While the second press is held the first click may wait past its deadline, because the
    // release can still turn both into a double click.
    if (pendingClick_ && !pendingClickSuspended() && time >= pendingClick_->deadline) flushPendingClick(out);
    return out;
}

std::optional<ViewGestureRecognizer::Milliseconds> ViewGestureRecognizer::nextDeadline() const {
    std::optional<Milliseconds> next;
    auto consider = [&](Milliseconds at) { next = next ? std::min(*next, at) : at; };
    if (press_ && press_->phase == Phase::waiting && press_->button == Button::left) {
        consider(press_->time + longPressDuration);
    }
    if (pendingClick_ && !pendingClickSuspended()) consider(pendingClick_->deadline);
    return next;
}

ViewGestureRecognizer::Gestures ViewGestureRecognizer::press(Button button, const Eigen::Vector2f& position,
                                                             Milliseconds time, Modifiers modifiers) {
    Gestures out = advance(time);
    // A second button while one is held changes nothing.
    if (press_) return out;
    // advance() has already flushed an expired click: with an interval of 500 ms, a click released
    // at 100 ms pairs with a press up to 599 ms.
    bool second = button == Button::left && pendingClick_ &&
                  (position - pendingClick_->position).norm() <= allowableMovement;
    if (!second) flushPendingClick(out);
    // The kind of drag is settled here; letting go of Shift later does not change it.
    bool pans = button != Button::left || modifiers.shift;
    press_ = Press{.button = button,
                   .start = position,
                   .last = position,
                   .time = time,
                   .drag = pans ? DragKind::pan : DragKind::orbit,
                   .second = second};
    return out;
}

ViewGestureRecognizer::Gestures ViewGestureRecognizer::move(const Eigen::Vector2f& position, Milliseconds time) {
    Gestures out = advance(time);
    if (!press_ || press_->phase == Phase::longPressed) return out;
    if (press_->phase == Phase::waiting || press_->phase == Phase::declined) {
        if ((position - press_->start).norm() <= allowableMovement) return out;
        press_->phase = Phase::dragging;
        if (press_->second) flushPendingClick(out);
        out.push_back({.kind = RecognizedGesture::Kind::dragBegan, .position = press_->start, .drag = press_->drag});
    }
    // The first move of a drag carries the whole way from the press.
    out.push_back({.kind = RecognizedGesture::Kind::dragMoved,
                   .position = position,
                   .previous = press_->last,
                   .drag = press_->drag});
    press_->last = position;
    return out;
}

ViewGestureRecognizer::Gestures ViewGestureRecognizer::release(Button button, const Eigen::Vector2f& position,
                                                               Milliseconds time, Modifiers modifiers) {
    Gestures out = advance(time);
    if (!press_ || press_->button != button) return out;
    Press ended = *press_;
    press_.reset();
    if (ended.phase == Phase::dragging) {
        // The drag ends where the last move left it; the release position is not used.
        out.push_back({.kind = RecognizedGesture::Kind::dragEnded, .position = ended.last, .drag = ended.drag});
        return out;
    }
    // A press that became a long press, taken or declined, ends without a click, as does a right
    // or middle press that was not dragged.
    if (ended.phase != Phase::waiting || ended.button != Button::left) return out;
    if (ended.second) {
        pendingClick_.reset();
        out.push_back({.kind = RecognizedGesture::Kind::doubleClick, .position = position});
        return out;
    }
    pendingClick_ = PendingClick{position, time + doubleClickInterval_, modifiers.togglesSelection()};
    return out;
}

void ViewGestureRecognizer::declineLongPress() {
    // Leaving the waiting phase also keeps advance() from recognising the same press as a long
    // press twice.
    if (press_ && press_->phase == Phase::longPressed) press_->phase = Phase::declined;
}

ViewGestureRecognizer::Gestures ViewGestureRecognizer::cancel() {
    Gestures out;
    // An open drag still gets its end, so a receiver that saw dragBegan is not left in the middle
    // of it.
    if (press_ && press_->phase == Phase::dragging) {
        out.push_back({.kind = RecognizedGesture::Kind::dragEnded, .position = press_->last, .drag = press_->drag});
    }
    press_.reset();
    pendingClick_.reset();
    return out;
}

}  // namespace brenmoor
