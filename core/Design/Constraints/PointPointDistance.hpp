#pragma once

#include "Design/Constraints/Constraint.hpp"
#include "Design/Elements/Point3D.hpp"

namespace brenmoor {

// Keeps two points at the distance held by a design variable (a dimension).
// Serves both "distance" and "length" (a line's end points).
class PointPointDistance : public Constraint {
public:
    static std::shared_ptr<PointPointDistance> create(const std::shared_ptr<Design>& design,
                                                      std::shared_ptr<Point3D> p0, std::shared_ptr<Point3D> p1,
                                                      VarRef refDist) {
        return registered([&] { return PointPointDistance(design, std::move(p0), std::move(p1), refDist); });
    }
    std::string typeName() const override { return "PointPointDistance"; }
    static constexpr ConstraintKind constraintKind = ConstraintKind::pointPointDistance;
    ConstraintKind kind() const override { return constraintKind; }
    void update() override;
    std::vector<VarRef> allRefs() const override {
        return {p0->refX, p0->refY, p0->refZ, p1->refX, p1->refY, p1->refZ, refDist};
    }
    std::vector<const Element3D*> directElements() const override { return {p0.get(), p1.get()}; }

    const std::shared_ptr<Point3D> p0;
    const std::shared_ptr<Point3D> p1;
    // Changed only by rebindDistance.
    VarRef refDist;
    // Binds the dimension to another variable under the design's lock; the
    // next solve starts afresh.
    void rebindDistance(VarRef ref);

protected:
    PointPointDistance(const std::shared_ptr<Design>& design, std::shared_ptr<Point3D> a, std::shared_ptr<Point3D> b,
                       VarRef ref)
        : Constraint(design), p0(std::move(a)), p1(std::move(b)), refDist(ref) {}
};

}  // namespace brenmoor
