#pragma once

#include <cstdint>
#include <span>

#include "Design/Meshing/ExtrudedMesh.hpp"
#include "Design/Meshing/MeshValidation.hpp"

namespace brenmoor {

class SDFEvaluable;

// Fewer triangles for the same surface: a dual-contoured mesh is tiled at
// the grid's cell size everywhere, far finer than flat and gently curved
// stretches need. Pure functions; safe from any thread.
namespace MeshSimplification {

// The mesh with edges collapsed, one end onto the other (the vertex that
// stays does not move), wherever every new triangle keeps within `tolerance`
// of the field's surface at its centre, its sides' middles and halfway from
// its centre to each corner, and the vanishing vertex stays within
// `tolerance` of the new triangles. Crease vertices only slide along their
// crease; vertices that share their position with another stay. A collapse
// that would glue two sheets, turn a triangle over or leave a sliver is not
// made, so a mesh closed and manifold by position stays so. Normals are
// kept; unused vertices are dropped. A mesh that is not closed comes back as
// it was. The result is the same on any number of threads.
ExtrudedMesh simplified(ExtrudedMesh mesh, const SDFEvaluable& field, float tolerance);

// A simplified mesh and its topology.
struct Simplification {
    ExtrudedMesh mesh;
    MeshValidation::Topology topology;
};

// The same for a mesh whose topology the caller has just inspected, which
// is not inspected again; the result's topology comes with it. Where the
// caller has welded the mesh (`MeshValidation::weldedTopology`), it passes
// each vertex's smallest vertex at its position, which is then not found
// again.
Simplification simplifiedClosed(ExtrudedMesh mesh, const MeshValidation::Topology& topology, const SDFEvaluable& field,
                                float tolerance, std::span<const std::uint32_t> firstAtPosition = {});

// Which points of a face the refinement holds to the tolerance.
enum class FaceChecks {
    // Side middles, centres, and where a crease crosses the sides as the
    // corners' normals tell it.
    sampled,
    // Every point: beside a sharp edge the faces are also looked at where
    // they cut deepest under it by normals measured over a quarter of the
    // tolerance, and along a side from an edge's vertex near that end, and a
    // halving point left off the surface is pulled on over half its side.
    everyPoint,
};

// The mesh with the triangles that stray from the surface split: a side
// whose middle lies farther than `tolerance` from the field's surface (by the
// field's value) is halved at a point pulled onto the surface (across a crease, the point
// where the mean of its ends' normals meets it), and so are all
// three sides of a triangle whose centre does, and where the `checks` find a
// stray elsewhere on a face. The triangle on the other side
// of a halved side is split along it too, so a mesh closed by position stays
// so. Rounds repeat on the new triangles until every point checked
// is within the tolerance, the sides out are shorter than twice it, or
// `maxRefinementRounds` have run. A new vertex's normal is the mean of its
// side's ends'. The same result on any number of threads.
ExtrudedMesh refined(ExtrudedMesh mesh, const SDFEvaluable& field, float tolerance,
                     FaceChecks checks = FaceChecks::sampled);

// Each round halves the sides still out: from a coarse cell's sides,
// hundreds of times the finest tolerance, down to it takes ten rounds or more.
inline constexpr int maxRefinementRounds = 16;

}  // namespace MeshSimplification

}  // namespace brenmoor
