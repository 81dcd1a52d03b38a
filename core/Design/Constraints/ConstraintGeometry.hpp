#pragma once

#include <Eigen/Core>
#include <algorithm>
#include <cmath>
#include <vector>

#include "Design/Constraints/JacobianRow.hpp"
#include "Design/Elements/Line3D.hpp"

// Small helpers shared by the constraint kinds: line directions, reference
// lists and per-axis references of points.
namespace brenmoor::constraint_geometry {

// p2 − p1, each coordinate read through the design.
inline Eigen::Vector3d direction(const Line3D& line) { return line.p2->toVector() - line.p1->toVector(); }

inline std::vector<VarRef> twoLineRefs(const Line3D& a, const Line3D& b) {
    auto refs = a.allRefs();
    auto more = b.allRefs();
    refs.insert(refs.end(), more.begin(), more.end());
    return refs;
}

inline VarRef ref(const Point3D& p, int axis) { return axis == 0 ? p.refX : axis == 1 ? p.refY : p.refZ; }

// Applies a derivative by a line's direction component to its end points:
// −g on p1, +g on p2, adding to what the row holds.
inline void addDirectionDerivative(JacobianRow& row, const Line3D& line, int axis, double g) {
    row.add(ref(*line.p1, axis), -g);
    row.add(ref(*line.p2, axis), g);
}

// How far an angular relation of magnitude m displaces the lines' ends, as a
// length: m / √(|d1|² + |d2|²), 0 for lines without length.
inline double effectiveOffset(double magnitude, const Eigen::Vector3d& d1, const Eigen::Vector3d& d2) {
    double combined = std::sqrt(d1.squaredNorm() + d2.squaredNorm());
    return combined <= 1e-12 ? 0.0 : magnitude / combined;
}

// The positional limit of the line-pair tests: max(√tolerance, floor).
inline double positionLimit(double tolerance, double floor) {
    return std::max(std::sqrt(std::max(tolerance, 0.0)), floor);
}

}  // namespace brenmoor::constraint_geometry
