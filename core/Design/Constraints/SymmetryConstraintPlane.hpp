/*
 * Declares the constraint that keeps two points as reflections of each other in a plane. Other
 * code builds one through create, as the constructor is private; update then derives the residuals
 * from the current coordinates.
 */
#pragma once

#include "Design/Constraints/Constraint.hpp"
#include "Design/Elements/Plane3D.hpp"

namespace brenmoor {

// Makes point1 the mirror image of point2 about the infinite plane through the
// plane's origin, perpendicular to its normal (of any non-zero length).
class SymmetryConstraintPlane : public Constraint {
public:
    static std::shared_ptr<SymmetryConstraintPlane> create(const std::shared_ptr<Design>& design,
                                                           std::shared_ptr<Point3D> point1,
                                                           std::shared_ptr<Point3D> point2,
                                                           std::shared_ptr<Plane3D> plane) {
        // The lambda moves its arguments into the constructor, so it can be run just once.
        return registered(
            [&] { return SymmetryConstraintPlane(design, std::move(point1), std::move(point2), std::move(plane)); });
    }
    std::string typeName() const override { return "SymmetryConstraintPlane"; }
    static constexpr ConstraintKind constraintKind = ConstraintKind::symmetryPlane;
    ConstraintKind kind() const override { return constraintKind; }
    void update() override;
    std::vector<VarRef> allRefs() const override;
    // The plane is listed but not its origin or normal, so
    // Design::removeElementWithDirectConstraints called for the origin point alone keeps this
    // constraint.
    std::vector<const Element3D*> directElements() const override { return {point1.get(), point2.get(), plane.get()}; }

    // The pointers are fixed for the constraint's life; solving changes the coordinates behind
    // them.
    const std::shared_ptr<Point3D> point1;
    const std::shared_ptr<Point3D> point2;
    const std::shared_ptr<Plane3D> plane;

private:
    SymmetryConstraintPlane(const std::shared_ptr<Design>& design, std::shared_ptr<Point3D> a,
                            std::shared_ptr<Point3D> b, std::shared_ptr<Plane3D> p)
        : Constraint(design), point1(std::move(a)), point2(std::move(b)), plane(std::move(p)) {}
};

}  // namespace brenmoor
