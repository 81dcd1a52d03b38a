#include "SketchView/SketchCanvasDrawList.hpp"

#include <utility>

namespace brenmoor {

void SketchCanvasDrawList::stroke(SketchCanvasLayer layer, Path2D path, SketchCanvasColor color, double opacity,
                                  SketchCanvasStroke stroke) {
    SketchCanvasDrawCommand& command = commands_.emplace_back();
    command.operation = SketchCanvasDrawCommand::Operation::stroke;
    command.layer = layer;
    command.path = std::move(path);
    command.color = color;
    command.opacity = opacity;
    command.stroke = std::move(stroke);
}

void SketchCanvasDrawList::fill(SketchCanvasLayer layer, Path2D path, SketchCanvasColor color, double opacity,
                                SketchCanvasFillRule rule) {
    SketchCanvasDrawCommand& command = commands_.emplace_back();
    command.operation = SketchCanvasDrawCommand::Operation::fill;
    command.layer = layer;
    command.path = std::move(path);
    command.color = color;
    command.opacity = opacity;
    command.fillRule = rule;
}

std::vector<const SketchCanvasDrawCommand*> SketchCanvasDrawList::inLayer(SketchCanvasLayer layer) const {
    std::vector<const SketchCanvasDrawCommand*> found;
    for (const auto& command : commands_) {
        if (command.layer == layer) found.push_back(&command);
    }
    return found;
}

}  // namespace brenmoor
