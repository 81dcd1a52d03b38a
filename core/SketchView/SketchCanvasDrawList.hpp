#pragma once

#include <memory>
#include <span>
#include <variant>
#include <vector>

#include "Platform/Path2D.hpp"
#include "Utilities/EnumText.hpp"

namespace brenmoor {

// The sketch canvas's named colours. The painter chooses the light or dark
// value of each name; the draw list only names it.
enum class SketchCanvasColor { red, blue, orange, green, gray, purple, cyan, teal };

template <>
struct EnumTextTable<SketchCanvasColor> {
    static constexpr EnumText<SketchCanvasColor> entries[] = {
        {SketchCanvasColor::red, "red"},     {SketchCanvasColor::blue, "blue"}, {SketchCanvasColor::orange, "orange"},
        {SketchCanvasColor::green, "green"}, {SketchCanvasColor::gray, "gray"}, {SketchCanvasColor::purple, "purple"},
        {SketchCanvasColor::cyan, "cyan"},   {SketchCanvasColor::teal, "teal"}};
};

enum class SketchCanvasFillRule { nonZero, evenOdd };

// The step of a frame a command belongs to, in painting order. The painter
// ignores it; it tells tests and benchmarks which part of the frame they see.
enum class SketchCanvasLayer {
    grid,
    projections,
    lines,
    circles,
    ellipses,
    splines,
    arcs,
    inferredMarkers,
    points,
    areas,
    toolPreviews,
    selectionRectangle,
    dimensions
};

template <>
struct EnumTextTable<SketchCanvasLayer> {
    static constexpr EnumText<SketchCanvasLayer> entries[] = {
        {SketchCanvasLayer::grid, "grid"},
        {SketchCanvasLayer::projections, "projections"},
        {SketchCanvasLayer::lines, "lines"},
        {SketchCanvasLayer::circles, "circles"},
        {SketchCanvasLayer::ellipses, "ellipses"},
        {SketchCanvasLayer::splines, "splines"},
        {SketchCanvasLayer::arcs, "arcs"},
        {SketchCanvasLayer::inferredMarkers, "inferredMarkers"},
        {SketchCanvasLayer::points, "points"},
        {SketchCanvasLayer::areas, "areas"},
        {SketchCanvasLayer::toolPreviews, "toolPreviews"},
        {SketchCanvasLayer::selectionRectangle, "selectionRectangle"},
        {SketchCanvasLayer::dimensions, "dimensions"}};
};

// How a path is stroked, in canvas points (no zoom applies). Every pen has
// flat caps, miter joins and a miter limit of 10; an empty dash is solid.
struct SketchCanvasStroke {
    static constexpr double miterLimit = 10;

    double width = 1;
    // Alternating on and off lengths, starting at phase 0.
    std::vector<double> dash;

    friend bool operator==(const SketchCanvasStroke&, const SketchCanvasStroke&) = default;
};

// A command's path: a run of elements in its draw list's store. It stays
// valid while the list lives, moved or not, until the list is cleared.
class SketchCanvasPath {
public:
    std::span<const Path2D::Element> elements() const {
        if (!store_) return {};
        return {store_->data() + begin_, size_};
    }
    bool isEmpty() const { return size_ == 0; }
    // Number of elements of one kind, e.g. count<Path2D::LineTo>().
    template <typename Kind>
    std::size_t count() const {
        std::size_t n = 0;
        for (const auto& element : elements()) n += std::holds_alternative<Kind>(element) ? 1 : 0;
        return n;
    }

private:
    friend class SketchCanvasDrawList;
    const std::vector<Path2D::Element>* store_ = nullptr;
    std::size_t begin_ = 0;
    std::size_t size_ = 0;
};

// One painting step: a path in canvas space, stroked or filled in a named
// colour at an opacity. Everything is antialiased.
struct SketchCanvasDrawCommand {
    enum class Operation { stroke, fill };

    Operation operation = Operation::stroke;
    SketchCanvasLayer layer = SketchCanvasLayer::grid;
    SketchCanvasPath path;
    SketchCanvasColor color = SketchCanvasColor::red;
    double opacity = 1;
    // Used when stroking.
    SketchCanvasStroke stroke;
    // Used when filling.
    SketchCanvasFillRule fillRule = SketchCanvasFillRule::nonZero;

    bool isStroke() const { return operation == Operation::stroke; }
    bool isFill() const { return operation == Operation::fill; }
};

// One frame of the sketch canvas: the commands in painting order, later ones
// over earlier ones. Canvas space has its origin at the top left and y
// growing downwards; the widget mirrors it vertically for display.
//
// The paths of all commands lie one after another in one store, so a frame
// of ten thousand elements costs no allocation per element, and a list kept
// from frame to frame (cleared, not destroyed) none at all once it has grown.
class SketchCanvasDrawList {
public:
    SketchCanvasDrawList() = default;
    SketchCanvasDrawList(SketchCanvasDrawList&&) noexcept = default;
    SketchCanvasDrawList& operator=(SketchCanvasDrawList&&) noexcept = default;

    // The path's elements are copied into the list.
    void stroke(SketchCanvasLayer layer, const Path2D& path, SketchCanvasColor color, double opacity,
                SketchCanvasStroke stroke);
    void fill(SketchCanvasLayer layer, const Path2D& path, SketchCanvasColor color, double opacity,
              SketchCanvasFillRule rule = SketchCanvasFillRule::nonZero);

    void reserve(std::size_t commandCount, std::size_t pathElementCount);
    // Empties the list and keeps its storage for the next frame.
    void clear();
    const std::vector<SketchCanvasDrawCommand>& commands() const { return commands_; }
    std::size_t size() const { return commands_.size(); }
    bool isEmpty() const { return commands_.empty(); }
    // The commands of one layer, in order.
    std::vector<const SketchCanvasDrawCommand*> inLayer(SketchCanvasLayer layer) const;

private:
    SketchCanvasDrawCommand& append(SketchCanvasLayer layer, const Path2D& path, SketchCanvasColor color,
                                    double opacity);
    std::vector<Path2D::Element>& store();

    std::vector<SketchCanvasDrawCommand> commands_;
    // On the heap, so that the commands' paths survive a move of the list.
    std::unique_ptr<std::vector<Path2D::Element>> pathStore_;
};

}  // namespace brenmoor
