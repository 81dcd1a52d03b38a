/*
 * Flattens a chain of boundary pieces into polygon points through the common flattener, and checks
 * that a mesh's index and normal arrays fit its vertex array.
 */
#include "Design/Meshing/ExtrudedMesh.hpp"

#include "Design/Meshing/BoundaryFlattening.hpp"

namespace brenmoor {

std::vector<Eigen::Vector2d> ExtrudedMesh::discretizeCurvedBoundary(const std::vector<BoundarySegment>& segments,
                                                                    const std::vector<Eigen::Vector2d>& fallback,
                                                                    double maxSagitta) {
    if (segments.empty()) return fallback;

    std::vector<Eigen::Vector2d> result;
    BoundaryFlattening::appendChain(segments, maxSagitta, result, nullptr);
    return result;
}

bool ExtrudedMesh::isWellFormed() const {
    // A remainder would leave a partial last triangle; an empty index list passes here and in the
    // loop below.
    if (indices.size() % 3 != 0) return false;
    if (!normals.empty() && normals.size() != vertices.size()) return false;
    for (const std::uint32_t index : indices) {
        if (index >= vertices.size()) return false;
    }
    return true;
}

}  // namespace brenmoor
