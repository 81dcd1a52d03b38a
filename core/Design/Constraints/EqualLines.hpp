#pragma once

#include "Design/Constraints/Constraint.hpp"
#include "Design/Elements/Line3D.hpp"

namespace brenmoor {

// Makes two lines equally long. It always contributes its residual; a line of
// (near) zero length only gets a floored length in the derivatives.
class EqualLines : public Constraint {
public:
    static std::shared_ptr<EqualLines> create(const std::shared_ptr<Design>& design, std::shared_ptr<Line3D> line1,
                                              std::shared_ptr<Line3D> line2) {
        return registered([&] { return EqualLines(design, std::move(line1), std::move(line2)); });
    }
    std::string typeName() const override { return "EqualLines"; }
    static constexpr ConstraintKind constraintKind = ConstraintKind::equalLines;
    ConstraintKind kind() const override { return constraintKind; }
    void update() override;
    std::vector<VarRef> allRefs() const override;
    std::vector<const Element3D*> directElements() const override { return {line1.get(), line2.get()}; }

    const std::shared_ptr<Line3D> line1;
    const std::shared_ptr<Line3D> line2;

private:
    EqualLines(const std::shared_ptr<Design>& design, std::shared_ptr<Line3D> a, std::shared_ptr<Line3D> b)
        : Constraint(design), line1(std::move(a)), line2(std::move(b)) {}
};

}  // namespace brenmoor
