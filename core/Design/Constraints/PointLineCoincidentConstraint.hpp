#pragma once

#include "Design/Constraints/Constraint.hpp"
#include "Design/Elements/Line3D.hpp"

namespace brenmoor {

// Puts a point on the infinite line through a line's end points: residuals
// (B − A) × (P − A) / |B − A|, whose length is the point's distance.
class PointLineCoincidentConstraint : public Constraint {
public:
    static std::shared_ptr<PointLineCoincidentConstraint> create(const std::shared_ptr<Design>& design,
                                                                 std::shared_ptr<Line3D> line,
                                                                 std::shared_ptr<Point3D> point) {
        return registered([&] { return PointLineCoincidentConstraint(design, std::move(line), std::move(point)); });
    }
    std::string typeName() const override { return "PointLineCoincidentConstraint"; }
    static constexpr ConstraintKind constraintKind = ConstraintKind::pointLineCoincident;
    ConstraintKind kind() const override { return constraintKind; }
    void update() override;
    std::vector<VarRef> allRefs() const override;
    std::vector<const Element3D*> directElements() const override { return {line.get(), point.get()}; }
    // Where the point meets the line, in the plane's frame, once the relation
    // holds (error below 1e-6 as of the last update).
    std::optional<ConstraintIntersectionPoint> intersectionPoint(const Plane3D& plane) const override;

    const std::shared_ptr<Line3D> line;
    const std::shared_ptr<Point3D> point;

private:
    PointLineCoincidentConstraint(const std::shared_ptr<Design>& design, std::shared_ptr<Line3D> l,
                                  std::shared_ptr<Point3D> p)
        : Constraint(design), line(std::move(l)), point(std::move(p)) {}
};

}  // namespace brenmoor
