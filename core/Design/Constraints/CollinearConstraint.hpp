#pragma once

#include "Design/Constraints/Constraint.hpp"
#include "Design/Elements/Line3D.hpp"

namespace brenmoor {

// Puts line2 on the infinite line through line1: a direction group (the
// normalised cross product of the directions) and an offset group (line2.p1's
// offset from line1, as a vector whose length is the distance).
class CollinearConstraint : public Constraint {
public:
    static std::shared_ptr<CollinearConstraint> create(const std::shared_ptr<Design>& design,
                                                       std::shared_ptr<Line3D> line1, std::shared_ptr<Line3D> line2) {
        return registered([&] { return CollinearConstraint(design, std::move(line1), std::move(line2)); });
    }
    std::string typeName() const override { return "CollinearConstraint"; }
    static constexpr ConstraintKind constraintKind = ConstraintKind::collinear;
    ConstraintKind kind() const override { return constraintKind; }
    void update() override;
    std::vector<VarRef> allRefs() const override;
    std::vector<const Element3D*> directElements() const override { return {line1.get(), line2.get()}; }

    const std::shared_ptr<Line3D> line1;
    const std::shared_ptr<Line3D> line2;

private:
    CollinearConstraint(const std::shared_ptr<Design>& design, std::shared_ptr<Line3D> a, std::shared_ptr<Line3D> b)
        : Constraint(design), line1(std::move(a)), line2(std::move(b)) {}
};

}  // namespace brenmoor
