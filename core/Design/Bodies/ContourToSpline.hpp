#pragma once

#include <utility>
#include <vector>

#include <Eigen/Core>

namespace brenmoor {

// Unordered contour segments → closed polylines with fewer points: chained
// end to end through a spatial hash, then each loop simplified with
// Douglas–Peucker split at its two farthest points. Tolerances are fractions
// of the sampling grid's cell size.
namespace ContourToSpline {

using Segment = std::pair<Eigen::Vector2d, Eigen::Vector2d>;
using Polyline = std::vector<Eigen::Vector2d>;

// Closed, simplified polylines of at least 3 points each: chained at half a
// cell, simplified at three tenths of one.
std::vector<Polyline> processContours(const std::vector<Segment>& segments, double cellSize);
// The closed chains, unsimplified, in the order of their first segments. A
// chain grows only from its end and takes the first unused end within the
// tolerance; open chains and two-segment loops are dropped. A tolerance that
// is not positive and finite, or a point whose cell cannot be indexed, gives
// no chains.
std::vector<Polyline> chainSegments(const std::vector<Segment>& segments, double tolerance);
// A closed polyline (first point not repeated) simplified; fewer than 5
// points come back unchanged.
Polyline simplifyClosed(const Polyline& points, double tolerance);

}  // namespace ContourToSpline

}  // namespace brenmoor
