#pragma once

#include <memory>

#include "Platform/Path2D.hpp"

namespace brenmoor {

class Circle2D;
class Point2D;
class SketchCircleTools;
class SketchEditorState;
class SketchHitTesting;

// The gesture of the circle tool, fed pointer positions in sketch units. By
// centre and radius: the press puts the circle in the sketch, moves set its
// radius, the release commits it. By diameter: a release picks the first end,
// the next release the second and commits. Through three points: two
// releases pick points, the third commits. A pick is an existing point within
// 12 screen points, else a temporary point the sketch only gets as a
// position.
class CircleToolController {
public:
    enum class Mode { centerRadius, diameter, threePoint };

    CircleToolController(Mode mode, SketchEditorState& editor, SketchHitTesting& hitTesting, SketchCircleTools& tools)
        : mode_(mode), editor_(editor), hitTesting_(hitTesting), tools_(tools) {}

    void setConstruction(bool isConstruction) { isConstruction_ = isConstruction; }

    void press(const Point2& at);
    void move(const Point2& at);
    // True when a circle was committed.
    bool release(const Point2& at);
    // Drops the picks and takes a circle being dragged back out of the sketch.
    void cancel();

    // How many points are picked (diameter, three points).
    int pickedCount() const { return (first_ ? 1 : 0) + (second_ ? 1 : 0); }
    const std::shared_ptr<Circle2D>& activeCircle() const { return activeCircle_; }
    Mode mode() const { return mode_; }
    // The points picked so far, in order.
    const std::shared_ptr<Point2D>& firstPick() const { return first_; }
    const std::shared_ptr<Point2D>& secondPick() const { return second_; }

private:
    Mode mode_;
    SketchEditorState& editor_;
    SketchHitTesting& hitTesting_;
    SketchCircleTools& tools_;
    bool isConstruction_ = false;
    std::shared_ptr<Circle2D> activeCircle_;
    std::shared_ptr<Point2D> first_, second_;
};

}  // namespace brenmoor
