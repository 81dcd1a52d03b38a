#pragma once

#include <QColor>
#include <QPainterPath>
#include <memory>
#include <span>

#include "SketchView/SketchCanvasDrawList.hpp"

class QPainter;

namespace brenmoor {

// Replays a sketch canvas draw list with QPainter, in the painter's current
// coordinates (canvas space). A canvas keeps one painter from frame to frame:
// it holds the stamps of point markers and the grid's image while the view
// stands still.
class SketchCanvasPainter {
public:
    SketchCanvasPainter();
    ~SketchCanvasPainter();
    SketchCanvasPainter(const SketchCanvasPainter&) = delete;
    SketchCanvasPainter& operator=(const SketchCanvasPainter&) = delete;

    // Each named colour has a value for light and for dark windows.
    static QColor color(SketchCanvasColor name, bool dark);
    // Arcs become cubic curves of at most a quarter turn each.
    static QPainterPath painterPath(const Path2D& path);
    static void appendPainterPath(QPainterPath& out, std::span<const Path2D::Element> elements);
    // Flat caps, miter joins with limit 10, the dash in stroke widths as Qt
    // counts it.
    static QPen pen(const SketchCanvasStroke& stroke, const QColor& color);

    void paint(QPainter& painter, const SketchCanvasDrawList& list, bool dark);

private:
    class StampCache;
    class GridCache;

    std::unique_ptr<StampCache> stamps_;
    std::unique_ptr<GridCache> grid_;
    // Runs of strokes of one pen gather here; cleared, never freed.
    QPainterPath run_;
};

}  // namespace brenmoor
