#pragma once

#include <functional>
#include <utility>

#include "Platform/Path2D.hpp"

namespace brenmoor {

// The drag gesture a tool controller builds for one press: recognised once
// the pointer has moved the minimum distance from the press (at the press
// for 0), then a change for every move and an end at the release. Handlers
// get the press location and the current one, in canvas screen points; a
// missing handler ignores its events.
struct SketchToolGesture {
    using Handler = std::function<void(const Point2& startLocation, const Point2& location)>;

    double minimumDistance = 0;
    Handler changed;
    Handler ended;
};

// A handler that reads a tool's record through the getter, lets the step
// work on the copy and writes it back through the setter, changed or not.
template <typename State, typename Step>
SketchToolGesture::Handler sketchToolStep(const std::function<State()>& currentState,
                                          const std::function<void(State)>& applyState, Step step) {
    return [currentState, applyState, step](const Point2& startLocation, const Point2& location) {
        State state = currentState();
        step(state, startLocation, location);
        applyState(std::move(state));
    };
}

}  // namespace brenmoor
