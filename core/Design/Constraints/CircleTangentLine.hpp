#pragma once

#include <array>

#include "Design/Constraints/Constraint.hpp"
#include "Design/Elements/Circle3D.hpp"
#include "Design/Elements/Line3D.hpp"

namespace brenmoor {

// Makes a circle touch the infinite line through a line's end points: the
// centre's distance from the line equals the radius. It also tells where, in
// a sketch plane, the pair touches; region detection, intersection inference
// and tangent anchor points use those answers.
class CircleTangentLine : public Constraint {
public:
    // A tangency point of the circle and the line in a sketch plane.
    struct ProjectedTangencyCandidate {
        // In the plane's local frame.
        std::array<double, 2> tangentPoint{};
        // How far the pair is from touching here; 0 for exact tangency.
        double miss = 0;
        // Position of a foot point on the projected line: 0 at p1, 1 at p2.
        double lineParameter = 0;

        // The segment's ends are widened by 1e-6.
        bool liesOnFiniteLineSegment() const { return lineParameter >= -1e-6 && lineParameter <= 1.000001; }
    };

    static std::shared_ptr<CircleTangentLine> create(const std::shared_ptr<Design>& design,
                                                     std::shared_ptr<Circle3D> circle, std::shared_ptr<Line3D> line,
                                                     std::shared_ptr<Point3D> anchorPoint = nullptr) {
        return registered(
            [&] { return CircleTangentLine(design, std::move(circle), std::move(line), std::move(anchorPoint)); });
    }
    std::string typeName() const override { return "CircleTangentLine"; }
    static constexpr ConstraintKind constraintKind = ConstraintKind::circleTangentLine;
    ConstraintKind kind() const override { return constraintKind; }
    void update() override;
    std::vector<VarRef> allRefs() const override;
    // Holds when the gap between the centre's distance and |r| is below the
    // largest of 0.1, √tolerance and 0.001·max(1, |r|); ignores error.
    bool hasConverged(double tolerance) const override;
    std::vector<const Element3D*> directElements() const override;

    // The stored anchor's projected position, or nothing without an anchor or
    // when the line is seen end-on.
    std::optional<ProjectedTangencyCandidate> anchorCandidate(const Plane3D& plane) const;
    // The anchor's candidate when there is one, else the computed one.
    std::optional<ProjectedTangencyCandidate> projectedTangencyCandidate(const Plane3D& plane) const;
    // The point at |r| from the projected centre towards the projected line.
    static std::optional<ProjectedTangencyCandidate> projectedTangencyCandidate(const Circle3D& circle,
                                                                                const Line3D& line,
                                                                                const Plane3D& plane);
    // Candidates with a miss strictly below this count as tangency points:
    // max(3, 0.1·|r|).
    double interactiveTangencyMissThreshold() const;

    const std::shared_ptr<Circle3D> circle;
    const std::shared_ptr<Line3D> line;
    // Where the circle touches the line; set by whoever makes a tangent
    // anchor point for this pair. update() never reads it.
    std::shared_ptr<Point3D> anchorPoint;
    const double tangencyDistanceTolerance = 0.1;
    const double tangencyRelativeTolerance = 0.001;

private:
    CircleTangentLine(const std::shared_ptr<Design>& design, std::shared_ptr<Circle3D> c, std::shared_ptr<Line3D> l,
                      std::shared_ptr<Point3D> anchor)
        : Constraint(design), circle(std::move(c)), line(std::move(l)), anchorPoint(std::move(anchor)) {}
    double tangencyDistanceMiss() const;
    std::optional<double> radiusValue() const;
};

}  // namespace brenmoor
