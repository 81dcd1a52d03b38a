#pragma once

#include "Design/Constraints/Constraint.hpp"
#include "Design/Elements/Line3D.hpp"

namespace brenmoor {

// Keeps two lines parallel (or anti-parallel) in world coordinates: the cross
// product of their directions, scaled by their combined length so that it
// behaves like a length.
class ParallelConstraint : public Constraint {
public:
    static std::shared_ptr<ParallelConstraint> create(const std::shared_ptr<Design>& design,
                                                      std::shared_ptr<Line3D> line1, std::shared_ptr<Line3D> line2) {
        return registered([&] { return ParallelConstraint(design, std::move(line1), std::move(line2)); });
    }
    std::string typeName() const override { return "ParallelConstraint"; }
    static constexpr ConstraintKind constraintKind = ConstraintKind::parallel;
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
    ParallelConstraint(const std::shared_ptr<Design>& design, std::shared_ptr<Line3D> a, std::shared_ptr<Line3D> b)
        : Constraint(design), line1(std::move(a)), line2(std::move(b)) {}
    double effectiveParallelOffset() const;
};

}  // namespace brenmoor
