#pragma once

#include <array>

#include "Design/Constraints/Constraint.hpp"
#include "Design/Elements/Ellipse3D.hpp"
#include "Design/Elements/Line3D.hpp"

namespace brenmoor {

// Makes an ellipse touch a line. The touching point Q = p1 + t·(p2 − p1) is
// carried by a design variable t of its own, which the solver moves with the
// geometry: Q lies on the ellipse and the ellipse's normal at Q is
// perpendicular to the line.
class EllipseTangentLine : public Constraint {
public:
    // Where the ellipse touches the line in a sketch plane.
    struct TangencyAnchorCandidate {
        // In the plane's local frame.
        std::array<double, 2> tangentPoint{};
        // On the projected line: 0 at p1, 1 at p2.
        double lineParameter = 0;

        // The segment's ends are widened by 1e-6.
        bool liesOnFiniteLineSegment() const { return lineParameter >= -1e-6 && lineParameter <= 1.000001; }
    };

    // Makes the line-parameter variable at the foot of the perpendicular from
    // the ellipse's centre to the line.
    static std::shared_ptr<EllipseTangentLine> create(const std::shared_ptr<Design>& design,
                                                      std::shared_ptr<Ellipse3D> ellipse, std::shared_ptr<Line3D> line,
                                                      std::shared_ptr<Point3D> anchorPoint = nullptr);
    std::string typeName() const override { return "EllipseTangentLine"; }
    static constexpr ConstraintKind constraintKind = ConstraintKind::ellipseTangentLine;
    ConstraintKind kind() const override { return constraintKind; }
    void update() override;
    std::vector<VarRef> allRefs() const override;
    std::vector<const Element3D*> directElements() const override;

    // The stored anchor's projected position, else the point at the line
    // parameter; nothing when the line is seen end-on.
    std::optional<TangencyAnchorCandidate> projectedTangencyCandidate(const Plane3D& plane) const;

    const std::shared_ptr<Ellipse3D> ellipse;
    const std::shared_ptr<Line3D> line;
    const VarRef refLineParameter;
    // Where the ellipse touches the line; set by whoever makes a tangent
    // anchor point for this pair. update() never reads it.
    std::shared_ptr<Point3D> anchorPoint;

private:
    EllipseTangentLine(const std::shared_ptr<Design>& design, std::shared_ptr<Ellipse3D> e, std::shared_ptr<Line3D> l,
                       VarRef t, std::shared_ptr<Point3D> anchor)
        : Constraint(design), ellipse(std::move(e)), line(std::move(l)), refLineParameter(t),
          anchorPoint(std::move(anchor)) {}
};

}  // namespace brenmoor
