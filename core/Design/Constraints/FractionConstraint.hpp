#pragma once

#include "Design/Constraints/Constraint.hpp"

namespace brenmoor {

// Holds one variable at a fixed multiple of another: A = multiplier × B.
class FractionConstraint : public Constraint {
public:
    static std::shared_ptr<FractionConstraint> create(const std::shared_ptr<Design>& design, VarRef refA, VarRef refB,
                                                      double multiplier) {
        return registered([&] { return FractionConstraint(design, refA, refB, multiplier); });
    }
    std::string typeName() const override { return "FractionConstraint"; }
    static constexpr ConstraintKind constraintKind = ConstraintKind::fraction;
    ConstraintKind kind() const override { return constraintKind; }
    void update() override;
    std::vector<VarRef> allRefs() const override { return {refA, refB}; }
    // Another multiplier on the same variables is another relation, not a duplicate.
    std::string duplicateKey() const override;

    const VarRef refA;
    const VarRef refB;
    const double multiplier;

protected:
    FractionConstraint(const std::shared_ptr<Design>& design, VarRef a, VarRef b, double m)
        : Constraint(design), refA(a), refB(b), multiplier(m) {}
};

}  // namespace brenmoor
