#pragma once

#include "Design/Meshing/ExtrudedMesh.hpp"

namespace brenmoor {

class SDFEvaluable;

namespace DualContouring {

// The mesh with its vertices on the field's surface and normals from the
// field. For now the vertices stay where the extraction put them and only
// the normals are computed (gradient normals); every mesh the pipeline
// returns carries normals either way.
ExtrudedMesh projectVerticesToSurface(const ExtrudedMesh& mesh, const SDFEvaluable& sdf, float effectiveCellSize);

}  // namespace DualContouring

}  // namespace brenmoor
