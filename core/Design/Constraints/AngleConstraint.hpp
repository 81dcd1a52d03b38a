#pragma once

#include "Design/Constraints/Constraint.hpp"
#include "Design/Elements/Line3D.hpp"
#include "Design/Elements/Plane3D.hpp"

namespace brenmoor {

// Holds the signed angle from l0 to l1, measured in a sketch plane's frame
// (the world XY frame without a plane, counterclockwise positive), at the
// value of a design variable in degrees. The residual is the difference
// wrapped into one turn, in degrees.
class AngleConstraint : public Constraint {
public:
    static std::shared_ptr<AngleConstraint> create(const std::shared_ptr<Design>& design, std::shared_ptr<Line3D> l0,
                                                   std::shared_ptr<Line3D> l1, VarRef refAngle,
                                                   std::shared_ptr<Plane3D> plane = nullptr) {
        return registered(
            [&] { return AngleConstraint(design, std::move(l0), std::move(l1), refAngle, std::move(plane)); });
    }
    std::string typeName() const override { return "AngleConstraint"; }
    static constexpr ConstraintKind constraintKind = ConstraintKind::angle;
    ConstraintKind kind() const override { return constraintKind; }
    void update() override;
    std::vector<VarRef> allRefs() const override;
    std::vector<const Element3D*> directElements() const override;
    // The same angle measured in another plane is a different relation.
    std::string duplicateKey() const override;

    const std::shared_ptr<Line3D> l0;
    const std::shared_ptr<Line3D> l1;
    // Changed only by rebindAngle.
    VarRef refAngle;
    // Binds the dimension to another variable under the design's lock; the
    // next solve starts afresh.
    void rebindAngle(VarRef ref);
    const std::shared_ptr<Plane3D> plane;

private:
    AngleConstraint(const std::shared_ptr<Design>& design, std::shared_ptr<Line3D> a, std::shared_ptr<Line3D> b,
                    VarRef ref, std::shared_ptr<Plane3D> p)
        : Constraint(design), l0(std::move(a)), l1(std::move(b)), refAngle(ref), plane(std::move(p)) {}
    // measured − wanted (radians), wrapped into [−π, π).
    static double wrappedAngleDifference(double measured, double wanted);
};

}  // namespace brenmoor
