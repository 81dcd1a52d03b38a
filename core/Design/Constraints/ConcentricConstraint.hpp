/*
 * Declares the relation between two circles whose centres coincide, made through a factory that
 * also enters it in the design.
 */
#pragma once

#include "Design/Constraints/Constraint.hpp"
#include "Design/Elements/Circle3D.hpp"

namespace brenmoor {

// Puts two circles' centres at one place; radii and planes play no part.
class ConcentricConstraint : public Constraint {
public:
    static std::shared_ptr<ConcentricConstraint> create(const std::shared_ptr<Design>& design,
                                                        std::shared_ptr<Circle3D> circle1,
                                                        std::shared_ptr<Circle3D> circle2) {
        // The constructor is private and this lambda may call it, so outside code can't make an
        // instance that skips registration.
        return registered([&] { return ConcentricConstraint(design, std::move(circle1), std::move(circle2)); });
    }
    std::string typeName() const override { return "ConcentricConstraint"; }
    static constexpr ConstraintKind constraintKind = ConstraintKind::concentric;
    ConstraintKind kind() const override { return constraintKind; }
    void update() override;
    std::vector<VarRef> allRefs() const override;
    // Lists the circles but not their centre points, which are reached only through other
    // elements.
    std::vector<const Element3D*> directElements() const override { return {circle1.get(), circle2.get()}; }

    // Shared ownership keeps both circles alive as long as the constraint, and const fixes the
    // pair for its lifetime.
    const std::shared_ptr<Circle3D> circle1;
    const std::shared_ptr<Circle3D> circle2;

private:
    ConcentricConstraint(const std::shared_ptr<Design>& design, std::shared_ptr<Circle3D> a,
                         std::shared_ptr<Circle3D> b)
        : Constraint(design), circle1(std::move(a)), circle2(std::move(b)) {}
};

}  // namespace brenmoor
