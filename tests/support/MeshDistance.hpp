#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <Eigen/Core>

#include "Design/Meshing/ExtrudedMesh.hpp"

// Exact distances between points and triangle meshes, in double precision,
// for accuracy checks of meshers.
namespace meshdistance {

// The point of triangle (a, b, c) nearest to p (by its Voronoi regions).
inline Eigen::Vector3d closestPointOnTriangle(const Eigen::Vector3d& p, const Eigen::Vector3d& a,
                                              const Eigen::Vector3d& b, const Eigen::Vector3d& c) {
    const Eigen::Vector3d ab = b - a, ac = c - a, ap = p - a;
    const double d1 = ab.dot(ap), d2 = ac.dot(ap);
    if (d1 <= 0 && d2 <= 0) return a;
    const Eigen::Vector3d bp = p - b;
    const double d3 = ab.dot(bp), d4 = ac.dot(bp);
    if (d3 >= 0 && d4 <= d3) return b;
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + ab * (d1 / (d1 - d3));
    const Eigen::Vector3d cp = p - c;
    const double d5 = ab.dot(cp), d6 = ac.dot(cp);
    if (d6 >= 0 && d5 <= d6) return c;
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + ac * (d2 / (d2 - d6));
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    const double denominator = 1 / (va + vb + vc);
    return a + ab * (vb * denominator) + ac * (vc * denominator);
}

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
            distances[i] = std::min(distances[i], (closestPointOnTriangle(p, a, b, c) - p).norm());
        }
    }
    return distances;
}

}  // namespace meshdistance
