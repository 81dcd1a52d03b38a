#pragma once

#include <algorithm>
#include <cmath>
#include <set>
#include <string_view>
#include <vector>

#include <Eigen/Core>

#include "Design/Fields/Float8.hpp"
#include "Design/Fields/SDFEvaluable.hpp"
#include "Design/Meshing/BodyMeshPipeline.hpp"
#include "Design/Meshing/ExactBodyMesher.hpp"
#include "Design/Meshing/ExtrudedMesh.hpp"
#include "Design/Meshing/MeshSliverCollapse.hpp"
#include "Design/Meshing/MeshValidation.hpp"
#include "Design/Meshing/MeshValidationReport.hpp"
#include "FieldVolume.hpp"

// Checks shared by the mesher tests.

// A field of which only the bounding box matters (grid spacing, tree
// analysis): 1 everywhere.
class BoxOnlyField final : public brenmoor::SDFEvaluable {
public:
    BoxOnlyField(const Eigen::Vector3f& min, const Eigen::Vector3f& max) : box_{min, max} {}
    float evaluate(const Eigen::Vector3f&) const override { return 1.0f; }
    brenmoor::SDFBoundingBox boundingBox() const override { return box_; }
    std::string_view typeName() const override { return "BoxOnlyField"; }
    brenmoor::SDFKind kind() const override { return brenmoor::SDFKind::opaque; }

private:
    brenmoor::SDFBoundingBox box_;
};

// Leaves booleans of extrusions to dual contouring while it lives: for the
// tests of dual contouring that use such bodies.
class DualContouredBooleans {
public:
    DualContouredBooleans() { brenmoor::ExactBodyMesher::setMeshesExtrusionBooleans(false); }
    ~DualContouredBooleans() { brenmoor::ExactBodyMesher::setMeshesExtrusionBooleans(true); }
    DualContouredBooleans(const DualContouredBooleans&) = delete;
    DualContouredBooleans& operator=(const DualContouredBooleans&) = delete;
};

// Same vertices, normals and indices, bit for bit.
inline bool sameMesh(const brenmoor::ExtrudedMesh& a, const brenmoor::ExtrudedMesh& b) {
    return a.vertices == b.vertices && a.normals == b.normals && a.indices == b.indices;
}

// Whether a slicer reading the mesh from a package finds it closed and
// manifold, each edge used once each way: with every position written once
// (vertices told apart by index), and again with positions within 1e-5 mm of
// each other welded into one.
inline bool sealedForSlicers(const brenmoor::ExtrudedMesh& mesh) {
    using namespace brenmoor;
    return MeshValidation::edgeTopologyOf(MeshValidation::weldedIndices(mesh)).orientedFaults == 0 &&
           !MeshSliverCollapse::foldsWhenWelded(mesh, MeshSliverCollapse::slicerWeldTolerance);
}

// A body meshed by the pipeline, checked as every mesh the program writes
// must be: sealed for slicers.
inline brenmoor::GeneratedBodyMesh sealedGenerate(const brenmoor::SDFEvaluable& sdf, brenmoor::MeshQuality quality,
                                                  std::optional<double> cellSizeOverride) {
    brenmoor::GeneratedBodyMesh result = brenmoor::BodyMeshPipeline::generate(sdf, quality, cellSizeOverride);
    EXPECT_TRUE(sealedForSlicers(result.mesh))
        << sdf.typeName() << " at " << static_cast<int>(quality) << ": open or folded by index ("
        << brenmoor::MeshValidation::edgeTopologyOf(brenmoor::MeshValidation::weldedIndices(result.mesh)).orientedFaults
        << " sides) or welded at 1e-5 ("
        << brenmoor::MeshValidation::edgeTopologyOf(brenmoor::MeshSliverCollapse::indicesWeldedWithin(
                                                        result.mesh, brenmoor::MeshSliverCollapse::slicerWeldTolerance))
               .orientedFaults
        << " sides)";
    return result;
}

using fieldvolume::integratedVolume;

// The validation report of one closed, consistently wound solid.
inline brenmoor::MeshValidationReport closedSolid() { return {1, 0, 0}; }

// The coordinates of `refined` that `original` does not hold.
inline std::set<float> added(const std::vector<float>& refined, const std::vector<float>& original) {
    std::set<float> extra(refined.begin(), refined.end());
    for (const float c : original) extra.erase(c);
    return extra;
}

// The pipeline's simplification switched on or off while it lives.
struct SimplificationSwitch {
    explicit SimplificationSwitch(bool on) : before(brenmoor::BodyMeshPipeline::simplifies()) {
        brenmoor::BodyMeshPipeline::setSimplifies(on);
    }
    ~SimplificationSwitch() { brenmoor::BodyMeshPipeline::setSimplifies(before); }
    SimplificationSwitch(const SimplificationSwitch&) = delete;
    SimplificationSwitch& operator=(const SimplificationSwitch&) = delete;
    const bool before;
};

// The pipeline's splitting of straying faces switched on or off while it lives.
struct RefinementSwitch {
    explicit RefinementSwitch(bool on) : before(brenmoor::BodyMeshPipeline::refines()) {
        brenmoor::BodyMeshPipeline::setRefines(on);
    }
    ~RefinementSwitch() { brenmoor::BodyMeshPipeline::setRefines(before); }
    RefinementSwitch(const RefinementSwitch&) = delete;
    RefinementSwitch& operator=(const RefinementSwitch&) = delete;
    const bool before;
};
