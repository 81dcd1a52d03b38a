#pragma once

#include "Design/Constraints/AxisAlignmentConstraint.hpp"

namespace brenmoor {

// Keeps a line along the first in-plane axis of its sketch plane (world X
// without a plane) and parallel to the plane.
class HorizontalConstraint : public AxisAlignmentConstraint {
public:
    static std::shared_ptr<HorizontalConstraint> create(const std::shared_ptr<Design>& design,
                                                        std::shared_ptr<Line3D> line,
                                                        std::shared_ptr<Plane3D> plane = nullptr) {
        return registered([&] { return HorizontalConstraint(design, std::move(line), std::move(plane)); });
    }
    std::string typeName() const override { return "HorizontalConstraint"; }
    static constexpr ConstraintKind constraintKind = ConstraintKind::horizontal;
    ConstraintKind kind() const override { return constraintKind; }

private:
    HorizontalConstraint(const std::shared_ptr<Design>& design, std::shared_ptr<Line3D> l, std::shared_ptr<Plane3D> p)
        : AxisAlignmentConstraint(design, std::move(l), std::move(p), Axis::u) {}
};

}  // namespace brenmoor
