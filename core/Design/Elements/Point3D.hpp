#pragma once

#include <Eigen/Core>

#include "Design/Elements/Element3D.hpp"

namespace brenmoor {

// A point whose three coordinates are design variables.
class Point3D : public Element3D {
public:
    static std::shared_ptr<Point3D> create(const std::shared_ptr<Design>& design, double x, double y, double z);

    std::string typeName() const override { return "Point3D"; }
    static constexpr Element3DKind elementKind = Element3DKind::point;
    Element3DKind kind() const override { return elementKind; }
    std::vector<VarRef> allRefs() const override { return {refX, refY, refZ}; }
    bool replace(VarRef ref, VarRef newRef) override;
    std::array<std::array<double, 3>, 2> bounds() const override;

    double x() const { return readVar(refX); }
    double y() const { return readVar(refY); }
    double z() const { return readVar(refZ); }
    // Writes skip fixed references silently.
    void setX(double value) { writeVarUnlessFixed(refX, value); }
    void setY(double value) { writeVarUnlessFixed(refY, value); }
    void setZ(double value) { writeVarUnlessFixed(refZ, value); }

    // (x, y, z), each coordinate read separately.
    Eigen::Vector3d toVector() const { return {x(), y(), z()}; }

    // Copies the other point's references; nothing else changes.
    void setRefs(const Point3D& other);
    // Takes over the other point's variables (point merging): fixedness
    // carries over to the kept variables and the dropped ones are cleaned up.
    void replaceRefs(const Point3D& other);

    VarRef refX = toVarRef(-1);
    VarRef refY = toVarRef(-1);
    VarRef refZ = toVarRef(-1);

protected:
    Point3D(const std::shared_ptr<Design>& design, double x, double y, double z);
};

}  // namespace brenmoor
