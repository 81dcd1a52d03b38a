#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <Eigen/Core>

#include "Design/Fields/Float8.hpp"

namespace brenmoor {

// Signed distances from points in a profile's plane to a closed polygon:
// negative inside (even-odd rule, so self-intersections count by parity),
// positive outside. The last vertex joins the first; either orientation. A
// polygon of fewer than three vertices is everywhere outside at the greatest
// finite float, with gradient (0, 1).

using Polygon2f = std::vector<Eigen::Vector2f>;

struct PolygonDistanceGradient {
    float distance = 0;
    Eigen::Vector2f gradient = Eigen::Vector2f(0, 1);
};

float signedDistanceToPolygon(const Eigen::Vector2f& p, std::span<const Eigen::Vector2f> polygon);

// The same distance and a unit gradient: away from the nearest vertex when
// that is nearest, else the outward normal of the nearest edge.
PolygonDistanceGradient signedDistanceToPolygonWithGradient(const Eigen::Vector2f& p,
                                                            std::span<const Eigen::Vector2f> polygon);

// Eight points at once, lane for lane `signedDistanceToPolygonWithGradient`
// bit for bit: the distances, and the gradients in gx, gy.
Float8 signedDistanceToPolygonWithGradient8(Float8 xs, Float8 ys, std::span<const Eigen::Vector2f> polygon, Float8& gx,
                                            Float8& gy);

// Eight points at once, lane for lane the scalar distance.
Float8 signedDistanceToPolygon8(Float8 xs, Float8 ys, std::span<const Eigen::Vector2f> polygon);

// The same distances, but measured only to the edges that do not lie on the
// x axis (an edge with both ends at y ≤ axisTolerance is no surface); inside
// and outside are still those of the whole closed polygon. A revolved
// profile's edge on its axis sweeps no surface. Every edge on the axis: the
// greatest finite float.
float signedDistanceOffAxis(const Eigen::Vector2f& p, std::span<const Eigen::Vector2f> polygon, float axisTolerance);
PolygonDistanceGradient signedDistanceOffAxisWithGradient(const Eigen::Vector2f& p,
                                                          std::span<const Eigen::Vector2f> polygon,
                                                          float axisTolerance);
Float8 signedDistanceOffAxis8(Float8 xs, Float8 ys, std::span<const Eigen::Vector2f> polygon, float axisTolerance);

// signedDistanceToPolygon8 of eight points at one height from some of the
// edges (edge i joins vertex i − 1 to vertex i, edge 0 the last vertex to the
// first), bit for bit where they are enough: `nearEdges` must hold every edge
// that may be nearest to one of the points, `spanningEdges` every edge that
// spans the points' height (edgeSpansHeight).
// A polygon of many edges sampled row by row measures a few edges per point.
Float8 signedDistanceToPolygonEdges8(Float8 xs, Float8 ys, std::span<const Eigen::Vector2f> polygon,
                                     std::span<const std::uint32_t> nearEdges,
                                     std::span<const std::uint32_t> spanningEdges);
// The ray from a point at height y towards +x may cross the edge from vj to
// vi (half-open in y); every other edge never counts.
bool edgeSpansHeight(const Eigen::Vector2f& vi, const Eigen::Vector2f& vj, float y);

// Distance to the polygon whose vertex k is moved to V(k) + t·miters(k)
// (the tapered walls of an extrusion). Miters of another count than the
// vertices: the greatest finite float.
float signedDistanceToOffsetPolygon(const Eigen::Vector2f& p, std::span<const Eigen::Vector2f> polygon,
                                    std::span<const Eigen::Vector2f> miters, float t);
// Eight points, each against its own step.
Float8 signedDistanceToOffsetPolygon8(Float8 xs, Float8 ys, std::span<const Eigen::Vector2f> polygon,
                                      std::span<const Eigen::Vector2f> miters, Float8 steps);

// One miter per vertex, pointing out of the polygon when `expand` and into it
// otherwise; √2 long at a right angle, shortened at corners sharper than
// about 143 degrees, zero at a hairpin.
Polygon2f computeMiterVectors(std::span<const Eigen::Vector2f> polygon, bool expand);

// The polygon with every vertex moved inwards along the bisector of its
// edges' normals so its edges lie d further in (moves capped at 4·d).
// Self-intersections of the result are neither detected nor repaired.
Polygon2f offsetPolygonInterior(std::span<const Eigen::Vector2f> polygon, float d);

// The smallest step t > 0 at which moving every vertex by t · its velocity
// turns some edge back on itself (its length along its own direction reaches
// 0): up to there an offset polygon keeps its edges' order, beyond it folds.
// Infinity when no edge shortens.
float firstEdgeCollapse(std::span<const Eigen::Vector2f> polygon, std::span<const Eigen::Vector2f> velocities);

// Twice the signed area (shoelace sum): positive for counter-clockwise.
float polygonOrientationSum(std::span<const Eigen::Vector2f> polygon);

}  // namespace brenmoor
