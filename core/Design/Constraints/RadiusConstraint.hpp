#pragma once

#include "Design/Constraints/Constraint.hpp"
#include "Design/Elements/Circle3D.hpp"

namespace brenmoor {

// Holds a circle's (or arc's) radius at the value of a dimension variable.
class RadiusConstraint : public Constraint {
public:
    static std::shared_ptr<RadiusConstraint> create(const std::shared_ptr<Design>& design,
                                                    std::shared_ptr<Circle3D> circle, VarRef refRadius) {
        return registered([&] { return RadiusConstraint(design, std::move(circle), refRadius); });
    }
    std::string typeName() const override { return "RadiusConstraint"; }
    static constexpr ConstraintKind constraintKind = ConstraintKind::radius;
    ConstraintKind kind() const override { return constraintKind; }
    void update() override;
    std::vector<VarRef> allRefs() const override;
    std::vector<const Element3D*> directElements() const override { return {circle.get()}; }

    const std::shared_ptr<Circle3D> circle;
    // The dimension's variable, not the circle's own radius reference.
    // Changed only by rebindRadius.
    VarRef refRadius;
    // Binds the dimension to another variable under the design's lock; the
    // next solve starts afresh.
    void rebindRadius(VarRef ref);

private:
    RadiusConstraint(const std::shared_ptr<Design>& design, std::shared_ptr<Circle3D> c, VarRef ref)
        : Constraint(design), circle(std::move(c)), refRadius(ref) {}
};

}  // namespace brenmoor
