#pragma once

#include <Eigen/Core>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Design/MeshQuality.hpp"
#include "Design/Meshing/ExtrudedMesh.hpp"
#include "Design/Meshing/MeshValidationReport.hpp"
#include "Utilities/Uuid.hpp"

namespace brenmoor {

class Body;
class SDFEvaluable;

// One body to mesh, with its field as it was when the job was made. The field
// tree is immutable, so a worker thread may read it while the main thread
// builds the next one.
struct BodyMeshGenerationJob {
    BodyMeshGenerationJob(Uuid bodyID, std::string bodyName, std::shared_ptr<const SDFEvaluable> sdf,
                          MeshQuality quality)
        : bodyID(bodyID), bodyName(std::move(bodyName)), sdf(std::move(sdf)), quality(quality) {}

    // The body's job: its field at the given quality with its cell size;
    // a body placed as a copy meshes in its own frame (`placement`).
    static BodyMeshGenerationJob of(const Body& body, std::shared_ptr<const SDFEvaluable> sdf, MeshQuality quality);

    Uuid bodyID;
    // For log lines; copied into the result.
    std::string bodyName;
    std::shared_ptr<const SDFEvaluable> sdf;
    MeshQuality quality;
    // Handed to the generator as its cell-size override.
    std::optional<double> cellSize;
    // When present, `sdf` is in a frame of its own: the mesh is moved into
    // the world by this matrix once made.
    std::optional<Eigen::Matrix4d> placement;
    // Seconds after which a finished job is reported as slow; absent (or not a
    // finite number of seconds at least 0): the coordinator's default.
    std::optional<double> warningThreshold;
};

// A finished mesh of one body. Meshes are immutable once made and shared
// between the cache, the result and the body.
struct BodyMeshGenerationResult {
    Uuid bodyID;
    std::string bodyName;
    std::shared_ptr<const ExtrudedMesh> mesh;
    // Which mesher produced it ("exact", "CPU (fallback)", …).
    std::string backendLabel;
    MeshValidationReport validation;
};

// What a mesh generator returns for one field.
struct GeneratedBodyMesh {
    ExtrudedMesh mesh;
    std::string backendLabel;
    MeshValidationReport validation;
};

// Turns a field into its mesh. Called from worker threads, several at once
// for different jobs; never fails (a poor mesh shows in its report).
using BodyMeshGenerator = std::function<GeneratedBodyMesh(
    const std::shared_ptr<const SDFEvaluable>& sdf, MeshQuality quality, std::optional<double> cellSize)>;

}  // namespace brenmoor
