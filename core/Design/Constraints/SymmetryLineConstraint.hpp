/*
 * Declares the constraint that keeps two points as images of each other about a line. Other code
 * builds one through create, as the constructor is private; update then derives the residuals from
 * the current coordinates.
 */
#pragma once

#include "Design/Constraints/Constraint.hpp"
#include "Design/Elements/Line3D.hpp"

namespace brenmoor {

// Makes p2 the mirror image of p1 about the infinite line through the
// symmetry line's end points (the half turn about that line in 3D).
class SymmetryLineConstraint : public Constraint {
public:
    static std::shared_ptr<SymmetryLineConstraint> create(const std::shared_ptr<Design>& design,
                                                          std::shared_ptr<Point3D> p1, std::shared_ptr<Point3D> p2,
                                                          std::shared_ptr<Line3D> symmetryLine) {
        return registered(
            [&] { return SymmetryLineConstraint(design, std::move(p1), std::move(p2), std::move(symmetryLine)); });
    }
    std::string typeName() const override { return "SymmetryLineConstraint"; }
    static constexpr ConstraintKind constraintKind = ConstraintKind::symmetryLine;
    ConstraintKind kind() const override { return constraintKind; }
    void update() override;
    std::vector<VarRef> allRefs() const override;
    // The line's end points are not listed, so Design::removeElementWithDirectConstraints called
    // for one of them does not drop this constraint.
    std::vector<const Element3D*> directElements() const override { return {p1.get(), p2.get(), symmetryLine.get()}; }

    const std::shared_ptr<Point3D> p1;
    const std::shared_ptr<Point3D> p2;
    // Sliding an end along the line leaves the image where it is, so the constraint fixes neither
    // the line's length nor where its ends sit on it.
    const std::shared_ptr<Line3D> symmetryLine;

private:
    SymmetryLineConstraint(const std::shared_ptr<Design>& design, std::shared_ptr<Point3D> a,
                           std::shared_ptr<Point3D> b, std::shared_ptr<Line3D> line)
        : Constraint(design), p1(std::move(a)), p2(std::move(b)), symmetryLine(std::move(line)) {}
};

}  // namespace brenmoor
