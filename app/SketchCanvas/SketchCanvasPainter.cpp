#include "SketchCanvas/SketchCanvasPainter.hpp"

#include <QPainter>
#include <QPen>
#include <cmath>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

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

namespace {

// A lone ellipse (a point marker) drawn once into a small image and stamped
// at each place: thousands of markers cost a blit each instead of a curve
// flattened and rasterised each time. The stamp lands on whole pixels.
class CanvasStampCache {
public:
    const QImage& stamp(const SketchCanvasDrawCommand& command, const QColor& color, const QRectF& rect) {
        const Key key{command.isFill(),
                      color.rgba(),
                      qRound(rect.width() * 8),
                      qRound(rect.height() * 8),
                      qRound(command.stroke.width * 8),
                      command.fillRule == SketchCanvasFillRule::evenOdd};
        for (const auto& [k, image] : stamps_) {
            if (k == key) return image;
        }
        const double margin = (command.isFill() ? 0 : command.stroke.width / 2) + 1;
        const QSize size(static_cast<int>(std::ceil(rect.width() + 2 * margin)) + 1,
                         static_cast<int>(std::ceil(rect.height() + 2 * margin)) + 1);
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        const QRectF at(QPointF(size.width() - rect.width(), size.height() - rect.height()) / 2, rect.size());
        QPainterPath path;
        path.addEllipse(at);
        if (command.isFill()) {
            painter.fillPath(path, color);
        } else {
            painter.strokePath(path, pen(command.stroke, color));
        }
        painter.end();
        stamps_.emplace_back(key, std::move(image));
        return stamps_.back().second;
    }

private:
    struct Key {
        bool fill;
        QRgb color;
        int width8, height8, stroke8;
        bool evenOdd;
        bool operator==(const Key&) const = default;
    };
    std::vector<std::pair<Key, QImage>> stamps_;
};

// The ellipse when it is the whole path, small and without a dash.
std::optional<Rect2> canvasStampableEllipse(const SketchCanvasDrawCommand& command) {
    const auto& elements = command.path.elements();
    if (elements.size() != 1 || !command.stroke.dash.empty()) return std::nullopt;
    const auto* ellipse = std::get_if<Path2D::Ellipse>(&elements.front());
    if (!ellipse) return std::nullopt;
    const Rect2 rect = ellipse->rect.standardized();
    if (rect.width > 24 || rect.height > 24) return std::nullopt;
    return rect;
}

}  // namespace

void paint(QPainter& painter, const SketchCanvasDrawList& list, bool dark) {
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    const QTransform toDevice = painter.worldTransform();
    const QRectF deviceRect = painter.device() ? QRectF(0, 0, painter.device()->width(), painter.device()->height())
                                               : QRectF();
    CanvasStampCache stamps;
    // Stamps are placed in device pixels; runs of them share one switch.
    bool inDevicePixels = false;
    // Solid strokes in a row with one pen are drawn as one path: one call
    // instead of thousands (a dash would run on across their subpaths).
    QPainterPath pending;
    const SketchCanvasDrawCommand* pendingStyle = nullptr;
    const auto flush = [&] {
        if (pendingStyle) painter.drawPath(pending);
        pending.clear();
        pendingStyle = nullptr;
    };
    const auto sameStroke = [](const SketchCanvasDrawCommand& a, const SketchCanvasDrawCommand& b) {
        return a.stroke.dash.empty() && a.color == b.color && a.opacity == b.opacity && a.stroke == b.stroke;
    };
    for (const auto& command : list.commands()) {
        QColor c = color(command.color, dark);
        c.setAlphaF(static_cast<float>(std::clamp(command.opacity, 0.0, 1.0)));
        if (const auto ellipse = canvasStampableEllipse(command)) {
            flush();
            const QRectF rect(ellipse->x, ellipse->y, ellipse->width, ellipse->height);
            const QPointF centre = toDevice.map(rect.center());
            const QImage& image = stamps.stamp(command, c, toDevice.mapRect(rect));
            const QPoint corner(qRound(centre.x() - image.width() / 2.0), qRound(centre.y() - image.height() / 2.0));
            if (!deviceRect.isEmpty() && !deviceRect.intersects(QRectF(corner, image.size()))) continue;
            if (!inDevicePixels) painter.setWorldTransform(QTransform());
            inDevicePixels = true;
            painter.drawImage(corner, image);
            continue;
        }
        if (inDevicePixels) painter.setWorldTransform(toDevice);
        inDevicePixels = false;
        if (command.isFill()) {
            flush();
            QPainterPath path = painterPath(command.path);
            path.setFillRule(command.fillRule == SketchCanvasFillRule::evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
            painter.fillPath(path, c);
            continue;
        }
        if (!pendingStyle || !sameStroke(*pendingStyle, command)) {
            flush();
            // The raster engine strokes thin pens directly, without an outline path.
            painter.setPen(pen(command.stroke, c));
            pendingStyle = &command;
        }
        pending.addPath(painterPath(command.path));
    }
    flush();
    if (inDevicePixels) painter.setWorldTransform(toDevice);
}

}  // namespace SketchCanvasPainter
}  // namespace brenmoor
