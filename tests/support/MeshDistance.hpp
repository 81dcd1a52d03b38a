#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <Eigen/Core>

#include "Design/Meshing/ExtrudedMesh.hpp"
#include "Design/Meshing/TrianglePoints.hpp"

// Exact distances between points and triangle meshes, in double precision,
// for accuracy checks of meshers.
namespace meshdistance {

// The distance from each point to the mesh; only triangles whose box comes
// within `reach` of a point are looked at (farther ones give `reach`).
inline std::vector<double> distancesToMesh(const std::vector<Eigen::Vector3d>& points,
                                           const brenmoor::ExtrudedMesh& mesh, double reach) {
    std::vector<double> distances(points.size(), reach);
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const Eigen::Vector3d a = mesh.vertices[mesh.indices[t]].cast<double>();
        const Eigen::Vector3d b = mesh.vertices[mesh.indices[t + 1]].cast<double>();
        const Eigen::Vector3d c = mesh.vertices[mesh.indices[t + 2]].cast<double>();
        const Eigen::Vector3d lo = a.cwiseMin(b).cwiseMin(c).array() - reach;
        const Eigen::Vector3d hi = a.cwiseMax(b).cwiseMax(c).array() + reach;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const Eigen::Vector3d& p = points[i];
            if ((p.array() < lo.array()).any() || (p.array() > hi.array()).any()) continue;
            distances[i] = std::min(distances[i], (brenmoor::TrianglePoints::closestPoint(p, a, b, c) - p).norm());
        }
    }
    return distances;
}

}  // namespace meshdistance
