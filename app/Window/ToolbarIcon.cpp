/*
 * Paints small line icons from vector drawings and hands them out by name as QIcon. A name is
 * looked up in a fixed table first, and one that is absent there goes to SymbolIcon. A drawing
 * works in a 16 by 16 square, while toolbarPixmap sets up colour, stroke width and scale
 * beforehand. It makes a new painter for each pixmap, so a drawing may change pen or brush without
 * restoring it.
 */
#include "Window/ToolbarIcon.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <array>

#include "View3D/SymbolIcon.hpp"

namespace brenmoor::ToolbarIcon {

namespace {

// Each drawing fills a 16 × 16 square with strokes of the pen set up for it.
using ToolbarDrawing = void (*)(QPainter&);

void glyphCursorArrow(QPainter& p) {
    // The painter arrives with no brush, which leaves outlines hollow; taking the pen's colour as
    // the brush fills the shape in the same tint.
    p.setBrush(p.pen().color());
    p.drawPolygon(QPolygonF({{4, 1.5}, {4, 13}, {7, 10.5}, {9.5, 15}, {11, 14}, {8.8, 9.8}, {12.5, 9.5}}));
}

void glyphPan(QPainter& p) {
    p.drawLine(QPointF(8, 1.5), QPointF(8, 14.5));
    p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
    p.drawPolyline(QPolygonF({{6, 3.5}, {8, 1.5}, {10, 3.5}}));
    p.drawPolyline(QPolygonF({{6, 12.5}, {8, 14.5}, {10, 12.5}}));
    p.drawPolyline(QPolygonF({{3.5, 6}, {1.5, 8}, {3.5, 10}}));
    p.drawPolyline(QPolygonF({{12.5, 6}, {14.5, 8}, {12.5, 10}}));
}

void glyphLine(QPainter& p) {
    p.drawLine(QPointF(3, 13), QPointF(13, 3));
    p.setBrush(p.pen().color());
    p.drawEllipse(QPointF(3, 13), 1.5, 1.5);
    p.drawEllipse(QPointF(13, 3), 1.5, 1.5);
}

void glyphCircle(QPainter& p) { p.drawEllipse(QPointF(8, 8), 6, 6); }

void glyphArc(QPainter& p) {
    // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock: 180 *
    // 16 = 2880 is the upper half circle. The box has its centre at (8, 9) and a radius of 6, so
    // the arc ends at (14, 9) and (2, 9), where the dots go.
    p.drawArc(QRectF(2, 3, 12, 12), 0, 180 * 16);
    p.setBrush(p.pen().color());
    p.drawEllipse(QPointF(2, 9), 1.4, 1.4);
    p.drawEllipse(QPointF(14, 9), 1.4, 1.4);
}

void glyphCapsule(QPainter& p) { p.drawEllipse(QPointF(8, 8), 7, 4); }

void glyphRectangle(QPainter& p) { p.drawRect(QRectF(2, 4, 12, 8)); }

void glyphSpline(QPainter& p) {
    QPainterPath path;
    path.moveTo(1.5, 12);
    path.cubicTo(5, 1, 9, 15, 14.5, 4);
    p.drawPath(path);
}

void glyphScissors(QPainter& p) {
    p.drawEllipse(QPointF(4, 12), 2.2, 2.2);
    p.drawEllipse(QPointF(12, 12), 2.2, 2.2);
    p.drawLine(QPointF(5.5, 10.5), QPointF(12, 2));
    p.drawLine(QPointF(10.5, 10.5), QPointF(4, 2));
}

void glyphFillet(QPainter& p) {
    QPainterPath path;
    path.moveTo(2, 2);
    path.lineTo(2, 8);
    // The control point is the corner (2, 14) itself, so the curve leaves the vertical line and
    // meets the horizontal one without a kink.
    path.quadTo(2, 14, 8, 14);
    path.lineTo(14, 14);
    p.drawPath(path);
}

void glyphMirror(QPainter& p) {
    p.drawPolygon(QPolygonF({{1.5, 12}, {6, 4}, {6, 12}}));
    p.drawPolygon(QPolygonF({{14.5, 12}, {10, 4}, {10, 12}}));
    QPen dashed = p.pen();
    dashed.setStyle(Qt::DashLine);
    p.setPen(dashed);
    p.drawLine(QPointF(8, 1), QPointF(8, 15));
}

void glyphConstruction(QPainter& p) {
    QPen dashed = p.pen();
    // Dash lengths count in pen widths: at width 1.3 the dashes are 2.6 units long and the gaps
    // 1.95, before the round caps eat into the gaps.
    dashed.setDashPattern({2, 1.5});
    p.setPen(dashed);
    p.drawLine(QPointF(2, 14), QPointF(14, 2));
    p.drawEllipse(QPointF(8, 8), 4, 4);
}

void glyphExtrudeRevolve(QPainter& p) {
    p.drawRect(QRectF(1.5, 8, 5, 6));
    p.drawLine(QPointF(4, 7), QPointF(4, 2));
    p.drawPolyline(QPolygonF({{2.5, 3.5}, {4, 2}, {5.5, 3.5}}));
    p.drawEllipse(QPointF(12, 10), 3, 4);
    p.drawLine(QPointF(12, 4.5), QPointF(12, 15.5));
}

void glyphSliders(QPainter& p) {
    for (const double y : {4.0, 8.0, 12.0}) p.drawLine(QPointF(2, y), QPointF(14, y));
    p.setBrush(p.pen().color());
    p.drawEllipse(QPointF(5, 4), 1.6, 1.6);
    p.drawEllipse(QPointF(11, 8), 1.6, 1.6);
    p.drawEllipse(QPointF(7, 12), 1.6, 1.6);
}

void glyphSquaresDashed(QPainter& p) {
    p.drawRect(QRectF(5, 5, 9, 9));
    QPen dashed = p.pen();
    dashed.setDashPattern({1.5, 1.5});
    p.setPen(dashed);
    p.drawRect(QRectF(2, 2, 9, 9));
}

void glyphMove3D(QPainter& p) {
    p.drawLine(QPointF(8, 9), QPointF(8, 1.5));
    p.drawLine(QPointF(8, 9), QPointF(2, 13.5));
    p.drawLine(QPointF(8, 9), QPointF(14, 13.5));
    p.drawPolyline(QPolygonF({{6.5, 3}, {8, 1.5}, {9.5, 3}}));
}

void glyphShippingBox(QPainter& p) {
    p.drawRect(QRectF(2, 5, 12, 9));
    p.drawPolyline(QPolygonF({{2, 5}, {4, 2}, {12, 2}, {14, 5}}));
    p.drawLine(QPointF(8, 2), QPointF(8, 8));
}

void glyphLink(QPainter& p) {
    p.drawRoundedRect(QRectF(1.5, 5.5, 8, 5), 2.5, 2.5);
    p.drawRoundedRect(QRectF(6.5, 5.5, 8, 5), 2.5, 2.5);
}

void glyphRectangleDashed(QPainter& p) {
    QPen dashed = p.pen();
    dashed.setDashPattern({1.5, 1.5});
    p.setPen(dashed);
    p.drawRect(QRectF(2, 4, 12, 8));
}

void glyphStack(QPainter& p) {
    // Rhombi 4 units high at a spacing of 4 touch at their tips: the one at y = 3 ends at (8, 5),
    // where the one at y = 7 begins.
    for (const double y : {3.0, 7.0, 11.0}) p.drawPolygon(QPolygonF({{8, y - 2}, {14, y}, {8, y + 2}, {2, y}}));
}

void glyphTrash(QPainter& p) {
    p.drawLine(QPointF(2, 4), QPointF(14, 4));
    p.drawRect(QRectF(6, 1.5, 4, 2.5));
    p.drawPolygon(QPolygonF({{3.5, 4}, {4.5, 14.5}, {11.5, 14.5}, {12.5, 4}}));
}

void glyphRectangles(QPainter& p) {
    p.drawRect(QRectF(1.5, 5, 9, 8));
    // The rear rectangle is an open line that starts on the front one's top edge and ends on its
    // right edge, so no stroke crosses the front.
    p.drawPolyline(QPolygonF({{5, 5}, {5, 2}, {14.5, 2}, {14.5, 10}, {10.5, 10}}));
}

struct ToolbarGlyph {
    std::string_view name;
    ToolbarDrawing draw;
};

constexpr std::array toolbarGlyphs{
    ToolbarGlyph{"cursorarrow", glyphCursorArrow},
    ToolbarGlyph{"arrow.up.and.down.and.arrow.left.and.right", glyphPan},
    ToolbarGlyph{"toolbar_line", glyphLine},
    ToolbarGlyph{"circle", glyphCircle},
    ToolbarGlyph{"toolbar_arc", glyphArc},
    ToolbarGlyph{"capsule", glyphCapsule},
    ToolbarGlyph{"rectangle", glyphRectangle},
    ToolbarGlyph{"toolbar_spline", glyphSpline},
    ToolbarGlyph{"scissors", glyphScissors},
    ToolbarGlyph{"toolbar_fillet", glyphFillet},
    ToolbarGlyph{"toolbar_mirror", glyphMirror},
    ToolbarGlyph{"toolbar_construction", glyphConstruction},
    ToolbarGlyph{"toolbar_extrude_revolve", glyphExtrudeRevolve},
    ToolbarGlyph{"slider.horizontal.3", glyphSliders},
    ToolbarGlyph{"square.on.square.dashed", glyphSquaresDashed},
    ToolbarGlyph{"move.3d", glyphMove3D},
    ToolbarGlyph{"shippingbox", glyphShippingBox},
    ToolbarGlyph{"link", glyphLink},
    ToolbarGlyph{"rectangle.dashed", glyphRectangleDashed},
    ToolbarGlyph{"square.stack.3d.up", glyphStack},
    ToolbarGlyph{"trash", glyphTrash},
    ToolbarGlyph{"rectangle.on.rectangle", glyphRectangles},
};

// The name must match exactly; null tells the callers to try SymbolIcon instead.
ToolbarDrawing toolbarDrawing(std::string_view name) {
    for (const auto& glyph : toolbarGlyphs) {
        if (glyph.name == name) return glyph.draw;
    }
    return nullptr;
}

QPixmap toolbarPixmap(ToolbarDrawing draw, const QColor& color, int size, qreal ratio) {
    // The pixmap is sized in device pixels but painted in logical ones: size 16 at ratio 2 gives
    // 32 by 32 pixels, still addressed as 16 by 16. The ratio is set before the painter begins, so
    // that it applies to the drawing.
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Scaling fits the 16-unit drawing to the size and thickens the pen with it: at size 24 the
    // factor is 1.5 and the 1.3 stroke becomes 1.95.
    painter.scale(size / 16.0, size / 16.0);
    painter.setPen(QPen(color, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    draw(painter);
    return pixmap;
}

}  // namespace

bool isKnown(std::string_view name) { return toolbarDrawing(name) || SymbolIcon::isKnown(name); }

QIcon icon(std::string_view name, const QColor& color, int size) {
    const ToolbarDrawing draw = toolbarDrawing(name);
    if (!draw) return SymbolIcon::icon(name, color, size);
    QIcon result;
    // Both densities are painted up front so that Qt can pick the sharper one for a normal or a
    // high-density screen.
    for (qreal ratio : {1.0, 2.0}) result.addPixmap(toolbarPixmap(draw, color, size, ratio));
    return result;
}

}  // namespace brenmoor::ToolbarIcon
