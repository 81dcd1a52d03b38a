#pragma once

#include <string>

namespace brenmoor {

// Topology of a mesh: connected pieces among the used vertices, undirected
// edges used by one triangle only, and edges used by three or more.
struct MeshValidationReport {
    int componentCount = 0;
    int boundaryEdgeCount = 0;
    int nonManifoldEdgeCount = 0;

    bool isSuspicious() const { return componentCount > 1 || boundaryEdgeCount > 0 || nonManifoldEdgeCount > 0; }

    // "2 disconnected components, 3 boundary edges", or
    // "Mesh topology looks valid." when nothing is wrong.
    std::string summary() const;

    friend bool operator==(const MeshValidationReport&, const MeshValidationReport&) = default;
};

}  // namespace brenmoor
