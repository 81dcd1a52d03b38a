#pragma once

#include "Design/Constraints/Constraint.hpp"
#include "Design/Elements/Ellipse3D.hpp"

namespace brenmoor {

// Gives a point the same sum of focal distances as the ellipse's defining
// point, which puts it on the ellipse within the point's own plane.
class PointOnEllipseConstraint : public Constraint {
public:
    static std::shared_ptr<PointOnEllipseConstraint> create(const std::shared_ptr<Design>& design,
                                                            std::shared_ptr<Ellipse3D> ellipse,
                                                            std::shared_ptr<Point3D> point) {
        return registered([&] { return PointOnEllipseConstraint(design, std::move(ellipse), std::move(point)); });
    }
    std::string typeName() const override { return "PointOnEllipseConstraint"; }
    static constexpr ConstraintKind constraintKind = ConstraintKind::pointOnEllipse;
    ConstraintKind kind() const override { return constraintKind; }
    void update() override;
    std::vector<VarRef> allRefs() const override;
    std::vector<const Element3D*> directElements() const override { return {ellipse.get(), point.get()}; }

    const std::shared_ptr<Ellipse3D> ellipse;
    const std::shared_ptr<Point3D> point;

private:
    PointOnEllipseConstraint(const std::shared_ptr<Design>& design, std::shared_ptr<Ellipse3D> e,
                             std::shared_ptr<Point3D> p)
        : Constraint(design), ellipse(std::move(e)), point(std::move(p)) {}
};

}  // namespace brenmoor
