#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include <Eigen/Core>

namespace brenmoor {

// Turns the 3D view's pointer events into clicks, double clicks, long
// presses and camera drags. The caller feeds positions (view pixels) and
// times and calls advance() when nextDeadline() is reached: no timer lives
// here.
class ViewGestureRecognizer {
public:
    using Milliseconds = std::chrono::milliseconds;
    enum class Button { left, right, middle };
    struct Modifiers {
        bool shift = false;
        bool control = false;
        // Shift or Ctrl: a click adds to or takes from the selection.
        bool togglesSelection() const { return shift || control; }
    };
    enum class DragKind { orbit, pan };
    struct Gesture {
        enum class Kind { singleClick, doubleClick, longPress, dragBegan, dragMoved, dragEnded };
        Kind kind = Kind::singleClick;
        Eigen::Vector2f position = Eigen::Vector2f::Zero();
        // A drag's position before this move.
        Eigen::Vector2f previous = Eigen::Vector2f::Zero();
        DragKind drag = DragKind::orbit;
        // Of a click: the modifiers held when its button came up.
        bool togglesSelection = false;
    };
    using Gestures = std::vector<Gesture>;

    static constexpr Milliseconds longPressDuration{400};
    // Moving farther than this from the press makes it a drag.
    static constexpr float allowableMovement = 8;

    explicit ViewGestureRecognizer(Milliseconds doubleClickInterval) : doubleClickInterval_(doubleClickInterval) {}

    Gestures press(Button button, const Eigen::Vector2f& position, Milliseconds time, Modifiers modifiers);
    Gestures move(const Eigen::Vector2f& position, Milliseconds time);
    Gestures release(Button button, const Eigen::Vector2f& position, Milliseconds time, Modifiers modifiers);
    // What became due by this time: a long press, a single click whose
    // double click did not come.
    Gestures advance(Milliseconds time);
    // When advance() has something to decide next.
    std::optional<Milliseconds> nextDeadline() const;
    // Drops the press and any waiting click (the view lost the pointer).
    Gestures cancel();
    // The long press just recognised found nothing to offer: the held
    // button may still become a drag, as if no time had passed.
    void declineLongPress();

private:
    // declined: a long press nobody took; it may still become a drag.
    enum class Phase { waiting, dragging, longPressed, declined };
    struct Press {
        Button button = Button::left;
        Eigen::Vector2f start = Eigen::Vector2f::Zero();
        Eigen::Vector2f last = Eigen::Vector2f::Zero();
        Milliseconds time{0};
        DragKind drag = DragKind::orbit;
        Phase phase = Phase::waiting;
        // The second press of a possible double click.
        bool second = false;
    };
    struct PendingClick {
        Eigen::Vector2f position;
        Milliseconds deadline{0};
        bool togglesSelection = false;
    };

    void flushPendingClick(Gestures& out);
    bool pendingClickSuspended() const { return press_ && press_->second; }

    Milliseconds doubleClickInterval_;
    std::optional<Press> press_;
    std::optional<PendingClick> pendingClick_;
};

}  // namespace brenmoor
