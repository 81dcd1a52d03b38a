#pragma once

#include "Design/Constraints/Constraint.hpp"
#include "Design/Elements/Line3D.hpp"

namespace brenmoor {

// Keeps two lines at a right angle in world coordinates: the dot product of
// their directions, scaled by their combined length.
class PerpendicularConstraint : public Constraint {
public:
    static std::shared_ptr<PerpendicularConstraint> create(const std::shared_ptr<Design>& design,
                                                           std::shared_ptr<Line3D> line1,
                                                           std::shared_ptr<Line3D> line2) {
        return registered([&] { return PerpendicularConstraint(design, std::move(line1), std::move(line2)); });
    }
    std::string typeName() const override { return "PerpendicularConstraint"; }
    static constexpr ConstraintKind constraintKind = ConstraintKind::perpendicular;
    ConstraintKind kind() const override { return constraintKind; }
    void update() override;
    std::vector<VarRef> allRefs() const override;
    // Holds when the angular error moves the lines' ends by less than
    // max(√tolerance, angularPositionTolerance); ignores error.
    bool hasConverged(double tolerance) const override;
    std::vector<const Element3D*> directElements() const override { return {line1.get(), line2.get()}; }

    const std::shared_ptr<Line3D> line1;
    const std::shared_ptr<Line3D> line2;
    const double angularPositionTolerance = 0.5;

private:
    PerpendicularConstraint(const std::shared_ptr<Design>& design, std::shared_ptr<Line3D> a, std::shared_ptr<Line3D> b)
        : Constraint(design), line1(std::move(a)), line2(std::move(b)) {}
    double effectiveOrthogonalityOffset() const;
};

}  // namespace brenmoor
