/*
 * Represents a sphere by a shared centre point and a radius variable of its own.
 */
#pragma once

#include "Design/Elements/Point3D.hpp"

namespace brenmoor {

// A centre with a radius variable; circles are built from it.
class Sphere3D : public Element3D {
public:
    static std::shared_ptr<Sphere3D> create(const std::shared_ptr<Design>& design, std::shared_ptr<Point3D> center,
                                            double radius) {
        return registered([&] { return Sphere3D(design, std::move(center), radius); });
    }
    std::string typeName() const override { return "Sphere3D"; }
    static constexpr Element3DKind elementKind = Element3DKind::sphere;
    Element3DKind kind() const override { return elementKind; }
    // The radius comes last, after the centre's three coordinates.
    std::vector<VarRef> allRefs() const override { return {center->refX, center->refY, center->refZ, refRadius}; }
    std::vector<std::shared_ptr<Element3D>> allSubElements() const override { return {center}; }

    // Read from the variable on each call, so the number given to create is only the starting
    // value.
    double radius() const { return readVar(refRadius); }

    std::shared_ptr<Point3D> center;
    VarRef refRadius = toVarRef(-1);

protected:
    Sphere3D(const std::shared_ptr<Design>& design, std::shared_ptr<Point3D> c, double radius)
        : Element3D(design), center(std::move(c)) {
        // Made here for this sphere, whereas the centre brings its existing variables and may
        // serve other elements too.
        refRadius = makeVar(radius);
    }
};

}  // namespace brenmoor
