#pragma once

#include <Eigen/Core>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Design/Bodies/BodyAppearance.hpp"
#include "Design/Bodies/BodyKindList.hpp"
#include "Design/Bodies/BodyTopology.hpp"
#include "Design/MeshQuality.hpp"
#include "Design/Meshing/ExtrudedMesh.hpp"
#include "Design/Meshing/MeshValidationReport.hpp"
#include "Design/VariableTable.hpp"
#include "Utilities/Uuid.hpp"

namespace brenmoor {

class Design;
// A body's signed distance field; an immutable tree that mesh jobs read
// from several threads at once.
class SDFEvaluable;

// The closed set of body kinds, one per concrete class (each names its own as
// `bodyKind`), listed in BodyKindList.hpp: the kinds of the design's list
// (BodyHandle.hpp) and an instance's part, which lives only inside its
// instance. Code that treats a body it holds by its kind visits it
// (visitBody, BodyKinds.hpp), so a body outside the list is told apart as
// well as one in it.
#define BRENMOOR_BODY_KIND_ENUMERATOR(kind, Class) kind,
enum class BodyKind { BRENMOOR_BODY_KINDS(BRENMOOR_BODY_KIND_ENUMERATOR) };
#undef BRENMOOR_BODY_KIND_ENUMERATOR

// A solid of a design. Every kind stores a cached field, its last mesh with
// that mesh's topology report, per-body meshing overrides, an export flag and
// an appearance; bodies are shared objects compared by identity and found by
// their fixed id or their script name.
class Body {
public:
    virtual ~Body() = default;
    Body(const Body&) = delete;
    Body& operator=(const Body&) = delete;

    const Uuid& id() const { return id_; }
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }

    virtual std::shared_ptr<const SDFEvaluable> sdf() const { return sdf_; }
    virtual void setSdf(std::shared_ptr<const SDFEvaluable> field) { sdf_ = std::move(field); }
    // Meshes are immutable once made and shared, never copied per reader.
    virtual std::shared_ptr<const ExtrudedMesh> mesh() const { return mesh_; }
    virtual void setMesh(std::shared_ptr<const ExtrudedMesh> mesh);
    virtual std::optional<MeshValidationReport> meshValidation() const { return meshValidation_; }
    virtual void setMeshValidation(std::optional<MeshValidationReport> report) { meshValidation_ = report; }
    // Absent: the design's quality applies.
    std::optional<MeshQuality> meshQuality() const { return meshQuality_; }
    void setMeshQuality(std::optional<MeshQuality> quality) { meshQuality_ = quality; }
    std::optional<double> meshCellSize() const { return meshCellSize_; }
    void setMeshCellSize(std::optional<double> size) { meshCellSize_ = size; }
    bool shouldExport() const { return shouldExport_; }
    virtual void setShouldExport(bool value) { shouldExport_ = value; }
    const std::optional<BodyAppearance>& appearance() const { return appearance_; }
    virtual void setAppearance(std::optional<BodyAppearance> appearance) { appearance_ = std::move(appearance); }

    // Whether the last re-evaluation kept the old geometry, and why, in the
    // words a warning shows after the body's name.
    bool isStale() const { return stale_; }
    const std::string& staleCause() const { return staleCause_; }
    void setStale(bool value, std::string cause = "its region no longer resolves") {
        stale_ = value;
        staleCause_ = value ? std::move(cause) : std::string();
    }

    // A short kind placed in front of user-facing messages about the body.
    virtual std::string kindLabel() const = 0;
    virtual BodyKind kind() const = 0;
    // Absent for kinds without topology points.
    virtual const std::optional<BodyTopology>& topology() const;
    // Moves the topology points to the body's current shape.
    virtual void updateTopologyPositions(Design& design) {}
    // A fresh field from the body's own parameters, not stored; absent for
    // bodies whose field is composed from others.
    virtual std::shared_ptr<const SDFEvaluable> makeSDF(const Design& design) const { return nullptr; }

    // A field that is a placed copy of another: that field in its own frame
    // and the matrix that places it in the world. Meshing the copy in its
    // own frame and moving the mesh keeps it as exact far from the origin as
    // at it, where single precision samples would lose the shape.
    struct FieldInOwnFrame {
        std::shared_ptr<const SDFEvaluable> field;
        Eigen::Matrix4d placement;
    };
    virtual std::optional<FieldInOwnFrame> fieldInOwnFrame() const { return std::nullopt; }

    // The design variables the body reads (distances, angles, placement);
    // the design's reference cleanup keeps them.
    virtual std::vector<VarRef> allRefs() const { return {}; }

protected:
    Body(Uuid id, std::string name) : id_(id), name_(std::move(name)) {}

private:
    const Uuid id_;
    std::string name_;
    std::shared_ptr<const SDFEvaluable> sdf_;
    std::shared_ptr<const ExtrudedMesh> mesh_;
    std::optional<MeshValidationReport> meshValidation_;
    std::optional<MeshQuality> meshQuality_;
    std::optional<double> meshCellSize_;
    bool shouldExport_ = true;
    bool stale_ = false;
    std::string staleCause_;
    std::optional<BodyAppearance> appearance_;
};

// The stored topology of the kinds that publish corner points.
class BodyWithTopology : public Body {
public:
    const std::optional<BodyTopology>& topology() const override { return topology_; }
    void setTopology(std::optional<BodyTopology> topology) { topology_ = std::move(topology); }

protected:
    using Body::Body;

    // The topology and the sketch-to-world matrix of the plane its points are
    // placed from, for a position update; absent, after a warning naming the
    // plane (for example "source plane"), when there is no topology or the
    // index names no sketch plane.
    std::optional<Eigen::Matrix4d> topologyUpdateFrame(const Design& design, int planeIndex,
                                                       const std::string& planeLabel) const;

private:
    std::optional<BodyTopology> topology_;
};

}  // namespace brenmoor
