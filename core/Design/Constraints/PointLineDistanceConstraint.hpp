#pragma once

#include "Design/Constraints/Constraint.hpp"
#include "Design/Elements/Line3D.hpp"

namespace brenmoor {

// Keeps a point at the distance held by a design variable (a dimension) from
// the infinite line through a line's end points. The distance is unsigned.
class PointLineDistanceConstraint : public Constraint {
public:
    static std::shared_ptr<PointLineDistanceConstraint> create(const std::shared_ptr<Design>& design,
                                                               std::shared_ptr<Point3D> point,
                                                               std::shared_ptr<Line3D> line, VarRef refDistance) {
        return registered(
            [&] { return PointLineDistanceConstraint(design, std::move(point), std::move(line), refDistance); });
    }
    std::string typeName() const override { return "PointLineDistanceConstraint"; }
    static constexpr ConstraintKind constraintKind = ConstraintKind::pointLineDistance;
    ConstraintKind kind() const override { return constraintKind; }
    void update() override;
    std::vector<VarRef> allRefs() const override;
    std::vector<const Element3D*> directElements() const override { return {point.get(), line.get()}; }

    const std::shared_ptr<Point3D> point;
    const std::shared_ptr<Line3D> line;
    VarRef refDistance() const { return refDistance_; }
    // Reads the target from another variable from now on (a dimension bound
    // anew); the design's solved state no longer holds.
    void rebindDistance(VarRef ref);

private:
    PointLineDistanceConstraint(const std::shared_ptr<Design>& design, std::shared_ptr<Point3D> p,
                                std::shared_ptr<Line3D> l, VarRef ref)
        : Constraint(design), point(std::move(p)), line(std::move(l)), refDistance_(ref) {}

    VarRef refDistance_;
};

}  // namespace brenmoor
