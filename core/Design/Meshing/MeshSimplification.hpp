#pragma once

#include "Design/Meshing/ExtrudedMesh.hpp"

namespace brenmoor {

// Fewer triangles for the same surface: flat and gently curved stretches of
// a dual-contoured mesh are tiled at the grid's cell size, far finer than the
// quality asks. Pure functions; safe from any thread.
namespace MeshSimplification {

// The mesh with edges collapsed, one end onto the other, where every corner
// around the vanishing vertex lies within a hundredth of `tolerance` of one
// plane: the new triangles cover the polygon the old ones did, so the
// surface strays no farther from the true one than before. Vertices never
// move. Vertices where faces meet at a crease, and vertices that share their
// position with another, stay. A collapse that would glue two sheets, flip a
// triangle or leave a sliver is not made, so a mesh closed and manifold by
// position stays so. Normals are kept; unused vertices are dropped. A mesh
// that is not closed comes back as it was. The result is the same on any
// number of threads.
ExtrudedMesh simplified(ExtrudedMesh mesh, float tolerance);

}  // namespace MeshSimplification

}  // namespace brenmoor
