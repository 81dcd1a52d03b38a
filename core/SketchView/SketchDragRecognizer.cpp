/*
 * Follows one press to its release and latches recognition at the minimum distance, so returning
 * towards the press does not undo it.
 */
#include "SketchView/SketchDragRecognizer.hpp"

namespace brenmoor {

bool SketchDragRecognizer::press(const Point2& at) {
    isPressed_ = true;
    isRecognized_ = false;
    start_ = at;
    return update(at);
}

bool SketchDragRecognizer::move(const Point2& at) { return isPressed_ && update(at); }

bool SketchDragRecognizer::release(const Point2& at) {
    if (!isPressed_) return false;
    update(at);
    const bool ended = isRecognized_;
    // Clears only the flags; the start and last location stay readable after the release.
    reset();
    return ended;
}

bool SketchDragRecognizer::update(const Point2& at) {
    location_ = at;
    if (!isRecognized_ && distance() >= minimumDistance_) isRecognized_ = true;
    return isRecognized_;
}

}  // namespace brenmoor
