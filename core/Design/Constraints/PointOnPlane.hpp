#pragma once

#include "Design/Constraints/Constraint.hpp"
#include "Design/Elements/Plane3D.hpp"

namespace brenmoor {

// Holds a point on a plane: residual n·(P − O) with the normal as stored.
// Every sketch point gets one that binds it to its sketch's plane.
class PointOnPlane : public Constraint {
public:
    static std::shared_ptr<PointOnPlane> create(const std::shared_ptr<Design>& design, std::shared_ptr<Point3D> point,
                                                std::shared_ptr<Plane3D> plane) {
        return registered([&] { return PointOnPlane(design, std::move(point), std::move(plane)); });
    }
    std::string typeName() const override { return "PointOnPlane"; }
    static constexpr ConstraintKind constraintKind = ConstraintKind::pointOnPlane;
    ConstraintKind kind() const override { return constraintKind; }
    void update() override;
    std::vector<VarRef> allRefs() const override;
    std::vector<const Element3D*> directElements() const override { return {point.get(), plane.get()}; }

    const std::shared_ptr<Point3D> point;
    const std::shared_ptr<Plane3D> plane;

protected:
    PointOnPlane(const std::shared_ptr<Design>& design, std::shared_ptr<Point3D> p, std::shared_ptr<Plane3D> pl)
        : Constraint(design), point(std::move(p)), plane(std::move(pl)) {}

    friend class PointPlaneCoincidentConstraint;
    // The shared relation of both point-on-plane kinds: the residual, with
    // its derivatives written into row.
    static double pointOnPlaneResidual(const Point3D& point, const Plane3D& plane, JacobianRow& row);
};

// The same relation offered as a user constraint under its own class.
class PointPlaneCoincidentConstraint : public Constraint {
public:
    static std::shared_ptr<PointPlaneCoincidentConstraint> create(const std::shared_ptr<Design>& design,
                                                                  std::shared_ptr<Point3D> point,
                                                                  std::shared_ptr<Plane3D> plane) {
        return registered([&] { return PointPlaneCoincidentConstraint(design, std::move(point), std::move(plane)); });
    }
    std::string typeName() const override { return "PointPlaneCoincidentConstraint"; }
    static constexpr ConstraintKind constraintKind = ConstraintKind::pointPlaneCoincident;
    ConstraintKind kind() const override { return constraintKind; }
    void update() override;
    std::vector<VarRef> allRefs() const override;
    std::vector<const Element3D*> directElements() const override { return {point.get(), plane.get()}; }

    const std::shared_ptr<Point3D> point;
    const std::shared_ptr<Plane3D> plane;

protected:
    PointPlaneCoincidentConstraint(const std::shared_ptr<Design>& design, std::shared_ptr<Point3D> p,
                                   std::shared_ptr<Plane3D> pl)
        : Constraint(design), point(std::move(p)), plane(std::move(pl)) {}
};

}  // namespace brenmoor
