/*
 * Drives one line through press, drag and release, handing each step to the line tool and holding
 * the line only while it is being drawn.
 */
#include "SketchView/Tools/LineToolController.hpp"

#include "Sketch/Elements/Line2D.hpp"
#include "SketchView/SketchEditorState.hpp"

namespace brenmoor {

void LineToolController::press(const Point2& at) {
    // Withdraws a line whose release never came.
    cancel();
    drawing_ = tool_.startLine(at, editor_.transform().scale());
}

void LineToolController::move(const Point2& at) {
    if (drawing_.line) tool_.updateLine(drawing_.line, at);
}

bool LineToolController::release(const Point2& at) {
    if (!drawing_.line) return false;
    const auto line = std::move(drawing_.line);
    // Emptied before finalizing, so a later cancel leaves the committed line alone.
    drawing_ = {};
    tool_.updateLine(line, at);
    line->isConstruction = isConstruction_;
    return tool_.finalizeLine(line, editor_.transform().scale());
}

void LineToolController::cancel() {
    if (!drawing_.line) return;
    tool_.cancelLine(drawing_);
    drawing_ = {};
}

}  // namespace brenmoor
