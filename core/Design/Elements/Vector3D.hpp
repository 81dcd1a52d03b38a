#pragma once

#include "Design/Elements/Point3D.hpp"

namespace brenmoor {

// A direction or offset whose components are design variables (axes, plane
// normals, spline tangent handles).
class Vector3D : public Point3D {
public:
    static std::shared_ptr<Vector3D> create(const std::shared_ptr<Design>& design, double x, double y, double z) {
        return registered([&] { return Vector3D(design, x, y, z); });
    }
    std::string typeName() const override { return "Vector3D"; }
    static constexpr Element3DKind elementKind = Element3DKind::vector;
    Element3DKind kind() const override { return elementKind; }

protected:
    using Point3D::Point3D;
};

}  // namespace brenmoor
