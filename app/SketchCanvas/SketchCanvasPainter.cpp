#include "SketchCanvas/SketchCanvasPainter.hpp"

#include <QPainter>
#include <QPen>
#include <cmath>
#include <variant>

namespace brenmoor {
namespace SketchCanvasPainter {

namespace {

struct CanvasColorValues {
    SketchCanvasColor name;
    QRgb light;
    QRgb dark;
};

// The system colours of the original platform, as this system shows them.
constexpr CanvasColorValues canvasColorTable[] = {
    {SketchCanvasColor::red, qRgb(255, 59, 48), qRgb(255, 69, 58)},
    {SketchCanvasColor::blue, qRgb(0, 122, 255), qRgb(10, 132, 255)},
    {SketchCanvasColor::orange, qRgb(255, 149, 0), qRgb(255, 159, 10)},
    {SketchCanvasColor::green, qRgb(52, 199, 89), qRgb(48, 209, 88)},
    {SketchCanvasColor::gray, qRgb(142, 142, 147), qRgb(152, 152, 157)},
    {SketchCanvasColor::purple, qRgb(175, 82, 222), qRgb(191, 90, 242)},
    {SketchCanvasColor::cyan, qRgb(50, 173, 230), qRgb(100, 210, 255)},
    {SketchCanvasColor::teal, qRgb(48, 176, 199), qRgb(64, 200, 224)},
};

QPointF qPoint(const Point2& p) { return {p.x(), p.y()}; }

// The arc's direction of travel at an angle, per unit of angle.
Point2 arcTangent(const Path2D::Arc& arc, double angle) {
    const double c = std::cos(arc.rotation);
    const double s = std::sin(arc.rotation);
    const double x = -arc.radiusX * std::sin(angle);
    const double y = arc.radiusY * std::cos(angle);
    return {c * x - s * y, s * x + c * y};
}

void appendCanvasArc(QPainterPath& out, const Path2D::Arc& arc) {
    double end = arc.endAngle;
    if (!arc.clockwise) {
        while (end < arc.startAngle) end += 2 * M_PI;
    } else {
        while (end > arc.startAngle) end -= 2 * M_PI;
    }
    const Point2 start = arc.startPoint();
    if (out.elementCount() == 0) {
        out.moveTo(qPoint(start));
    } else if (out.currentPosition() != qPoint(start)) {
        out.lineTo(qPoint(start));
    }
    const double sweep = end - arc.startAngle;
    const int pieces = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / (M_PI / 2) - 1e-9)));
    const double step = sweep / pieces;
    // The usual cubic of a circular piece, scaled per axis by the tangents.
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    for (int i = 0; i < pieces; ++i) {
        const double a0 = arc.startAngle + step * i;
        const double a1 = a0 + step;
        const Point2 p0 = arc.pointAt(a0);
        const Point2 p1 = arc.pointAt(a1);
        out.cubicTo(qPoint(p0 + k * arcTangent(arc, a0)), qPoint(p1 - k * arcTangent(arc, a1)), qPoint(p1));
    }
}

}  // namespace

QColor color(SketchCanvasColor name, bool dark) {
    for (const auto& entry : canvasColorTable) {
        if (entry.name == name) return QColor(dark ? entry.dark : entry.light);
    }
    return Qt::black;
}

QPainterPath painterPath(const Path2D& path) {
    QPainterPath out;
    for (const auto& element : path.elements()) {
        std::visit(
            [&](const auto& e) {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, Path2D::MoveTo>) {
                    out.moveTo(qPoint(e.point));
                } else if constexpr (std::is_same_v<E, Path2D::LineTo>) {
                    out.lineTo(qPoint(e.point));
                } else if constexpr (std::is_same_v<E, Path2D::CubicTo>) {
                    out.cubicTo(qPoint(e.control1), qPoint(e.control2), qPoint(e.point));
                } else if constexpr (std::is_same_v<E, Path2D::Arc>) {
                    appendCanvasArc(out, e);
                } else if constexpr (std::is_same_v<E, Path2D::Close>) {
                    out.closeSubpath();
                } else {
                    const Rect2 r = e.rect.standardized();
                    out.addEllipse(QRectF(r.x, r.y, r.width, r.height));
                }
            },
            element);
    }
    return out;
}

QPen pen(const SketchCanvasStroke& stroke, const QColor& color) {
    QPen pen(color);
    pen.setWidthF(stroke.width);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(SketchCanvasStroke::miterLimit);
    if (!stroke.dash.empty() && stroke.width > 0) {
        // Qt measures dashes in pen widths.
        QList<qreal> pattern;
        for (const double length : stroke.dash) pattern.append(length / stroke.width);
        if (pattern.size() % 2 == 1) pattern.append(pattern);
        pen.setDashPattern(pattern);
    }
    return pen;
}

void paint(QPainter& painter, const SketchCanvasDrawList& list, bool dark) {
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (const auto& command : list.commands()) {
        QColor c = color(command.color, dark);
        c.setAlphaF(static_cast<float>(std::clamp(command.opacity, 0.0, 1.0)));
        QPainterPath path = painterPath(command.path);
        if (command.isFill()) {
            path.setFillRule(command.fillRule == SketchCanvasFillRule::evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
            painter.fillPath(path, c);
        } else {
            painter.strokePath(path, pen(command.stroke, c));
        }
    }
}

}  // namespace SketchCanvasPainter
}  // namespace brenmoor
