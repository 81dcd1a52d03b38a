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
// must be: sealed for slicers. A body still known to fail names why in
// `knownFolded`, and the check is left to the day it is mended.
inline brenmoor::GeneratedBodyMesh sealedGenerate(const brenmoor::SDFEvaluable& sdf, brenmoor::MeshQuality quality,
                                                  std::optional<double> cellSizeOverride,
                                                  const char* knownFolded = nullptr) {
    brenmoor::GeneratedBodyMesh result = brenmoor::BodyMeshPipeline::generate(sdf, quality, cellSizeOverride);
    if (knownFolded) return result;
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

// The field's volume on a grid of `step` over its box, each sample near
// the surface counted by the fraction of its cell inside, 1/2 − d/step
// clamped, with d the value over the gradient's length (central differences
// of the samples: a blend's field is no distance): exact for a face along
// the grid, second order elsewhere. The reference for blends, whose volume
// has no closed form here.
inline double integratedVolume(const brenmoor::SDFEvaluable& field, float step) {
    const brenmoor::SDFBoundingBox box = field.boundingBox();
    const Eigen::Vector3f lo = box.min - Eigen::Vector3f::Constant(2 * step);
    const Eigen::Vector3i counts = ((box.max - lo) / step).array().ceil().cast<int>() + 2;
    const int rowLength = (counts.x() + 7) / 8 * 8;
    std::vector<float> xs(static_cast<std::size_t>(rowLength));
    for (std::size_t i = 0; i < xs.size(); ++i) xs[i] = lo.x() + step * (static_cast<float>(i) + 0.5f);
    const auto at = [&](int i, int j, int k) {
        return (static_cast<std::size_t>(k) * static_cast<std::size_t>(counts.y()) + static_cast<std::size_t>(j)) *
                   static_cast<std::size_t>(rowLength) +
               static_cast<std::size_t>(i);
    };
    std::vector<float> values(at(0, 0, counts.z()));
    for (int k = 0; k < counts.z(); ++k) {
        const float z = lo.z() + step * (static_cast<float>(k) + 0.5f);
        for (int j = 0; j < counts.y(); ++j) {
            const float y = lo.y() + step * (static_cast<float>(j) + 0.5f);
            for (int i = 0; i < rowLength; i += 8) {
                field
                    .evaluate8(brenmoor::Float8::load(&xs[static_cast<std::size_t>(i)]), brenmoor::Float8(y),
                               brenmoor::Float8(z))
                    .store(&values[at(i, j, k)]);
            }
        }
    }
    double inside = 0;
    for (int k = 1; k + 1 < counts.z(); ++k) {
        for (int j = 1; j + 1 < counts.y(); ++j) {
            for (int i = 1; i + 1 < counts.x(); ++i) {
                const double value = values[at(i, j, k)];
                if (std::abs(value) >= 2 * step) {
                    inside += value < 0 ? 1 : 0;
                    continue;
                }
                const Eigen::Vector3d gradient(values[at(i + 1, j, k)] - values[at(i - 1, j, k)],
                                               values[at(i, j + 1, k)] - values[at(i, j - 1, k)],
                                               values[at(i, j, k + 1)] - values[at(i, j, k - 1)]);
                const double length = gradient.norm() / (2 * step);
                const double distance = length > 1e-6 ? value / length : value;
                inside += std::clamp(0.5 - distance / step, 0.0, 1.0);
            }
        }
    }
    return inside * step * step * step;
}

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
