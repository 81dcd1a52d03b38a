#include "SketchCanvas/SketchCanvasPainter.hpp"

#include <QImage>
#include <QPainter>
#include <QPen>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace brenmoor {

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

QColor SketchCanvasPainter::color(SketchCanvasColor name, bool dark) {
    for (const auto& entry : canvasColorTable) {
        if (entry.name == name) return QColor(dark ? entry.dark : entry.light);
    }
    return Qt::black;
}

QPainterPath SketchCanvasPainter::painterPath(const Path2D& path) {
    QPainterPath out;
    appendPainterPath(out, path.elements());
    return out;
}

void SketchCanvasPainter::appendPainterPath(QPainterPath& out, std::span<const Path2D::Element> elements) {
    for (const auto& element : elements) {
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
}

QPen SketchCanvasPainter::pen(const SketchCanvasStroke& stroke, const QColor& color) {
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

// A lone ellipse (a point marker) drawn once into a small image and stamped
// at each place: thousands of markers cost a blit each instead of a curve
// flattened and rasterised each time. The stamp lands on whole pixels.
class SketchCanvasPainter::StampCache {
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
        // Markers of ever new sizes (a zoom with circles stamped) must not pile up.
        if (stamps_.size() >= 64) stamps_.clear();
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

// A stroke of hairlines that each cross the whole device parallel to an
// axis: the canvas grid. Qt strokes each hairline on its own, so every row of
// the vertical lines looks the same, and every column of the horizontal ones.
// One row and one column are rasterised and repeated into an image, which is
// kept while the lines, the device size and the pen stay: a frame of the
// grid then costs one blit instead of a stroke of every pixel of every line.
class SketchCanvasPainter::GridCache {
public:
    // Whether the command is such a grid under `toDevice` on a device of
    // `size` whole pixels; it is remembered for image().
    bool matches(const SketchCanvasDrawCommand& command, const QTransform& toDevice, const QSize& size) {
        if (!command.isStroke() || !command.stroke.dash.empty() || toDevice.type() > QTransform::TxScale) return false;
        const double scale = std::max(std::fabs(toDevice.m11()), std::fabs(toDevice.m22()));
        // Wider pens are outlined and filled as one shape: no longer a line per row.
        if (command.stroke.width * scale > 1 || size.isEmpty()) return false;
        const auto elements = command.path.elements();
        if (elements.empty() || elements.size() % 2 != 0) return false;
        probe_.size = size;
        probe_.width = command.stroke.width * scale;
        probe_.columns.clear();
        probe_.rows.clear();
        for (std::size_t i = 0; i < elements.size(); i += 2) {
            const auto* from = std::get_if<Path2D::MoveTo>(&elements[i]);
            const auto* to = std::get_if<Path2D::LineTo>(&elements[i + 1]);
            if (!from || !to) return false;
            const QPointF a = toDevice.map(qPoint(from->point));
            const QPointF b = toDevice.map(qPoint(to->point));
            if (a.x() == b.x() && crossesAll(a.y(), b.y(), size.height())) {
                probe_.columns.push_back(a.x());
            } else if (a.y() == b.y() && crossesAll(a.x(), b.x(), size.width())) {
                probe_.rows.push_back(a.y());
            } else {
                return false;
            }
        }
        return true;
    }

    // The grid last matched, in device pixels.
    const QImage& image(const QColor& color) {
        probe_.color = color.rgba();
        if (!(probe_ == key_) || image_.isNull()) {
            std::swap(key_, probe_);
            render(color);
        }
        return image_;
    }

private:
    // Within half a pixel of both edges: only the ends' rows could differ.
    static bool crossesAll(double a, double b, int extent) {
        return std::min(a, b) <= 0.5 && std::max(a, b) >= extent - 0.5;
    }

    void render(const QColor& color) {
        const QSize size = key_.size;
        QPen hairline = pen({key_.width, {}}, color);
        QImage row(size.width(), 1, QImage::Format_ARGB32_Premultiplied);
        row.fill(Qt::transparent);
        QImage column(1, size.height(), QImage::Format_ARGB32_Premultiplied);
        column.fill(Qt::transparent);
        {
            // Each line runs past the strip's ends, so the strip holds its middle.
            QPainter painter(&row);
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setPen(hairline);
            for (const double x : key_.columns) painter.drawLine(QPointF(x, -4), QPointF(x, 5));
        }
        {
            QPainter painter(&column);
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setPen(hairline);
            for (const double y : key_.rows) painter.drawLine(QPointF(-4, y), QPointF(5, y));
        }
        image_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
        const auto rowBytes = static_cast<std::size_t>(row.bytesPerLine());
        for (int y = 0; y < size.height(); ++y) std::memcpy(image_.scanLine(y), row.constScanLine(0), rowBytes);
        // The horizontal lines go over the vertical ones, as in the path.
        QPainter painter(&image_);
        for (int y = 0; y < size.height(); ++y) {
            if (qAlpha(column.pixel(0, y)) == 0) continue;
            painter.drawImage(QRectF(0, y, size.width(), 1), column, QRectF(0, y, 1, 1));
        }
    }

    struct Key {
        QSize size;
        double width = 0;
        QRgb color = 0;
        std::vector<double> columns;
        std::vector<double> rows;
        bool operator==(const Key&) const = default;
    };
    Key key_;
    // The last command matched; its storage is reused.
    Key probe_;
    QImage image_;
};

namespace {

// The ellipse when it is the whole path, small and without a dash.
std::optional<Rect2> canvasStampableEllipse(const SketchCanvasDrawCommand& command) {
    const auto elements = command.path.elements();
    if (elements.size() != 1 || !command.stroke.dash.empty()) return std::nullopt;
    const auto* ellipse = std::get_if<Path2D::Ellipse>(&elements.front());
    if (!ellipse) return std::nullopt;
    const Rect2 rect = ellipse->rect.standardized();
    if (rect.width > 24 || rect.height > 24) return std::nullopt;
    return rect;
}

}  // namespace

SketchCanvasPainter::SketchCanvasPainter()
    : stamps_(std::make_unique<StampCache>()), grid_(std::make_unique<GridCache>()) {}

SketchCanvasPainter::~SketchCanvasPainter() = default;

void SketchCanvasPainter::paint(QPainter& painter, const SketchCanvasDrawList& list, bool dark) {
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    const QTransform toDevice = painter.worldTransform();
    const QPaintDevice* device = painter.device();
    const QSize deviceSize = device ? QSize(device->width(), device->height()) : QSize();
    const QRectF deviceRect(QPointF(0, 0), deviceSize);
    // Images made here map one to one onto device pixels only at ratio 1.
    const bool wholePixels = device && device->devicePixelRatio() == 1;
    // Stamps and the grid are placed in device pixels; runs of them share one switch.
    bool inDevicePixels = false;
    const auto toDevicePixels = [&](bool on) {
        if (on != inDevicePixels) painter.setWorldTransform(on ? QTransform() : toDevice);
        inDevicePixels = on;
    };
    // Solid strokes in a row with one pen are drawn as one path: one call
    // instead of thousands (a dash would run on across their subpaths).
    const SketchCanvasDrawCommand* runStyle = nullptr;
    const auto flush = [&] {
        if (runStyle) painter.drawPath(run_);
        run_.clear();
        runStyle = nullptr;
    };
    const auto sameStroke = [](const SketchCanvasDrawCommand& a, const SketchCanvasDrawCommand& b) {
        return a.stroke.dash.empty() && a.color == b.color && a.opacity == b.opacity && a.stroke == b.stroke;
    };
    for (const auto& command : list.commands()) {
        QColor c = color(command.color, dark);
        c.setAlphaF(static_cast<float>(std::clamp(command.opacity, 0.0, 1.0)));
        if (wholePixels && grid_->matches(command, toDevice, deviceSize)) {
            flush();
            toDevicePixels(true);
            painter.drawImage(QPoint(0, 0), grid_->image(c));
            continue;
        }
        if (const auto ellipse = canvasStampableEllipse(command)) {
            flush();
            const QRectF rect(ellipse->x, ellipse->y, ellipse->width, ellipse->height);
            const QPointF centre = toDevice.map(rect.center());
            const QImage& image = stamps_->stamp(command, c, toDevice.mapRect(rect));
            const QPoint corner(qRound(centre.x() - image.width() / 2.0), qRound(centre.y() - image.height() / 2.0));
            if (!deviceRect.isEmpty() && !deviceRect.intersects(QRectF(corner, image.size()))) continue;
            toDevicePixels(true);
            painter.drawImage(corner, image);
            continue;
        }
        toDevicePixels(false);
        if (command.isFill()) {
            flush();
            QPainterPath path;
            appendPainterPath(path, command.path.elements());
            path.setFillRule(command.fillRule == SketchCanvasFillRule::evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
            painter.fillPath(path, c);
            continue;
        }
        if (!runStyle || !sameStroke(*runStyle, command)) {
            flush();
            // The raster engine strokes thin pens directly, without an outline path.
            painter.setPen(pen(command.stroke, c));
            runStyle = &command;
        }
        appendPainterPath(run_, command.path.elements());
    }
    flush();
    toDevicePixels(false);
}

}  // namespace brenmoor
