#pragma once

#include "Design/Elements/Plane3D.hpp"
#include "Design/Elements/Sphere3D.hpp"

namespace brenmoor {

// A circle: the centre and radius of a sphere, lying in a plane. It is the
// 3D twin of every sketch circle and arc and has no variables of its own.
class Circle3D : public Element3D {
public:
    static std::shared_ptr<Circle3D> create(const std::shared_ptr<Design>& design, std::shared_ptr<Sphere3D> sphere,
                                            std::shared_ptr<Plane3D> plane) {
        return registered([&] { return Circle3D(design, std::move(sphere), std::move(plane)); });
    }
    std::string typeName() const override { return "Circle3D"; }
    static constexpr Element3DKind elementKind = Element3DKind::circle;
    Element3DKind kind() const override { return elementKind; }
    // The sphere's (centre x, y, z, radius), then the plane's six, so whoever
    // collects a circle's references also sees its plane.
    std::vector<VarRef> allRefs() const override {
        auto refs = sphere->allRefs();
        auto planeRefs = plane->allRefs();
        refs.insert(refs.end(), planeRefs.begin(), planeRefs.end());
        return refs;
    }
    std::vector<std::shared_ptr<Element3D>> allSubElements() const override { return {sphere, plane}; }

    const std::shared_ptr<Point3D>& center() const { return sphere->center; }
    double radius() const { return sphere->radius(); }

    std::shared_ptr<Sphere3D> sphere;
    std::shared_ptr<Plane3D> plane;

protected:
    Circle3D(const std::shared_ptr<Design>& design, std::shared_ptr<Sphere3D> s, std::shared_ptr<Plane3D> p)
        : Element3D(design), sphere(std::move(s)), plane(std::move(p)) {}
};

}  // namespace brenmoor
