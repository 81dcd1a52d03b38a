#pragma once

#include <memory>
#include <vector>

#include "Platform/Path2D.hpp"

namespace brenmoor {

class Point2D;
class SketchEditorState;
class SketchSplineTool;

// The clicks of the spline tool, in sketch units: each click adds a control
// point (the first point of the plane within 15 screen points, else a new
// point rounded to 0.01 that the sketch gets only with the spline); with
// three points or more, a click within 20 screen points of the first closes
// the spline and commits it. finish() commits an open spline of two points
// or more.
class SplineToolController {
public:
    SplineToolController(SketchEditorState& editor, SketchSplineTool& tool) : editor_(editor), tool_(tool) {}

    void setConstruction(bool isConstruction) { isConstruction_ = isConstruction; }

    // True when the click closed and committed the spline.
    bool click(const Point2& at);
    // True when an open spline was committed.
    bool finish();
    void cancel() { controlPoints_.clear(); }

    const std::vector<std::shared_ptr<Point2D>>& controlPoints() const { return controlPoints_; }

private:
    bool commit(bool closed);

    SketchEditorState& editor_;
    SketchSplineTool& tool_;
    bool isConstruction_ = false;
    std::vector<std::shared_ptr<Point2D>> controlPoints_;
};

}  // namespace brenmoor
