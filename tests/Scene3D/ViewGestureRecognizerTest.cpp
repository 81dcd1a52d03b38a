/*
 * Feeds timed presses, moves and releases to a gesture recognizer and checks the clicks, double
 * clicks, long presses and drags that come out. The recognizer has no clock of its own here: times
 * are passed in, and the caller asks for the next deadline and calls advance when it is due, so
 * the tests run without waiting. Two of the tests play lists of steps through runGestures, which
 * takes the part of that timer and logs the results as text. The other one calls the recognizer
 * directly to look at positions, deadlines and cancelling.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Scene3D/ViewGestureRecognizer.hpp"

using namespace brenmoor;
using Recognizer = ViewGestureRecognizer;
using std::chrono::milliseconds;

namespace {

enum class GestureOp { press, move, release };

// One input event, with its time in milliseconds from the start. Steps have to be listed in time
// order, as runGestures plays them as they stand. A move uses neither the button nor the
// modifiers.
struct GestureStep {
    GestureOp op;
    int time;
    Eigen::Vector2f position;
    Recognizer::Button button = Recognizer::Button::left;
    Recognizer::Modifiers modifiers = {};
};

// Runs the steps like the view does, with a timer that fires at every
// deadline the recognizer names, and writes what came out as
// "<time> <kind>[ <drag>][ toggles]" lines.
// With `longPressFindsNothing`, every long press is declined at once, as the
// view does when nothing lies under the pointer.
std::vector<std::string> runGestures(const std::vector<GestureStep>& steps, int endTime = 5000,
                                     bool longPressFindsNothing = false) {
    // This is the double-click interval only. The long press also comes after 400 ms, but not
    // because of this value: the test further down passes 300 and still gets its long press after
    // 400.
    Recognizer recognizer(milliseconds(400));
    std::vector<std::string> log;
    auto record = [&](int time, const Recognizer::Gestures& gestures) {
        // Indexed by the numeric value of the gesture kind, so the order here has to match the
        // order of that enum.
        static const char* kinds[] = {"click", "double", "long", "dragBegan", "dragMoved", "dragEnded"};
        for (const auto& g : gestures) {
            // Declines before the next step reaches the recognizer, so that a later move can still
            // begin a drag.
            if (g.kind == Recognizer::Gesture::Kind::longPress && longPressFindsNothing) recognizer.declineLongPress();
            std::ostringstream line;
            line << time << " " << kinds[static_cast<int>(g.kind)];
            // Only these two kinds log which drag it is; the line for the end of a drag leaves it
            // out.
            if (g.kind == Recognizer::Gesture::Kind::dragMoved || g.kind == Recognizer::Gesture::Kind::dragBegan)
                line << (g.drag == Recognizer::DragKind::orbit ? " orbit" : " pan");
            if (g.togglesSelection) line << " toggles";
            log.push_back(line.str());
        }
    };
    // Asks for the deadline anew on each turn, because advancing may clear it or set another. A
    // deadline that falls exactly on the given time still fires. Lines are logged under the
    // deadline's time, not that of the step that follows.
    auto runTimersUntil = [&](int time) {
        while (auto due = recognizer.nextDeadline()) {
            if (due->count() > time) break;
            record(static_cast<int>(due->count()), recognizer.advance(*due));
        }
    };
    for (const auto& step : steps) {
        // Timers due by now go first, as they would in real time: for a press at 0 released at
        // 2000, the long press at 400 has to come out before the release is handled.
        runTimersUntil(step.time);
        milliseconds at(step.time);
        switch (step.op) {
            case GestureOp::press:
                record(step.time, recognizer.press(step.button, step.position, at, step.modifiers));
                break;
            case GestureOp::move: record(step.time, recognizer.move(step.position, at)); break;
            case GestureOp::release:
                record(step.time, recognizer.release(step.button, step.position, at, step.modifiers));
                break;
        }
    }
    // Lets a click that still waits for its double-click interval come out after the last step,
    // such as the one released at 80 and due at 480.
    runTimersUntil(endTime);
    return log;
}

const Eigen::Vector2f pressPoint(100, 100);
const Recognizer::Modifiers withShift{.shift = true};
const Recognizer::Modifiers withControl{.control = true};

}  // namespace

TEST(ViewGestureRecognizer, ResolvesClicksDoubleClicksLongPressesAndDrags) {
    using Op = GestureOp;
    // These two lie on either side of the movement limit: 9 px begins a drag, 8 px still counts as
    // holding still. A second press 9 px away is also too far off to make a double click.
    const Eigen::Vector2f nineRight = pressPoint + Eigen::Vector2f(9, 0);
    const Eigen::Vector2f eightAway = pressPoint + Eigen::Vector2f(0, 8);
    struct Case {
        const char* name;
        std::vector<GestureStep> steps;
        std::vector<std::string> expected;
    };
    // A single click is due 400 ms after its release, not its press: released at 80, it comes at
    // 480. Once a second press is down, the first click is held back until that press is decided.
    // Released at 50 and pressed again at 100, nothing comes at 450; at 500 the second press turns
    // into a long press, and the click is reported just before it. If the second press is dragged
    // at 150 instead, the click comes at 150, ahead of the drag.
    const Case cases[] = {
        {"a click fires once the double-click interval has passed",
         {{Op::press, 0, pressPoint}, {Op::release, 80, pressPoint}},
         {"480 click"}},
        {"a second click within the interval makes one double click",
         {{Op::press, 0, pressPoint},
          {Op::release, 80, pressPoint},
          {Op::press, 200, pressPoint},
          {Op::release, 260, pressPoint}},
         {"260 double"}},
        {"two clicks further apart than the interval are two clicks",
         {{Op::press, 0, pressPoint},
          {Op::release, 80, pressPoint},
          {Op::press, 600, pressPoint},
          {Op::release, 650, pressPoint}},
         {"480 click", "1050 click"}},
        {"a 2 s press is one long press at 0.4 s and no click",
         {{Op::press, 0, pressPoint}, {Op::move, 300, eightAway}, {Op::release, 2000, pressPoint}},
         {"400 long"}},
        {"9 px before 0.4 s is a drag: no long press, no click",
         {{Op::press, 0, pressPoint},
          {Op::move, 300, nineRight},
          {Op::move, 900, pressPoint},
          {Op::release, 1000, pressPoint}},
         {"300 dragBegan orbit", "300 dragMoved orbit", "900 dragMoved orbit", "1000 dragEnded"}},
        {"moving only 8 px still clicks",
         {{Op::press, 0, pressPoint}, {Op::move, 50, eightAway}, {Op::release, 100, eightAway}},
         {"500 click"}},
        {"Shift with the left button pans",
         {{Op::press, 0, pressPoint, Recognizer::Button::left, withShift},
          {Op::move, 10, nineRight},
          {Op::release, 20, pressPoint}},
         {"10 dragBegan pan", "10 dragMoved pan", "20 dragEnded"}},
        {"the right button pans and never clicks or long-presses",
         {{Op::press, 0, pressPoint, Recognizer::Button::right},
          {Op::release, 50, pressPoint, Recognizer::Button::right},
          {Op::press, 1000, pressPoint, Recognizer::Button::middle},
          {Op::move, 1010, nineRight},
          {Op::release, 3000, pressPoint, Recognizer::Button::middle}},
         {"1010 dragBegan pan", "1010 dragMoved pan", "3000 dragEnded"}},
        {"Ctrl or Shift read when the button comes up makes a toggling click",
         {{Op::press, 0, pressPoint}, {Op::release, 50, pressPoint, Recognizer::Button::left, withControl}},
         {"450 click toggles"}},
        {"a second press far from the first click makes the first a click at once",
         {{Op::press, 0, pressPoint},
          {Op::release, 50, pressPoint},
          {Op::press, 100, nineRight},
          {Op::release, 150, nineRight}},
         {"100 click", "550 click"}},
        {"the second press of a double click held long: the first was a click, then the long press",
         {{Op::press, 0, pressPoint},
          {Op::release, 50, pressPoint},
          {Op::press, 100, pressPoint},
          {Op::release, 2000, pressPoint}},
         {"500 click", "500 long"}},
        {"the second press dragged: the first was a click, then the drag",
         {{Op::press, 0, pressPoint},
          {Op::release, 50, pressPoint},
          {Op::press, 100, pressPoint},
          {Op::move, 150, nineRight}},
         {"150 click", "150 dragBegan orbit", "150 dragMoved orbit"}},
    };
    // The whole log is compared, so an extra gesture fails a case just as an absent one does. Each
    // call makes its own recognizer, and no state passes between cases.
    for (const auto& c : cases) {
        EXPECT_EQ(runGestures(c.steps), c.expected) << c.name;
    }
}

TEST(ViewGestureRecognizer, GesturesCarryTheirPositionsAndDragsTheirSteps) {
    Recognizer recognizer(milliseconds(300));
    recognizer.press(Recognizer::Button::left, pressPoint, milliseconds(0), {});
    // One move past the limit gives two gestures, the beginning of the drag and its first step.
    // That step starts from the press point, so the distance covered before the drag was
    // recognized is not lost.
    auto first = recognizer.move({120, 90}, milliseconds(10));
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[1].previous, pressPoint);
    EXPECT_EQ(first[1].position, Eigen::Vector2f(120, 90));
    auto second = recognizer.move({125, 95}, milliseconds(20));
    ASSERT_EQ(second.size(), 1u);
    // Each step starts where the one before ended, so the steps add up to the whole movement.
    EXPECT_EQ(second[0].previous, Eigen::Vector2f(120, 90));
    recognizer.release(Recognizer::Button::left, {125, 95}, milliseconds(30), {});
    // A finished drag leaves no click waiting.
    EXPECT_FALSE(recognizer.nextDeadline());

    recognizer.press(Recognizer::Button::left, {40, 50}, milliseconds(1000), {});
    // The press at 1000 plus 400 ms, although the double-click interval is 300 here.
    EXPECT_EQ(recognizer.nextDeadline(), milliseconds(1400));
    auto pressed = recognizer.advance(milliseconds(1400));
    ASSERT_EQ(pressed.size(), 1u);
    EXPECT_EQ(pressed[0].position, Eigen::Vector2f(40, 50));
    // Holding on does not repeat the long press, and the release after it makes no click either.
    EXPECT_TRUE(recognizer.advance(milliseconds(3000)).empty());
    EXPECT_TRUE(recognizer.release(Recognizer::Button::left, {40, 50}, milliseconds(3000), {}).empty());

    // Losing the pointer drops a waiting click and ends a drag.
    recognizer.press(Recognizer::Button::left, pressPoint, milliseconds(4000), {});
    recognizer.release(Recognizer::Button::left, pressPoint, milliseconds(4010), {});
    // The click released at 4010 would be due at 4310. Cancelling drops it without reporting it,
    // and advancing far past that time shows that it stays dropped.
    EXPECT_TRUE(recognizer.cancel().empty());
    EXPECT_TRUE(recognizer.advance(milliseconds(9000)).empty());
}

// Both runs use the same steps and differ only in whether the long press at 400 is declined. The
// first move comes at 600, after the long press, so the answer given at 400 decides whether that
// move may begin a drag.
TEST(ViewGestureRecognizer, AHeldButtonOverNothingStillDrags) {
    using Op = GestureOp;
    const Eigen::Vector2f farRight = pressPoint + Eigen::Vector2f(40, 0);
    const std::vector<GestureStep> holdThenDrag{{Op::press, 0, pressPoint},
                                                {Op::move, 600, farRight},
                                                {Op::move, 700, pressPoint},
                                                {Op::release, 800, pressPoint}};
    // Over nothing: the long press is declined and the drag orbits.
    EXPECT_EQ(runGestures(holdThenDrag, 5000, true),
              (std::vector<std::string>{
                  "400 long", "600 dragBegan orbit", "600 dragMoved orbit", "700 dragMoved orbit", "800 dragEnded"}));
    // Over a body the popup took the gesture: moving changes nothing.
    EXPECT_EQ(runGestures(holdThenDrag), (std::vector<std::string>{"400 long"}));
    // A declined long press released in place is no click.
    EXPECT_EQ(runGestures({{Op::press, 0, pressPoint}, {Op::release, 900, pressPoint}}, 5000, true),
              (std::vector<std::string>{"400 long"}));
}
