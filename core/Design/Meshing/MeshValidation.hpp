#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "Design/Meshing/ExtrudedMesh.hpp"
#include "Design/Meshing/MeshValidationReport.hpp"
#include "Platform/LargeBuffers.hpp"

namespace brenmoor {

// Topology checks run on every mesh a job produces. Pure functions; safe to
// call from any thread.
namespace MeshValidation {

// The report together with how the edges are wound.
struct Topology {
    MeshValidationReport report;
    // Triangle sides whose undirected edge is not used exactly twice, once
    // each way (every side of such an edge counts): 0 for a closed,
    // consistently wound 2-manifold.
    std::size_t orientedFaults = 0;
};

// Topology of a triangle index list, vertices identified by index alone.
// The index count must be a multiple of three. Edges are tallied on the
// worker pool; the result does not depend on the number of threads.
Topology topologyOf(std::span<const std::uint32_t> indices);
// The same without the component count (left 0), which costs a union per
// side: for callers that only ask about the edges.
Topology edgeTopologyOf(std::span<const std::uint32_t> indices);
MeshValidationReport validate(const std::vector<std::uint32_t>& indices);

// For every vertex, the smallest vertex number at exactly the same position
// (-0 and +0 are one position; a NaN coordinate matches nothing).
std::vector<std::uint32_t> firstVertexAtPosition(const std::vector<Eigen::Vector3f>& vertices);

// The mesh's index list with every index replaced by the smallest index whose
// vertex sits at exactly the same position. Returned unchanged when an index
// lies beyond the vertex array.
std::vector<std::uint32_t> weldedIndices(const ExtrudedMesh& mesh);

// The report used everywhere: each count is the smaller of the raw and the
// welded topology, so duplicated seam vertices do not read as open edges and
// a weld that glues separate sheets does not read as non-manifold.
MeshValidationReport validate(const ExtrudedMesh& mesh);

// That report, and the winding faults of the mesh with vertices at one
// position made one (as a package writes it), from one weld and one edge
// tally when no two vertices share a position or the welded mesh is closed.
Topology inspect(const ExtrudedMesh& mesh);

// The welded half of `inspect`, with the weld kept for the steps after it
// (repair), so that they need not weld the mesh again.
struct WeldedTopology {
    // Of the index list with vertices at one position made one. Where it
    // has no winding fault (or welding joins nothing) this is `inspect`'s
    // result; otherwise the raw list's counts may be smaller.
    Topology topology;
    // For every vertex the smallest vertex at its position; empty when an
    // index lies beyond the vertex list (nothing is welded then).
    LargeBuffers::Buffer<std::uint32_t> firstAtPosition;
    bool joinsVertices = false;
};
WeldedTopology weldedTopology(const ExtrudedMesh& mesh);

// `inspect`'s result for the mesh whose welded topology this is: the raw
// list is tallied only where its counts can be the smaller.
Topology completed(const ExtrudedMesh& mesh, const WeldedTopology& welded);

}  // namespace MeshValidation

}  // namespace brenmoor
