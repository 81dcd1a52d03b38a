#pragma once

#include <Eigen/Core>

#include "Design/Bodies/Body.hpp"
#include "Design/Bodies/BodyTransformSpec.hpp"

namespace brenmoor {

// A moved, rotated, scaled, mirrored or copied version of another body,
// named by its source's script name.
class TransformedBody : public BodyWithTopology {
public:
    static std::shared_ptr<TransformedBody> create(Uuid id, std::string name, std::string sourceBodyName,
                                                   BodyTransformSpec spec, const Eigen::Matrix4d& transform) {
        return std::shared_ptr<TransformedBody>(
            new TransformedBody(id, std::move(name), std::move(sourceBodyName), std::move(spec), transform));
    }

    std::string kindLabel() const override { return "Transform (" + spec.opLabel() + ")"; }
    static constexpr BodyKind bodyKind = BodyKind::transformed;
    BodyKind kind() const override { return bodyKind; }

    // The mesh carried through the matrix in single precision: vertices by
    // its linear part and translation, normals by the inverse transpose
    // (normalised), and the winding of every complete triangle reversed when
    // the matrix mirrors, so that normals stay outward. A singular matrix
    // (a scale by 0) has no inverse: its normals are left as they were.
    static ExtrudedMesh transformedMesh(const ExtrudedMesh& mesh, const Eigen::Matrix4d& matrix);

    std::string sourceBodyName;
    BodyTransformSpec spec;
    Eigen::Matrix4d transform;

protected:
    TransformedBody(Uuid id, std::string name, std::string source, BodyTransformSpec s, const Eigen::Matrix4d& t)
        : BodyWithTopology(id, std::move(name)), sourceBodyName(std::move(source)), spec(std::move(s)), transform(t) {}
};

}  // namespace brenmoor
