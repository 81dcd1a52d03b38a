#pragma once

#include "Design/Meshing/ExtrudedMesh.hpp"

namespace brenmoor {

// Slivers left where a contoured surface meets itself at a seam: vertices a
// rounding step apart and triangles of no area. Slicers and mesh checkers
// weld such vertices by position and then find edges used more than twice;
// this step welds them first and mends what the weld folds. Pure functions,
// safe from any thread.
namespace MeshSliverCollapse {

// The area below which a triangle counts as having none, for a weld
// tolerance: tolerance² × 1e-3.
double zeroArea(double weldTolerance);

// The mesh as the package writes it (copies at one position are one vertex)
// with its slivers mended: edges shorter than `weldTolerance` collapsed and
// vertices closer than it without an edge between them made one, where the
// surface stays closed and manifold (elsewhere they are moved apart to one
// and a half tolerances); the triangles this folds dropped, and triangles of
// zero area flipped away across their longest edge. Unused vertices leave
// the list. A mesh without slivers and without positions closer than the
// tolerance comes back unchanged, and so does one the steps would leave open
// or folded.
ExtrudedMesh collapsed(ExtrudedMesh mesh, double weldTolerance);

// The distance within which slicers take a package's positions for one.
inline constexpr double slicerWeldTolerance = 1e-5;

// The mesh's index list with every vertex replaced by the first vertex (in
// index order) within `tolerance` of it that no earlier vertex replaced, as
// a slicer welds a package: vertices a rounding step apart become one, and a
// triangle they fold keeps its repeated corner.
std::vector<std::uint32_t> indicesWeldedWithin(const ExtrudedMesh& mesh, double tolerance);

// Whether that weld leaves an edge not used exactly once each way.
bool foldsWhenWelded(const ExtrudedMesh& mesh, double tolerance);

// Whether two vertices a triangle uses lie at different positions closer
// than `tolerance`. Which of them a weld keeps depends on the order the
// vertices are written in, so a mesh with such a pair may fold for a slicer
// even where `foldsWhenWelded` finds it sealed in the mesh's own order.
bool hasPositionsWithin(const ExtrudedMesh& mesh, double tolerance);

}  // namespace MeshSliverCollapse

}  // namespace brenmoor
