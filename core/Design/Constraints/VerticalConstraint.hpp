#pragma once

#include "Design/Constraints/AxisAlignmentConstraint.hpp"

namespace brenmoor {

// Keeps a line along the second in-plane axis of its sketch plane (world Y
// without a plane) and parallel to the plane.
class VerticalConstraint : public AxisAlignmentConstraint {
public:
    static std::shared_ptr<VerticalConstraint> create(const std::shared_ptr<Design>& design,
                                                      std::shared_ptr<Line3D> line,
                                                      std::shared_ptr<Plane3D> plane = nullptr) {
        return registered([&] { return VerticalConstraint(design, std::move(line), std::move(plane)); });
    }
    std::string typeName() const override { return "VerticalConstraint"; }
    static constexpr ConstraintKind constraintKind = ConstraintKind::vertical;
    ConstraintKind kind() const override { return constraintKind; }

private:
    VerticalConstraint(const std::shared_ptr<Design>& design, std::shared_ptr<Line3D> l, std::shared_ptr<Plane3D> p)
        : AxisAlignmentConstraint(design, std::move(l), std::move(p), Axis::v) {}
};

}  // namespace brenmoor
