#pragma once

#include <Eigen/Core>
#include <array>
#include <optional>

#include "Design/Elements/Vector3D.hpp"

namespace brenmoor {

// The frame of a sketch plane: in-plane unit axes and the matrices between
// sketch and world coordinates.
struct PlaneFrame {
    Eigen::Vector3d u;
    Eigen::Vector3d v;
    Eigen::Matrix4d sketch2world;
    Eigen::Matrix4d world2sketch;

    Eigen::Vector3d toWorld(double x, double y) const { return (sketch2world * Eigen::Vector4d(x, y, 0, 1)).head<3>(); }
    Eigen::Vector2d toSketch(const Eigen::Vector3d& p) const {
        return (world2sketch * Eigen::Vector4d(p.x(), p.y(), p.z(), 1)).head<2>();
    }
};

// A plane: an origin point and a normal vector, both design variables, and
// optionally three points it follows.
class Plane3D : public Element3D {
public:
    static std::shared_ptr<Plane3D> create(const std::shared_ptr<Design>& design, std::shared_ptr<Point3D> origin,
                                           std::shared_ptr<Vector3D> normal) {
        return registered([&] { return Plane3D(design, std::move(origin), std::move(normal)); });
    }
    std::string typeName() const override { return "Plane3D"; }
    static constexpr Element3DKind elementKind = Element3DKind::plane;
    Element3DKind kind() const override { return elementKind; }
    std::vector<VarRef> allRefs() const override {
        return {origin->refX, origin->refY, origin->refZ, normal->refX, normal->refY, normal->refZ};
    }
    std::vector<std::shared_ptr<Element3D>> allSubElements() const override { return {origin, normal}; }

    // Recomputed from the current variables on every call.
    PlaneFrame localFrame() const;
    // Moves origin and normal onto the defining points, if any; degenerate
    // points leave the plane as it is.
    void updateFromDefiningPoints();

    std::shared_ptr<Point3D> origin;
    std::shared_ptr<Vector3D> normal;
    std::optional<std::array<std::shared_ptr<Point3D>, 3>> definingPoints;

protected:
    Plane3D(const std::shared_ptr<Design>& design, std::shared_ptr<Point3D> o, std::shared_ptr<Vector3D> n)
        : Element3D(design), origin(std::move(o)), normal(std::move(n)) {}
};

}  // namespace brenmoor
