#pragma once

#include "Sketch/Elements/Point2D.hpp"

namespace brenmoor {

class Circle3D;

// A sketch arc about a centre from a start point to an end point, in the
// given direction. Its radius is the start point's distance; its twin is the
// full Circle3D it lies on, held strongly.
class Arc2D : public Element2D {
public:
    static std::shared_ptr<Arc2D> create(std::shared_ptr<Point2D> center, std::shared_ptr<Point2D> startPoint,
                                         std::shared_ptr<Point2D> endPoint, bool clockwise) {
        return makeSharedInPlace(
            [&] { return Arc2D(std::move(center), std::move(startPoint), std::move(endPoint), clockwise); });
    }

    std::string typeName() const override { return "Arc2D"; }
    static constexpr Element2DKind elementKind = Element2DKind::arc;
    Element2DKind kind() const override { return elementKind; }

    double radius() const;
    // In (−π, π], as atan2 gives them.
    double startAngle() const;
    double endAngle() const;
    // In (0, 2π]; equal start and end angles make a full turn.
    double sweepAngle() const;
    // Whether the arc covers the angle, within 0.001 rad of either end (the
    // tolerance does not reach across the 0/2π seam).
    bool containsAngle(double angle) const;

    // The whole circle's rectangle, whatever the sweep.
    Rect2 bounds() const override;
    // A polyline of 64 segments per full turn, at least 16.
    Path2D path(const Transform& transform) const override;
    void convert2Dto3D(const std::shared_ptr<Design>& design, const std::shared_ptr<Plane3D>& plane,
                       const Eigen::Matrix4d& sketch2world) override;
    void convert3Dto2D(const Eigen::Matrix4d& world2sketch) override;

    std::shared_ptr<Point2D> center;
    std::shared_ptr<Point2D> startPoint;
    std::shared_ptr<Point2D> endPoint;
    bool clockwise = false;
    bool isConstruction = false;
    std::optional<std::string> scriptSymbolName;
    std::shared_ptr<Circle3D> arc3D;

private:
    Arc2D(std::shared_ptr<Point2D> c, std::shared_ptr<Point2D> s, std::shared_ptr<Point2D> e, bool cw)
        : center(std::move(c)), startPoint(std::move(s)), endPoint(std::move(e)), clockwise(cw) {}
};

}  // namespace brenmoor
