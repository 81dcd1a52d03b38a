/*
 * Paints small glyphs with QPainter and hands them out as icons or label pixmaps, looked up by
 * name. A table pairs each name with a drawing function; symbolPixmap finds the function, scales
 * the painter so that the 16-unit drawing square covers the requested size, and calls it. Each
 * drawing gets a fresh painter and sets the pen and brush it needs, so drawings don't affect one
 * another. A new glyph needs a drawing function and a row in the table.
 */
#include "View3D/SymbolIcon.hpp"

#include <QAbstractButton>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace brenmoor::SymbolIcon {

namespace {

// Each drawing fills a 16 × 16 square.
using SymbolDrawing = void (*)(QPainter&, const QColor&);

// The lids are quadratic curves, which reach only halfway to their control points: with ends at y
// = 8 and controls at 1 and 15, they peak at y = 4.5 and 11.5. The outline pen is still set for
// the pupil and widens its radius from 2.2 to 2.9.
void drawEyeOutline(QPainter& p, const QColor& color) {
    p.setPen(QPen(color, 1.4));
    p.setBrush(Qt::NoBrush);
    QPainterPath eye;
    eye.moveTo(1.5, 8);
    eye.quadTo(8, 1, 14.5, 8);
    eye.quadTo(8, 15, 1.5, 8);
    p.drawPath(eye);
    p.setBrush(color);
    p.drawEllipse(QPointF(8, 8), 2.2, 2.2);
}

void drawEye(QPainter& p, const QColor& color) { drawEyeOutline(p, color); }

// Reuses the open eye's outline, so toggling between the two glyphs changes nothing but the slash.
void drawEyeSlash(QPainter& p, const QColor& color) {
    drawEyeOutline(p, color);
    p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(2.5, 2.5), QPointF(13.5, 13.5));
}

void drawWarningTriangle(QPainter& p, const QColor& color) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPolygon(QPolygonF({QPointF(8, 1.5), QPointF(15, 14.5), QPointF(1, 14.5)}));
    // The mark is black whatever the colour passed in, as it has to stand out from the filled
    // triangle.
    p.setPen(QPen(Qt::black, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8, 6), QPointF(8, 10));
    // A point drawn with a round cap comes out as a dot as wide as the pen, here 1.6.
    p.drawPoint(QPointF(8, 12.5));
}

void drawChevronDown(QPainter& p, const QColor& color) {
    p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(4, 6), QPointF(8, 10), QPointF(12, 6)}));
}

void drawChevronRight(QPainter& p, const QColor& color) {
    p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(6, 4), QPointF(10, 8), QPointF(6, 12)}));
}

void drawMagnifyingGlass(QPainter& p, const QColor& color) {
    p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(6.5, 6.5), 4.5, 4.5);
    p.drawLine(QPointF(10, 10), QPointF(14.5, 14.5));
}

void drawClearMark(QPainter& p, const QColor& color) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QPointF(8, 8), 7, 7);
    // The disc takes the caller's colour and the cross is fixed white, so a white or very pale
    // colour would hide the cross.
    p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
    p.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
}

void drawAnchorMark(QPainter& p, const QColor& color) {
    p.setPen(QPen(color, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(8, 8), 6, 6);
    p.setBrush(color);
    p.drawEllipse(QPointF(8, 8), 2.5, 2.5);
}

void drawCube(QPainter& p, const QColor& color) {
    p.setPen(QPen(color, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const QPointF top(8, 1.5), left(2, 4.5), right(14, 4.5), centre(8, 7.5);
    p.drawPolygon(QPolygonF({top, right, centre, left}));
    // Left open at the top, because the polygon above has already drawn the edges between left and
    // right; the last line adds the upright edge nearest the viewer.
    p.drawPolyline(QPolygonF({left, QPointF(2, 11.5), QPointF(8, 14.5), QPointF(14, 11.5), right}));
    p.drawLine(centre, QPointF(8, 14.5));
}

void drawSquaresOnSquare(QPainter& p, const QColor& color) {
    p.setPen(QPen(color, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(1.5, 4.5, 10, 10), 2, 2);
    // The second square is filled and drawn last, so it covers the first where they overlap and
    // reads as lying in front.
    p.setBrush(color);
    p.drawRoundedRect(QRectF(4.5, 1.5, 10, 10), 2, 2);
}

void drawRuler(QPainter& p, const QColor& color) {
    p.setPen(QPen(color, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(QPolygonF({QPointF(1.5, 11), QPointF(11, 1.5), QPointF(14.5, 5), QPointF(5, 14.5)}));
    // The upper left edge runs 9.5 units each way, so steps of 1.9 cut it into five equal parts
    // with four ticks between; the first sits at (3.4, 9.1). Odd ticks are longer. The factor 0.7
    // approximates the cosine of 45 degrees and turns each length into equal x and y offsets,
    // which point into the ruler at right angles to the edge.
    for (int tick = 1; tick <= 4; ++tick) {
        const QPointF edge(1.5 + 1.9 * tick, 11 - 1.9 * tick);
        const qreal length = tick % 2 ? 2.6 : 1.6;
        p.drawLine(edge, edge + QPointF(length * 0.7, length * 0.7));
    }
}

void drawLink(QPainter& p, const QColor& color) {
    p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // The links are laid out flat around the origin, where they overlap from x = -1 to 1, and the
    // painter is moved and turned so that they run from lower left to upper right. The restore
    // undoes both changes.
    p.save();
    p.translate(8, 8);
    p.rotate(-45);
    p.drawRoundedRect(QRectF(-7, -2.5, 8, 5), 2.5, 2.5);
    p.drawRoundedRect(QRectF(-1, -2.5, 8, 5), 2.5, 2.5);
    p.restore();
}

void drawCheckmarkCircle(QPainter& p, const QColor& color) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QPointF(8, 8), 7, 7);
    p.setPen(QPen(Qt::white, 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(4.8, 8.2), QPointF(7, 10.5), QPointF(11.2, 5.6)}));
}

void drawCrossCircle(QPainter& p, const QColor& color) {
    p.setPen(QPen(color, 1.3, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
    p.drawLine(QPointF(5.6, 5.6), QPointF(10.4, 10.4));
    p.drawLine(QPointF(10.4, 5.6), QPointF(5.6, 10.4));
}

// The script pane's run controls.
void drawArrowClockwise(QPainter& p, const QColor& color) {
    p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // An open circle from about one o'clock round to twelve, its head at the end.
    p.drawArc(QRectF(2.5, 2.5, 11, 11), 60 * 16, -330 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // Arc angles are in sixteenths of a degree and a negative span runs clockwise, so the arc ends
    // at 60 - 330 = -270 degrees, the top of the circle at (8, 2.5). It is heading right there,
    // and so the head points right.
    p.drawPolygon(QPolygonF({QPointF(7, 0.6), QPointF(11.2, 3.1), QPointF(7, 5.6)}));
}

void drawStopFill(QPainter& p, const QColor& color) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(3, 3, 10, 10), 1.5, 1.5);
}

void drawPlayFill(QPainter& p, const QColor& color) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPolygon(QPolygonF({QPointF(4, 2.5), QPointF(13.5, 8), QPointF(4, 13.5)}));
}

struct NamedSymbol {
    std::string_view name;
    SymbolDrawing draw;
};

constexpr NamedSymbol namedSymbols[] = {
    {"eye", drawEye},
    {"eye.slash", drawEyeSlash},
    {"exclamationmark.triangle.fill", drawWarningTriangle},
    {"chevron.down", drawChevronDown},
    {"chevron.right", drawChevronRight},
    {"magnifyingglass", drawMagnifyingGlass},
    {"xmark.circle.fill", drawClearMark},
    {"smallcircle.filled.circle", drawAnchorMark},
    {"cube", drawCube},
    {"square.on.square", drawSquaresOnSquare},
    {"ruler", drawRuler},
    {"link", drawLink},
    {"checkmark.circle.fill", drawCheckmarkCircle},
    {"xmark.circle", drawCrossCircle},
    {"arrow.clockwise", drawArrowClockwise},
    {"stop.fill", drawStopFill},
    {"play.fill", drawPlayFill},
};

// Matches the whole name exactly, case included; null means there is no such drawing.
SymbolDrawing drawingNamed(std::string_view name) {
    for (const auto& symbol : namedSymbols) {
        if (symbol.name == name) return symbol.draw;
    }
    return nullptr;
}

// Size is in logical pixels. For size 12 at ratio 2 the pixmap holds 24 × 24 device pixels, the
// painter still works in 12 × 12 units, and the scale of 12 / 16 = 0.75 fits the 16-unit drawing
// into them.
QPixmap symbolPixmap(std::string_view name, const QColor& color, int size, qreal ratio) {
    QPixmap pixmap(QSize(size, size) * ratio);
    // Must be set before the painter opens, as the painter takes its logical coordinates from it.
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap's contents are undefined; clearing it also gives an unknown name its blank
    // result.
    pixmap.fill(Qt::transparent);
    if (const SymbolDrawing draw = drawingNamed(name)) {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(size / 16.0, size / 16.0);
        draw(painter, color);
    }
    return pixmap;
}

}  // namespace

// Lets a caller tell a missing drawing apart, since icon() returns a blank image for it without
// any error.
bool isKnown(std::string_view name) { return drawingNamed(name) != nullptr; }

QIcon icon(std::string_view name, const QColor& color, int size) {
    QIcon result;
    // Holds both resolutions, so Qt can choose the one that suits the screen the icon is shown on.
    for (qreal ratio : {1.0, 2.0}) result.addPixmap(symbolPixmap(name, color, size, ratio));
    return result;
}

void apply(QAbstractButton& button, std::string_view name, const QColor& color, int size) {
    button.setIcon(icon(name, color, size));
    // Otherwise the button would keep its previous icon size and not follow the one asked for
    // here.
    button.setIconSize(QSize(size, size));
    button.setProperty("symbol", QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
}

void apply(QLabel& label, std::string_view name, const QColor& color, int size) {
    // A label's pixmap has a single resolution, so it is painted for the label's device pixel
    // ratio at the time of this call.
    label.setPixmap(symbolPixmap(name, color, size, label.devicePixelRatioF()));
    label.setProperty("symbol", QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
}

}  // namespace brenmoor::SymbolIcon
