#pragma once

#include <QColor>
#include <QPainterPath>

#include "SketchView/SketchCanvasDrawList.hpp"

class QPainter;

namespace brenmoor {

// Replays a sketch canvas draw list with QPainter, in the painter's current
// coordinates (canvas space).
namespace SketchCanvasPainter {

// Each named colour has a value for light and for dark windows.
QColor color(SketchCanvasColor name, bool dark);
// Arcs become cubic curves of at most a quarter turn each.
QPainterPath painterPath(const Path2D& path);
// Flat caps, miter joins with limit 10, the dash in stroke widths as Qt
// counts it.
QPen pen(const SketchCanvasStroke& stroke, const QColor& color);
void paint(QPainter& painter, const SketchCanvasDrawList& list, bool dark);

}  // namespace SketchCanvasPainter
}  // namespace brenmoor
