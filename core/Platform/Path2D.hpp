#pragma once

#include <Eigen/Core>
#include <variant>
#include <vector>

namespace brenmoor {

// A point in plane or screen coordinates.
using Point2 = Eigen::Vector2d;

// An axis-aligned rectangle: origin (x, y) and a size. A rectangle of zero
// width or height is still a rectangle (a vertical line's bounds).
struct Rect2 {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return width < 0 ? x + width : x; }
    double minY() const { return height < 0 ? y + height : y; }
    double maxX() const { return width < 0 ? x : x + width; }
    double maxY() const { return height < 0 ? y : y + height; }

    // The smallest rectangle holding both.
    Rect2 united(const Rect2& other) const;
    // Minimum edges inside, maximum edges outside; nothing is in a null rectangle.
    bool contains(const Point2& point) const;
    // The other rectangle lies within this one (edges may coincide).
    bool contains(const Rect2& other) const;
    // The rectangle of no points: origin at positive infinity, no size.
    static Rect2 null();
    bool isNull() const;
    // The rectangle spanned by two corners, in any order.
    static Rect2 spanning(double x0, double y0, double x1, double y1);
    // The rectangle that overlaps every other: origin and size as large as
    // finite doubles allow.
    static Rect2 infinite();
    // The same rectangle with non-negative width and height.
    Rect2 standardized() const;
    // Standardized, then moved in by dx on the left and right and dy at the
    // top and bottom (outwards for negative values); null when nothing is left.
    Rect2 insetBy(double dx, double dy) const;
    // The two share at least one point (touching edges count); nothing meets
    // a null rectangle.
    bool intersects(const Rect2& other) const;

    friend bool operator==(const Rect2&, const Rect2&) = default;
};

// A width and a height, in plane or screen units.
struct Size2 {
    double width = 0;
    double height = 0;

    friend bool operator==(const Size2&, const Size2&) = default;
};

// A drawable path of subpaths: moves, straight and cubic segments, elliptical
// arcs, closes and whole ellipses. Core builds it; the application turns it into the
// toolkit's painter path.
class Path2D {
public:
    struct MoveTo {
        Point2 point;
    };
    struct LineTo {
        Point2 point;
    };
    struct CubicTo {
        Point2 control1;
        Point2 control2;
        Point2 point;
    };
    // The arc of center + R(rotation)·(radiusX·cos t, radiusY·sin t) for t from
    // startAngle to endAngle, through increasing t unless clockwise. When the
    // current point differs from the arc's start, a straight line joins them
    // first; without a current point the arc starts a subpath.
    struct Arc {
        Point2 center;
        double radiusX = 0;
        double radiusY = 0;
        double rotation = 0;
        double startAngle = 0;
        double endAngle = 0;
        bool clockwise = false;

        Point2 pointAt(double angle) const;
        Point2 startPoint() const { return pointAt(startAngle); }
        Point2 endPoint() const { return pointAt(endAngle); }
    };
    struct Close {};
    // A closed ellipse inscribed in the rectangle, as its own subpath.
    struct Ellipse {
        Rect2 rect;
    };
    using Element = std::variant<MoveTo, LineTo, CubicTo, Arc, Close, Ellipse>;

    void moveTo(const Point2& point) { elements_.push_back(MoveTo{point}); }
    void lineTo(const Point2& point) { elements_.push_back(LineTo{point}); }
    void cubicTo(const Point2& control1, const Point2& control2, const Point2& point) {
        elements_.push_back(CubicTo{control1, control2, point});
    }
    void addArc(const Arc& arc) { elements_.push_back(arc); }
    void addEllipse(const Rect2& rect) { elements_.push_back(Ellipse{rect}); }
    void closeSubpath() { elements_.push_back(Close{}); }

    const std::vector<Element>& elements() const { return elements_; }
    bool isEmpty() const { return elements_.empty(); }

    // Number of elements of one kind, e.g. count<Path2D::LineTo>().
    template <typename Kind>
    std::size_t count() const {
        std::size_t n = 0;
        for (const auto& element : elements_) n += std::holds_alternative<Kind>(element) ? 1 : 0;
        return n;
    }

private:
    std::vector<Element> elements_;
};

}  // namespace brenmoor
