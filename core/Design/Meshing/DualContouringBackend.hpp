#pragma once

#include "Design/Meshing/ExtrudedMesh.hpp"
#include "Design/Meshing/MeshExecutionBackend.hpp"

namespace brenmoor {

class SDFEvaluable;

namespace DualContouring {

struct BackendMesh {
    ExtrudedMesh mesh;
    MeshExecutionBackend backend = MeshExecutionBackend::cpuFallback;
};

// Meshes a field by dual contouring on the best route available. With the
// graphics-processor mesher, a field that packs as one leaf is meshed on the
// device; a boolean tree's grid is sampled there and meshed on the processor
// (exact-gradient trees try the device's tree mesher first). Otherwise:
// a sharp difference or intersection over a blended or offset operand is
// meshed on adaptively refined grids; any other field on a uniform grid over
// the padded bounding box, sampled eight points at a time, refined near thin
// gaps of boolean trees and extracted. Either mesh is then pulled onto the
// surface and given normals. Never fails; a field without surface on the grid gives an empty
// mesh. The mesh always carries normals.
BackendMesh meshWithBackend(const SDFEvaluable& sdf, float cellSize, int maxCells);

// A two-profile or multi-section loft, possibly under transforms.
bool isLoftLeaf(const SDFEvaluable& sdf);

}  // namespace DualContouring

}  // namespace brenmoor
