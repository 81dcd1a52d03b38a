#include "SketchView/Tools/LineToolController.hpp"

#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Tools/SketchLineTool.hpp"
#include "SketchView/SketchEditorState.hpp"

namespace brenmoor {

void LineToolController::press(const Point2& at) {
    if (line_) tool_.cancelLine(line_);
    line_ = tool_.startLine(at, editor_.transform().scale());
}

void LineToolController::move(const Point2& at) {
    if (line_) tool_.updateLine(line_, at);
}

bool LineToolController::release(const Point2& at) {
    if (!line_) return false;
    const auto line = std::move(line_);
    line_.reset();
    tool_.updateLine(line, at);
    line->isConstruction = isConstruction_;
    return tool_.finalizeLine(line, editor_.transform().scale());
}

void LineToolController::cancel() {
    if (!line_) return;
    tool_.cancelLine(line_);
    line_.reset();
}

}  // namespace brenmoor
