#pragma once

#include <optional>

#include "Sketch/Elements/Element2D.hpp"

namespace brenmoor {

class Point3D;

enum class Point2DKind { regular, inferred };

// A sketch point. Its twin is held weakly: the design's element list owns the
// Point3D, and when the design drops it the link goes absent and the next
// convert2Dto3D makes a new twin.
class Point2D : public Element2D {
public:
    static std::shared_ptr<Point2D> create(const Point2& p) {
        return makeSharedInPlace([&] { return Point2D(p); });
    }
    static std::shared_ptr<Point2D> create(double x, double y) { return create(Point2(x, y)); }

    std::string typeName() const override { return "Point2D"; }
    static constexpr Element2DKind elementKind = Element2DKind::point;
    Element2DKind kind() const override { return elementKind; }
    Rect2 bounds() const override;
    // A dot 6 screen points across.
    Path2D path(const Transform& transform) const override;
    // The plane argument is not needed: the matrix carries the plane.
    void convert2Dto3D(const std::shared_ptr<Design>& design, const std::shared_ptr<Plane3D>& plane,
                       const Eigen::Matrix4d& sketch2world) override;
    // Out-of-range or non-numeric results (beyond ±10000 plane units) leave
    // the point where it is, with a warning.
    void convert3Dto2D(const Eigen::Matrix4d& world2sketch) override;

    bool isDraggable() const { return pointKind == Point2DKind::regular; }
    // Where a drag in progress started; none outside a drag.
    std::optional<Point2> dragStartPosition() const {
        return dragStart_ ? std::optional<Point2>(*dragStart_) : std::nullopt;
    }
    void setDragStartPosition(const std::optional<Point2>& start) {
        dragStart_ = start ? std::make_unique<const Point2>(*start) : nullptr;
    }

    Point2 p;
    std::weak_ptr<Point3D> point3D;
    Point2DKind pointKind = Point2DKind::regular;
    std::optional<std::string> scriptSymbolName;

private:
    explicit Point2D(const Point2& position) : p(position) {}

    // Apart from the point: only a dragged point has one, and a long script
    // makes a million points that are never dragged.
    std::unique_ptr<const Point2> dragStart_;
};

}  // namespace brenmoor
