#pragma once

#include "Design/Constraints/Constraint.hpp"
#include "Design/Elements/Line3D.hpp"
#include "Design/Elements/Plane3D.hpp"

namespace brenmoor {

// Shared mechanics of the horizontal and vertical kinds: the line must follow
// one in-plane axis of a sketch plane (the world XY frame without a plane) and
// have no component along the plane's normal. The plane is a fixed frame for
// the solver: its variables are read but get no derivatives.
class AxisAlignmentConstraint : public Constraint {
public:
    void update() override;
    std::vector<VarRef> allRefs() const override { return line->allRefs(); }
    // Measures the deviation in length units, at least 1e-4, and ignores error.
    bool hasConverged(double tolerance) const override;
    std::vector<const Element3D*> directElements() const override;
    // Horizontal and vertical in different planes are different relations.
    std::string duplicateKey() const override;

    const std::shared_ptr<Line3D> line;
    const std::shared_ptr<Plane3D> plane;

protected:
    enum class Axis { u, v };
    AxisAlignmentConstraint(const std::shared_ptr<Design>& design, std::shared_ptr<Line3D> l,
                            std::shared_ptr<Plane3D> p, Axis followed)
        : Constraint(design), line(std::move(l)), plane(std::move(p)), followed_(followed) {}

private:
    Axis followed_;
};

}  // namespace brenmoor
