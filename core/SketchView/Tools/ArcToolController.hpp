#pragma once

#include <memory>
#include <optional>

#include "Platform/Path2D.hpp"

namespace brenmoor {

class Point2D;
class SketchArcTool;
class SketchEditorState;
class SketchHitTesting;

// The gesture of the arc tool, fed pointer positions in sketch units: three
// clicks pick the centre, the start and the end, each at its press (an
// existing point within 12 screen points, else a temporary point); a release
// 5 screen points or more from its press is a drag and picks nothing. After
// the start, every press and move adds the pointer's angular step about the
// centre to a signed sum, and the arc runs clockwise when the sum is
// negative, so sweeping around the centre draws the long way.
class ArcToolController {
public:
    ArcToolController(SketchEditorState& editor, SketchHitTesting& hitTesting, SketchArcTool& tool)
        : editor_(editor), hitTesting_(hitTesting), tool_(tool) {}

    void setConstruction(bool isConstruction) { isConstruction_ = isConstruction; }

    void press(const Point2& at);
    void move(const Point2& at);
    // True when the arc was committed.
    bool release(const Point2& at);
    void cancel();

    // 0 picking the centre, 1 the start, 2 sweeping to the end.
    int stage() const { return center_ ? (start_ ? 2 : 1) : 0; }
    double cumulativeAngle() const { return cumulativeAngle_; }
    const std::shared_ptr<Point2D>& center() const { return center_; }
    const std::shared_ptr<Point2D>& startPoint() const { return start_; }

private:
    void sweepTo(const Point2& at);

    SketchEditorState& editor_;
    SketchHitTesting& hitTesting_;
    SketchArcTool& tool_;
    bool isConstruction_ = false;
    std::optional<Point2> pressedAt_;
    std::shared_ptr<Point2D> center_, start_;
    double cumulativeAngle_ = 0;
    double lastAngle_ = 0;
};

}  // namespace brenmoor
