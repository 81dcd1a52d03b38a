#pragma once

#include <vector>

#include <Eigen/Core>

#include "Design/Bodies/BoundarySegment.hpp"

namespace brenmoor {

// One piece's share of a flattened chain of boundary pieces
// (ExtrudedMesh::discretizeCurvedBoundary), in two steps: its start point,
// unless within 1e-6 of the last point so far, then its samples strictly
// between its ends. Callers that flatten the same pieces many times keep the
// samples.
namespace BoundaryFlattening {

void appendSegmentStart(const BoundarySegment& segment, std::vector<Eigen::Vector2d>& points);
// The same for a piece that starts at `start`.
void appendStartPoint(const Eigen::Vector2d& start, std::vector<Eigen::Vector2d>& points);
// Arcs are subdivided so that the sagitta stays within maxSagitta, Bézier
// pieces by their chord length: 7 to 1023 samples; none for a line.
void appendInteriorSamples(const BoundarySegment& segment, double maxSagitta, std::vector<Eigen::Vector2d>& points);

}  // namespace BoundaryFlattening

}  // namespace brenmoor
