#pragma once

#include "Design/Meshing/ExtrudedMesh.hpp"
#include "Design/Meshing/MeshExecutionBackend.hpp"

namespace brenmoor {

class GpuDualContouring;
class SDFEvaluable;

namespace DualContouring {

struct BackendMesh {
    ExtrudedMesh mesh;
    MeshExecutionBackend backend = MeshExecutionBackend::cpuFallback;
    // Walls about a cell thick were found where the budget holds no grid of
    // half the cell over the whole box, and the mesh was made without a
    // surface band (none asked for, or none within the budget).
    bool wallsBeyondBudget = false;
};

// Meshes a field by dual contouring. A sharp difference or intersection over
// a blended or offset operand is meshed on adaptively refined grids; any
// other field on a uniform grid over the padded bounding box, sampled on the
// graphics processor where the process has one (GpuDualContouring) and
// otherwise eight points at a time here, refined near thin gaps of boolean
// trees and extracted. The mesh is then pulled onto the surface and given
// normals. Both routes give the same mesh: the device only samples. Never
// fails; a field without surface on the grid gives an empty mesh. The mesh
// always carries normals.
// A uniform grid may be moved by `gridShift` of a cell along every axis.
// With `surfaceBand`, walls about a cell thick in a box the budget cannot
// hold at half the cell are contoured on half the cell near the surface
// only (`halvedInSurfaceBand`).
BackendMesh meshWithBackend(const SDFEvaluable& sdf, float cellSize, int maxCells, float gridShift = 0,
                            bool surfaceBand = false);
// The same on a given route: sampled on `device`, or here when it is null.
BackendMesh meshWithBackend(const SDFEvaluable& sdf, float cellSize, int maxCells, const GpuDualContouring* device,
                            float gridShift = 0, bool surfaceBand = false);

// A two-profile or multi-section loft, possibly under transforms.
bool isLoftLeaf(const SDFEvaluable& sdf);

}  // namespace DualContouring

}  // namespace brenmoor
