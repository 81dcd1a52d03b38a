#pragma once

#include <string>

namespace brenmoor {

// Topology of a mesh: connected pieces among the used vertices, undirected
// edges used by one triangle only, edges used by three or more, and triangle
// sides wound against their neighbours that those counts leave out (two
// sides running the same way along one edge; in the mesh as a package writes
// it, every side of an edge not used once each way that the edge counts,
// taken from the vertex indices where they are smaller, do not show).
struct MeshValidationReport {
    int componentCount = 0;
    int boundaryEdgeCount = 0;
    int nonManifoldEdgeCount = 0;
    int windingFaultCount = 0;

    bool isSuspicious() const { return componentCount > 1 || boundaryEdgeCount > 0 || nonManifoldEdgeCount > 0; }
    // Whether a user is warned of the mesh: suspicious, or with sides wound
    // against their neighbours. The meshers' own choices between candidate
    // meshes go by `isSuspicious`.
    bool warns() const { return isSuspicious() || windingFaultCount > 0; }

    // "2 disconnected components, 3 boundary edges", or
    // "Mesh topology looks valid." when nothing is wrong.
    std::string summary() const;

    friend bool operator==(const MeshValidationReport&, const MeshValidationReport&) = default;
};

}  // namespace brenmoor
