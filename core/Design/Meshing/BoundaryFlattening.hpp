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

// The whole chain flattened so, its points appended; when `corners` is given,
// one mark per point appended to it: whether the outline's direction breaks
// there (a junction of pieces whose tangents differ, see `breaksBetween`).
// Samples within a piece are no corner: each follows one smooth curve.
void appendChain(const std::vector<BoundarySegment>& chain, double maxSagitta, std::vector<Eigen::Vector2d>& points,
                 std::vector<bool>* corners);

// Whether the outline turns where `before` ends and `after` begins, by any
// angle: their directions of travel there differ by more than 0.06°, or
// either piece has none (no length). Two arcs of one circle, or a line
// tangent to an arc, meet smoothly.
bool breaksBetween(const BoundarySegment& before, const BoundarySegment& after);

}  // namespace BoundaryFlattening

}  // namespace brenmoor
