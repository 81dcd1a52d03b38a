#pragma once

#include "Design/Constraints/Constraint.hpp"
#include "Design/Elements/Circle3D.hpp"

namespace brenmoor {

// Holds a point at a circle's radius from its centre (measured in 3D; the
// point's own plane binding keeps it on the circle itself). Serves arcs too.
class PointOnCircleConstraint : public Constraint {
public:
    static std::shared_ptr<PointOnCircleConstraint> create(const std::shared_ptr<Design>& design,
                                                           std::shared_ptr<Circle3D> circle,
                                                           std::shared_ptr<Point3D> point) {
        return registered([&] { return PointOnCircleConstraint(design, std::move(circle), std::move(point)); });
    }
    std::string typeName() const override { return "PointOnCircleConstraint"; }
    static constexpr ConstraintKind constraintKind = ConstraintKind::pointOnCircle;
    ConstraintKind kind() const override { return constraintKind; }
    void update() override;
    std::vector<VarRef> allRefs() const override;
    std::vector<const Element3D*> directElements() const override { return {circle.get(), point.get()}; }
    // Where the point meets the circle, in the plane's frame, once the
    // relation holds (error below 1e-6 as of the last update).
    std::optional<ConstraintIntersectionPoint> intersectionPoint(const Plane3D& plane) const override;

    const std::shared_ptr<Circle3D> circle;
    const std::shared_ptr<Point3D> point;

private:
    PointOnCircleConstraint(const std::shared_ptr<Design>& design, std::shared_ptr<Circle3D> c,
                            std::shared_ptr<Point3D> p)
        : Constraint(design), circle(std::move(c)), point(std::move(p)) {}
};

}  // namespace brenmoor
