#pragma once

#include <array>
#include <memory>
#include <optional>

#include "Platform/Path2D.hpp"

namespace brenmoor {

class Line2D;
class Point2D;
class SketchEditorState;
class SketchHitTesting;
class SketchRectangleTools;

// The gesture of a rectangle tool, fed pointer positions in sketch units:
// a press starts it, moves update the preview, the release commits it at the
// editor's view scale. The axis-aligned tool spans the press and the
// release; the centre tool takes the press as the centre (an existing point
// within 12 screen points, else a point of its own that the sketch never
// gets) and the release as a corner.
class RectangleToolController {
public:
    enum class Kind { axisAligned, centered };

    RectangleToolController(Kind kind, SketchEditorState& editor, SketchHitTesting& hitTesting,
                            SketchRectangleTools& tools)
        : kind_(kind), editor_(editor), hitTesting_(hitTesting), tools_(tools) {}

    void press(const Point2& at);
    void move(const Point2& at);
    // True when the rectangle was committed.
    bool release(const Point2& at);
    void cancel();

    bool isActive() const { return start_.has_value(); }
    // The lines the view draws while dragging; empty outside a gesture.
    const std::array<std::shared_ptr<Line2D>, 4>& preview() const { return preview_; }

private:
    Kind kind_;
    SketchEditorState& editor_;
    SketchHitTesting& hitTesting_;
    SketchRectangleTools& tools_;
    std::optional<Point2> start_;
    std::shared_ptr<Point2D> center_;
    bool centerIsExisting_ = false;
    std::array<std::shared_ptr<Line2D>, 4> preview_;
};

}  // namespace brenmoor
