#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Design/Meshing/ExtrudedMesh.hpp"
#include "Design/Meshing/MeshValidation.hpp"

namespace brenmoor {

// The last step of the mesh pipeline: the mesh as a 3MF package carries it
// (every position written once, so vertices at one position are one vertex)
// must be a closed, consistently wound 2-manifold, each edge used exactly
// twice, once in each direction. Pure functions; safe from any thread.
namespace MeshTopologyRepair {

// What a repair did and what it could not mend.
struct RepairSummary {
    std::size_t snappedVertices = 0;
    std::size_t collapsedTriangles = 0;
    std::size_t finTriangles = 0;
    std::size_t splitVertices = 0;
    std::size_t flippedTriangles = 0;
    // Directed edges of the welded mesh still not used once each way.
    std::size_t remainingFaults = 0;

    bool changed() const {
        return snappedVertices + collapsedTriangles + finTriangles + splitVertices + flippedTriangles > 0;
    }
    // Whether the repaired mesh has the vertex list it was given (triangles
    // were only dropped or turned), so that the weld of the mesh before the
    // repair is the weld of the mesh after it.
    bool keepsVertices() const { return snappedVertices + splitVertices == 0; }
};

// Directed edges not used exactly once, or whose reverse is not: vertices
// told apart by index alone.
std::size_t orientedEdgeFaults(const std::vector<std::uint32_t>& indices);

// The mesh with its faults by position mended by local steps: triangles two
// of whose corners share a position are dropped, as are pairs of triangles
// over the same corners facing opposite ways (a sheet of no thickness); a
// vertex where separate sheets meet gets one position per sheet; a triangle
// or patch wound against its neighbours is turned to match the majority of
// the piece. Positions and normals are kept otherwise; a mesh without faults
// comes back as it was. When faults remain, the steps are tried again after
// vertices within rounding noise of each other (a few float steps) take one
// position, and the better result is kept.
ExtrudedMesh repaired(ExtrudedMesh mesh, RepairSummary* summary = nullptr);

// A repaired mesh, what the repair did, and the mesh's topology as
// `MeshValidation::inspect` gives it.
struct Repair {
    ExtrudedMesh mesh;
    RepairSummary summary;
    MeshValidation::Topology topology;
};

// `repaired` for a mesh whose welded topology the caller has just found:
// the mesh is not welded and tallied again before the repair, and where the
// repair only drops triangles its last check gives the topology after it.
Repair repairedWelded(ExtrudedMesh mesh, const MeshValidation::WeldedTopology& welded);

}  // namespace MeshTopologyRepair

}  // namespace brenmoor
