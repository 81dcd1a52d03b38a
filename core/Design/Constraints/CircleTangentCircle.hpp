#pragma once

#include "Design/Constraints/Constraint.hpp"
#include "Design/Elements/Circle3D.hpp"

namespace brenmoor {

// Makes two circles touch: from outside (centre distance = r1 + r2) or one
// inside the other (centre distance = |r1 − r2|). Planes play no part.
class CircleTangentCircle : public Constraint {
public:
    static std::shared_ptr<CircleTangentCircle> create(const std::shared_ptr<Design>& design,
                                                       std::shared_ptr<Circle3D> c1, std::shared_ptr<Circle3D> c2,
                                                       bool internalTangency = false) {
        return registered([&] { return CircleTangentCircle(design, std::move(c1), std::move(c2), internalTangency); });
    }
    std::string typeName() const override { return "CircleTangentCircle"; }
    static constexpr ConstraintKind constraintKind = ConstraintKind::circleTangentCircle;
    ConstraintKind kind() const override { return constraintKind; }
    void update() override;
    std::vector<VarRef> allRefs() const override;
    std::vector<const Element3D*> directElements() const override { return {c1.get(), c2.get()}; }
    // Internal and external tangency of one pair are different relations.
    std::string duplicateKey() const override;

    const std::shared_ptr<Circle3D> c1;
    const std::shared_ptr<Circle3D> c2;
    const bool internalTangency;

private:
    CircleTangentCircle(const std::shared_ptr<Design>& design, std::shared_ptr<Circle3D> a, std::shared_ptr<Circle3D> b,
                        bool internal)
        : Constraint(design), c1(std::move(a)), c2(std::move(b)), internalTangency(internal) {}
};

}  // namespace brenmoor
