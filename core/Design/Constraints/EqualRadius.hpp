/*
 * Declares a constraint that ties together the radius variables of two circles, each reached
 * through the circle's sphere, and leaves their centres and planes alone.
 */
#pragma once

#include "Design/Constraints/Constraint.hpp"
#include "Design/Elements/Circle3D.hpp"

namespace brenmoor {

// Gives two circles (or arcs) equal radii.
class EqualRadius : public Constraint {
public:
    static std::shared_ptr<EqualRadius> create(const std::shared_ptr<Design>& design, std::shared_ptr<Circle3D> circle1,
                                               std::shared_ptr<Circle3D> circle2) {
        // The callable moves from the captured pointers, so it can build the constraint only once.
        return registered([&] { return EqualRadius(design, std::move(circle1), std::move(circle2)); });
    }
    std::string typeName() const override { return "EqualRadius"; }
    static constexpr ConstraintKind constraintKind = ConstraintKind::equalRadius;
    ConstraintKind kind() const override { return constraintKind; }
    void update() override;
    // Must list the same two variables that update() writes derivatives for.
    std::vector<VarRef> allRefs() const override { return {circle1->sphere->refRadius, circle2->sphere->refRadius}; }
    // Names the circles themselves, although the constrained variables belong to their spheres.
    std::vector<const Element3D*> directElements() const override { return {circle1.get(), circle2.get()}; }

    const std::shared_ptr<Circle3D> circle1;
    const std::shared_ptr<Circle3D> circle2;

private:
    EqualRadius(const std::shared_ptr<Design>& design, std::shared_ptr<Circle3D> a, std::shared_ptr<Circle3D> b)
        : Constraint(design), circle1(std::move(a)), circle2(std::move(b)) {}
};

}  // namespace brenmoor
