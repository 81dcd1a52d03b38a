/*
 * Represents a line by two shared points, so moving either point moves the line without any update
 * here.
 */
#pragma once

#include "Design/Elements/Point3D.hpp"

namespace brenmoor {

// A line between two existing points; it has no variables of its own.
class Line3D : public Element3D {
public:
    static std::shared_ptr<Line3D> create(const std::shared_ptr<Design>& design, std::shared_ptr<Point3D> p1,
                                          std::shared_ptr<Point3D> p2) {
        // The factory moves p1 and p2 out, so a second run would build a line with null points.
        return registered([&] { return Line3D(design, std::move(p1), std::move(p2)); });
    }
    std::string typeName() const override { return "Line3D"; }
    static constexpr Element3DKind elementKind = Element3DKind::line;
    Element3DKind kind() const override { return elementKind; }
    std::vector<VarRef> allRefs() const override {
        // Looked up through the points on each call, so references swapped by Point3D::replaceRefs
        // show up here at once.
        return {p1->refX, p1->refY, p1->refZ, p2->refX, p2->refY, p2->refZ};
    }
    std::vector<std::shared_ptr<Element3D>> allSubElements() const override { return {p1, p2}; }

    std::shared_ptr<Point3D> p1;
    std::shared_ptr<Point3D> p2;

protected:
    Line3D(const std::shared_ptr<Design>& design, std::shared_ptr<Point3D> a, std::shared_ptr<Point3D> b)
        : Element3D(design), p1(std::move(a)), p2(std::move(b)) {}
};

}  // namespace brenmoor
