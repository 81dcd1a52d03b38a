#pragma once

#include "Platform/Path2D.hpp"

namespace brenmoor {

// One press–move–release of a pointer as a drag gesture with a minimum
// distance: it is recognised once the pointer has moved that far from the
// press (at the press itself for 0) and from then on every move is a change;
// the release ends it only when it was recognised. Screen points.
class SketchDragRecognizer {
public:
    explicit SketchDragRecognizer(double minimumDistance = 0) : minimumDistance_(minimumDistance) {}

    // Each answers whether the gesture's change (or end) happens now.
    bool press(const Point2& at);
    bool move(const Point2& at);
    bool release(const Point2& at);
    // Forgets the press; later moves and the release are ignored.
    void reset() { isPressed_ = isRecognized_ = false; }

    bool isPressed() const { return isPressed_; }
    bool isRecognized() const { return isRecognized_; }
    const Point2& startLocation() const { return start_; }
    const Point2& location() const { return location_; }
    Point2 translation() const { return location_ - start_; }
    // From the press to the current location.
    double distance() const { return translation().norm(); }

private:
    bool update(const Point2& at);

    double minimumDistance_;
    bool isPressed_ = false;
    bool isRecognized_ = false;
    Point2 start_{0, 0};
    Point2 location_{0, 0};
};

}  // namespace brenmoor
