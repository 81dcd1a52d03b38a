#pragma once

#include "Sketch/Elements/Point2D.hpp"

namespace brenmoor {

class Circle3D;

// A sketch circle: a shared centre point and a radius value. Its twin, a
// Circle3D on the sketch plane, is held strongly; in the design the radius is
// the variable of the twin's sphere.
class Circle2D : public Element2D {
public:
    static std::shared_ptr<Circle2D> create(std::shared_ptr<Point2D> center, double radius) {
        return makeSharedInPlace([&] { return Circle2D(std::move(center), radius); });
    }

    std::string typeName() const override { return "Circle2D"; }
    static constexpr Element2DKind elementKind = Element2DKind::circle;
    Element2DKind kind() const override { return elementKind; }
    Rect2 bounds() const override;
    Path2D path(const Transform& transform) const override;
    // Converts the centre; makes the sphere and circle once, afterwards only
    // writes the radius when it differs by more than 1e-6.
    void convert2Dto3D(const std::shared_ptr<Design>& design, const std::shared_ptr<Plane3D>& plane,
                       const Eigen::Matrix4d& sketch2world) override;
    void convert3Dto2D(const Eigen::Matrix4d& world2sketch) override;

    // The twin step shared with arcs: makes sphere and circle on the centre's
    // twin once, afterwards only writes a radius that differs by more than
    // 1e-6 (also into a fixed radius variable).
    static void writeCircleTwin(const std::shared_ptr<Design>& design, const std::shared_ptr<Plane3D>& plane,
                                const std::shared_ptr<Point2D>& center, double radius, std::shared_ptr<Circle3D>& twin,
                                bool warnWithoutCenter);

    std::shared_ptr<Point2D> center;
    double radius = 0;
    bool isConstruction = false;
    std::optional<std::string> scriptSymbolName;
    std::shared_ptr<Circle3D> circle3D;

private:
    Circle2D(std::shared_ptr<Point2D> c, double r) : center(std::move(c)), radius(r) {}
};

}  // namespace brenmoor
