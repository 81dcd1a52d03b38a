/*
 * Collects the painting steps of a frame and copies their path elements into one shared vector.
 * stroke and fill both go through append, which copies the path and sets the common fields, and
 * then add what their operation needs. A command finds its path by start index and length, so the
 * vector may reallocate as it grows.
 */
#include "SketchView/SketchCanvasDrawList.hpp"

#include <utility>

namespace brenmoor {

std::vector<Path2D::Element>& SketchCanvasDrawList::store() {
    if (!pathStore_) pathStore_ = std::make_unique<std::vector<Path2D::Element>>();
    return *pathStore_;
}

// The returned reference holds only until the next append, which may move the commands.
SketchCanvasDrawCommand& SketchCanvasDrawList::append(SketchCanvasLayer layer, const Path2D& path,
                                                      SketchCanvasColor color, double opacity) {
    std::vector<Path2D::Element>& elements = store();
    SketchCanvasDrawCommand& command = commands_.emplace_back();
    command.layer = layer;
    command.path.store_ = &elements;
    // Taken before the insert: with 5 elements stored and a path of 2, the command covers indices
    // 5 and 6.
    command.path.begin_ = elements.size();
    command.path.size_ = path.elements().size();
    elements.insert(elements.end(), path.elements().begin(), path.elements().end());
    command.color = color;
    command.opacity = opacity;
    return command;
}

void SketchCanvasDrawList::stroke(SketchCanvasLayer layer, const Path2D& path, SketchCanvasColor color, double opacity,
                                  SketchCanvasStroke stroke) {
    SketchCanvasDrawCommand& command = append(layer, path, color, opacity);
    command.operation = SketchCanvasDrawCommand::Operation::stroke;
    command.stroke = std::move(stroke);
}

void SketchCanvasDrawList::fill(SketchCanvasLayer layer, const Path2D& path, SketchCanvasColor color, double opacity,
                                SketchCanvasFillRule rule) {
    SketchCanvasDrawCommand& command = append(layer, path, color, opacity);
    command.operation = SketchCanvasDrawCommand::Operation::fill;
    command.fillRule = rule;
}

void SketchCanvasDrawList::reserve(std::size_t commandCount, std::size_t pathElementCount) {
    commands_.reserve(commandCount);
    store().reserve(pathElementCount);
}

void SketchCanvasDrawList::clear() {
    commands_.clear();
    if (pathStore_) pathStore_->clear();
}

// The pointers go stale when another command is appended or the list is cleared.
std::vector<const SketchCanvasDrawCommand*> SketchCanvasDrawList::inLayer(SketchCanvasLayer layer) const {
    std::vector<const SketchCanvasDrawCommand*> found;
    for (const auto& command : commands_) {
        if (command.layer == layer) found.push_back(&command);
    }
    return found;
}

}  // namespace brenmoor
