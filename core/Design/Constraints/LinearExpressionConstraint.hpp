#pragma once

#include <map>

#include "Design/Constraints/Constraint.hpp"

namespace brenmoor {

// Holds a target variable equal to constant + Σ coefficient × variable. A
// dimension given as an expression over free script variables stands for its
// target, which the solver moves together with the expression's variables.
class LinearExpressionConstraint : public Constraint {
public:
    static std::shared_ptr<LinearExpressionConstraint> create(const std::shared_ptr<Design>& design, VarRef targetRef,
                                                              std::map<VarRef, double> terms, double constant) {
        return registered([&] { return LinearExpressionConstraint(design, targetRef, std::move(terms), constant); });
    }
    std::string typeName() const override { return "LinearExpressionConstraint"; }
    static constexpr ConstraintKind constraintKind = ConstraintKind::linearExpression;
    ConstraintKind kind() const override { return constraintKind; }
    void update() override;
    // The target, then the terms' references ascending (the target again when
    // it is also a term).
    std::vector<VarRef> allRefs() const override;
    // Other coefficients or another constant make another relation.
    std::string duplicateKey() const override;

    const VarRef targetRef;
    const std::map<VarRef, double> termCoefficients;
    const double constant;

protected:
    LinearExpressionConstraint(const std::shared_ptr<Design>& design, VarRef target, std::map<VarRef, double> terms,
                               double c)
        : Constraint(design), targetRef(target), termCoefficients(std::move(terms)), constant(c) {}
};

}  // namespace brenmoor
