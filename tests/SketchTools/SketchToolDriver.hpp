/*
 * Turns lists of screen locations into presses, moves and releases on the tool controllers. Each
 * call of arc, circle or ellipse asks its controller for a fresh gesture, bound to the matching
 * state record by a getter and a setter, and plays the path through perform. Progress between
 * calls lives in those public records, so a tool that needs three picks takes three calls, and a
 * test can inspect the state between them.
 */
#pragma once

#include <functional>
#include <vector>

#include "Sketch/Tools/SketchArcTool.hpp"
#include "Sketch/Tools/SketchCircleTools.hpp"
#include "Sketch/Tools/SketchEllipseTools.hpp"
#include "SketchView/SketchDragRecognizer.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "SketchView/Tools/SketchArcToolController.hpp"
#include "SketchView/Tools/SketchCircleToolController.hpp"
#include "SketchView/Tools/SketchEllipseToolController.hpp"
#include "SketchView/Tools/SketchToolContext.hpp"

// Runs the arc, circle and ellipse controllers' gestures as the editor does:
// a gesture built from the record at each press, fed through a drag
// recogniser, over records kept here. Locations are the editor's screen
// points.
class SketchToolDriver {
public:
    SketchToolDriver(brenmoor::SketchEditorState& editor, brenmoor::SketchHitTesting& hitTesting)
        : model_(editor.model()), circles_(model_, hitTesting), ellipses_(model_, hitTesting),
          arcs_(model_, hitTesting), context{editor.transform(), hitTesting, circles_, ellipses_, arcs_} {}

    // Press at the first location, move through the others, release at the
    // last (a single location is a click).
    static void perform(const brenmoor::SketchToolGesture& gesture, const std::vector<brenmoor::Point2>& path) {
        // The path needs at least one location, because its front and back are read without a
        // check.
        const auto& points = path;
        brenmoor::SketchDragRecognizer recognizer(gesture.minimumDistance);
        // The recogniser decides whether an event counts, and a gesture may lack a handler, so
        // both are checked.
        const auto run = [&](bool happens, const brenmoor::SketchToolGesture::Handler& handler) {
            if (happens && handler) handler(recognizer.startLocation(), recognizer.location());
        };
        run(recognizer.press(points.front()), gesture.changed);
        // Starts at 1 because the first location was the press. With two locations the path
        // presses at the first, moves to the second and releases there.
        for (std::size_t i = 1; i < points.size(); ++i) run(recognizer.move(points[i]), gesture.changed);
        // Read before the release, so the handler gets the right start whatever the release does
        // to the recogniser.
        const brenmoor::Point2 start = recognizer.startLocation();
        if (recognizer.release(points.back()) && gesture.ended) gesture.ended(start, points.back());
    }

    void arc(const std::vector<brenmoor::Point2>& path) {
        perform(brenmoor::SketchArcToolController::gesture(context, getter(arcState), setter(arcState), construction),
                path);
    }
    void circle(int subMode, const std::vector<brenmoor::Point2>& path) {
        perform(brenmoor::SketchCircleToolController::gesture(
                    context, subMode, getter(circleState), setter(circleState), construction),
                path);
    }
    void ellipse(int subMode, const std::vector<brenmoor::Point2>& path) {
        perform(brenmoor::SketchEllipseToolController::gesture(
                    context, subMode, getter(ellipseState), setter(ellipseState), construction),
                path);
    }

private:
    // Captures the record by reference but returns a copy, so each call sees the latest state. The
    // driver must outlive a gesture that holds it.
    template <typename State>
    static std::function<State()> getter(const State& state) {
        return [&state] { return state; };
    }
    // Replaces the whole record at once, so a controller must hand back the fields it did not
    // change as well.
    template <typename State>
    static std::function<void(State)> setter(State& state) {
        return [&state](State next) { state = std::move(next); };
    }

    // Members are initialised in the order they are declared: the tools need the model, and the
    // context further down needs all three tools, so it must stay below them.
    std::shared_ptr<brenmoor::SketchModel> model_;
    brenmoor::SketchCircleTools circles_;
    brenmoor::SketchEllipseTools ellipses_;
    brenmoor::SketchArcTool arcs_;

public:
    brenmoor::SketchToolContext context;
    brenmoor::SketchArcToolState arcState;
    brenmoor::SketchCircleToolState circleState;
    brenmoor::SketchEllipseToolState ellipseState;
    // Read when a gesture is built, so a change takes effect from the next call and lasts until it
    // is set back.
    bool construction = false;
};
