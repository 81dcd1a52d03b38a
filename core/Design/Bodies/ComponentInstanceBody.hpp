#pragma once

#include <Eigen/Core>
#include <map>

#include "Design/Bodies/BodyTransformSpec.hpp"
#include "Design/Bodies/InstancePart.hpp"

namespace brenmoor {

class Point3D;

// The placement of an instance as six design variables (translation along
// and rotation about x, y, z), made when the first solved mate needs them.
// The solve turns and moves the instance on top of `linear`, its rotation,
// scale and mirror when that mate was made, so they are kept.
struct InstancePlacementDOFs {
    VarRef tx, ty, tz, rx, ry, rz;
    Eigen::Matrix3d linear = Eigen::Matrix3d::Identity();
};

// A component placed in the document: its placement, its exported points as
// design points (anchors) and one part per exported body. The design lists
// the instance; meshing and export see its parts instead. Export flag and
// appearance are pushed down to the parts; the instance keeps no mesh.
class ComponentInstanceBody : public Body {
public:
    static std::shared_ptr<ComponentInstanceBody> create(Uuid id, std::string name, std::string componentName,
                                                         std::optional<std::string> componentDisplayName,
                                                         std::vector<std::string> exportedBodyNames,
                                                         std::vector<BodyTransformSpec> specs,
                                                         const Eigen::Matrix4d& transform) {
        return std::shared_ptr<ComponentInstanceBody>(
            new ComponentInstanceBody(id, std::move(name), std::move(componentName), std::move(componentDisplayName),
                                      std::move(exportedBodyNames), std::move(specs), transform));
    }

    std::string kindLabel() const override { return "Instance (" + componentName + ")"; }
    static constexpr BodyKind bodyKind = BodyKind::componentInstance;
    BodyKind kind() const override { return bodyKind; }
    std::vector<VarRef> allRefs() const override;

    // The union of the parts' fields, left to right, made on every read;
    // absent when no part has a field. The instance holds no field or mesh
    // of its own.
    std::shared_ptr<const SDFEvaluable> sdf() const override;
    void setSdf(std::shared_ptr<const SDFEvaluable>) override {}
    std::shared_ptr<const ExtrudedMesh> mesh() const override { return nullptr; }
    void setMesh(std::shared_ptr<const ExtrudedMesh>) override {}
    std::optional<MeshValidationReport> meshValidation() const override { return std::nullopt; }
    void setMeshValidation(std::optional<MeshValidationReport>) override {}
    // Stored, then set on every part (also when unchanged).
    void setShouldExport(bool value) override;
    void setAppearance(std::optional<BodyAppearance> appearance) override;

    std::string componentName;
    std::optional<std::string> componentDisplayName;
    std::vector<std::string> exportedBodyNames;
    std::vector<BodyTransformSpec> specs;
    Eigen::Matrix4d transform;
    std::vector<std::shared_ptr<InstancePart>> parts;
    // Anchor name → the design point made for it.
    std::map<std::string, std::shared_ptr<Point3D>> anchors;
    // The same anchors in the component's own coordinates.
    std::map<std::string, Eigen::Vector3d> anchorLocals;
    std::optional<InstancePlacementDOFs> placementDOFs;

protected:
    ComponentInstanceBody(Uuid id, std::string name, std::string component, std::optional<std::string> displayName,
                          std::vector<std::string> exported, std::vector<BodyTransformSpec> s, const Eigen::Matrix4d& t)
        : Body(id, std::move(name)), componentName(std::move(component)), componentDisplayName(std::move(displayName)),
          exportedBodyNames(std::move(exported)), specs(std::move(s)), transform(t) {}
};

}  // namespace brenmoor
