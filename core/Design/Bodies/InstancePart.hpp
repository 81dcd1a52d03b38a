#pragma once

#include "Design/Bodies/Body.hpp"

namespace brenmoor {

// The meshable piece of a component instance for one exported body; it
// lives only inside its instance's parts, never in a list of the design.
class InstancePart : public Body {
public:
    static std::shared_ptr<InstancePart> create(Uuid id, std::string name, std::string exportLabel,
                                                std::shared_ptr<const SDFEvaluable> sdf,
                                                std::optional<MeshQuality> meshQuality, bool shouldExport) {
        auto part = std::shared_ptr<InstancePart>(new InstancePart(id, std::move(name), std::move(exportLabel)));
        part->setSdf(std::move(sdf));
        part->setMeshQuality(meshQuality);
        part->setShouldExport(shouldExport);
        return part;
    }

    std::string kindLabel() const override { return "Instance part"; }
    static constexpr BodyKind bodyKind = BodyKind::instancePart;
    BodyKind kind() const override { return bodyKind; }

    // The exported body's field in the component's frame and the instance's
    // matrix: the part meshes there and its mesh is moved into place.
    void setComponentField(std::shared_ptr<const SDFEvaluable> field, const Eigen::Matrix4d& placement) {
        componentField_ = std::move(field);
        placement_ = placement;
    }
    std::optional<FieldInOwnFrame> fieldInOwnFrame() const override {
        if (!componentField_) return std::nullopt;
        return FieldInOwnFrame{componentField_, placement_};
    }

    // The exported body's name inside the component.
    const std::string exportLabel;

protected:
    InstancePart(Uuid id, std::string name, std::string label)
        : Body(id, std::move(name)), exportLabel(std::move(label)) {}

private:
    std::shared_ptr<const SDFEvaluable> componentField_;
    Eigen::Matrix4d placement_ = Eigen::Matrix4d::Identity();
};

}  // namespace brenmoor
