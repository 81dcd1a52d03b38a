#include "Design/Meshing/SurfaceProjection.hpp"

#include "Design/Meshing/DualContouring.hpp"

namespace brenmoor {

namespace DualContouring {

ExtrudedMesh projectVerticesToSurface(const ExtrudedMesh& mesh, const SDFEvaluable& sdf, float effectiveCellSize) {
    (void)effectiveCellSize;
    ExtrudedMesh result = mesh;
    result.normals = computeGradientNormals(result.vertices, result.indices, sdf);
    return result;
}

}  // namespace DualContouring

}  // namespace brenmoor
