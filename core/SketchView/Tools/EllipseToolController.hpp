#pragma once

#include <array>
#include <memory>

#include "Platform/Path2D.hpp"

namespace brenmoor {

class Point2D;
class SketchEditorState;
class SketchEllipseTools;
class SketchHitTesting;

// The gesture of the ellipse tool, fed release positions in sketch units. By
// foci: two releases pick the foci, the third places the point on the
// ellipse and commits. Through three points: three releases
// pick points, the fourth release sets the width and commits. A pick is an
// existing point within 12 screen points, else a temporary point.
class EllipseToolController {
public:
    enum class Mode { foci, threePoint };

    EllipseToolController(Mode mode, SketchEditorState& editor, SketchHitTesting& hitTesting, SketchEllipseTools& tools)
        : mode_(mode), editor_(editor), hitTesting_(hitTesting), tools_(tools) {}

    void setConstruction(bool isConstruction) { isConstruction_ = isConstruction; }

    // True when an ellipse was committed.
    bool release(const Point2& at);
    void cancel();

    int pickedCount() const { return static_cast<int>(picked_); }
    // The points picked so far, in order; the rest empty.
    const std::array<std::shared_ptr<Point2D>, 3>& picks() const { return picks_; }

private:
    std::size_t picksNeeded() const { return mode_ == Mode::foci ? 2 : 3; }

    Mode mode_;
    SketchEditorState& editor_;
    SketchHitTesting& hitTesting_;
    SketchEllipseTools& tools_;
    bool isConstruction_ = false;
    std::array<std::shared_ptr<Point2D>, 3> picks_;
    std::size_t picked_ = 0;
};

}  // namespace brenmoor
