#pragma once

#include <memory>

#include "Platform/Path2D.hpp"
#include "Sketch/Tools/SketchLineTool.hpp"

namespace brenmoor {

class Line2D;
class SketchEditorState;

// The gesture of the line tool, fed pointer positions in sketch units: the
// press starts the line in the sketch, moves drag its end, the release puts
// the end there and commits the line (as construction geometry while the
// construction setting is on) at the editor's view scale.
class LineToolController {
public:
    LineToolController(SketchEditorState& editor, SketchLineTool& tool) : editor_(editor), tool_(tool) {}

    void setConstruction(bool isConstruction) { isConstruction_ = isConstruction; }

    void press(const Point2& at);
    void move(const Point2& at);
    // True when the line was committed.
    bool release(const Point2& at);
    // Takes the line being drawn back out of the sketch.
    void cancel();

    bool isActive() const { return drawing_.line != nullptr; }
    // The line being drawn; it is in the sketch's lines while it is drawn.
    const std::shared_ptr<Line2D>& activeLine() const { return drawing_.line; }

private:
    SketchEditorState& editor_;
    SketchLineTool& tool_;
    bool isConstruction_ = false;
    SketchLineTool::Drawing drawing_;
};

}  // namespace brenmoor
