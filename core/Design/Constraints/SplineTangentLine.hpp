#pragma once

#include <cstdint>

#include "Design/Constraints/Constraint.hpp"
#include "Design/Elements/Line3D.hpp"
#include "Design/Elements/Spline3D.hpp"

namespace brenmoor {

// Makes a spline touch a line at one of its control points: the point lies on
// the line and the chord between its neighbours runs along it. Works on
// control point positions only, not on the tangent handles.
class SplineTangentLine : public Constraint {
public:
    // Sets the chosen control point's tangent mode to smooth when the index
    // is in range; an index out of range is kept as it is, at its full width
    // (a script's integer never wraps round to a valid index).
    static std::shared_ptr<SplineTangentLine> create(const std::shared_ptr<Design>& design,
                                                     std::shared_ptr<Spline3D> spline, std::shared_ptr<Line3D> line,
                                                     std::int64_t controlPointIndex);
    // The index of the control point at the given point's position (−1 when
    // none matches).
    static std::shared_ptr<SplineTangentLine> create(const std::shared_ptr<Design>& design,
                                                     std::shared_ptr<Spline3D> spline, std::shared_ptr<Line3D> line,
                                                     const Point3D& controlPoint);
    // The first control point closer than 1e-6 to the point, else −1.
    static int findControlPointIndex(const Spline3D& spline, const Point3D& point);

    std::string typeName() const override { return "SplineTangentLine"; }
    static constexpr ConstraintKind constraintKind = ConstraintKind::splineTangentLine;
    ConstraintKind kind() const override { return constraintKind; }
    // Out of range, a line without length or a spline of fewer than two
    // control points: error 1e6 and no residuals.
    void update() override;
    std::vector<VarRef> allRefs() const override;
    std::vector<const Element3D*> directElements() const override { return {spline.get(), line.get()}; }
    // Tangency at different control points are different relations.
    std::string duplicateKey() const override;

    const std::shared_ptr<Spline3D> spline;
    const std::shared_ptr<Line3D> line;
    const std::int64_t controlPointIndex;

private:
    SplineTangentLine(const std::shared_ptr<Design>& design, std::shared_ptr<Spline3D> s, std::shared_ptr<Line3D> l,
                      std::int64_t index)
        : Constraint(design), spline(std::move(s)), line(std::move(l)), controlPointIndex(index) {}
    void markUnsatisfied();
};

}  // namespace brenmoor
