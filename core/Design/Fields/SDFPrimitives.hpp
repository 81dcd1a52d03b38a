#pragma once

#include <Eigen/Core>

#include "Design/Fields/Float8.hpp"

namespace brenmoor {

class SDFEvaluable;

// The blend and intersection primitives that leaves and boolean nodes share,
// in one-lane and eight-lane forms with the same formulas. Inside these
// formulas min and max compare and select (the second operand wins when
// either is NaN), as Float8's lanes do; infinities pass through by ordinary
// floating-point rules.

// Polynomial smooth minimum: a when b − a ≥ k, b when a − b ≥ k, otherwise
// below min(a, b) by at most k/4. k = 0 gives min(a, b).
float sdfSmoothMin(float a, float b, float k);
Float8 sdfSmoothMin(Float8 a, Float8 b, Float8 k);

// Rounds the crease of an intersection by a circular arc of radius k; k = 0
// gives sdfExactIntersect.
float sdfSmoothMax(float a, float b, float k);
Float8 sdfSmoothMax(Float8 a, Float8 b, Float8 k);

// A 45-degree plane meeting both surfaces at distance k from their edge:
// filling a union's concave crease (Min), cutting an intersection's convex
// edge (Max).
float sdfChamferMin(float a, float b, float k);
Float8 sdfChamferMin(Float8 a, Float8 b, Float8 k);
float sdfChamferMax(float a, float b, float k);
Float8 sdfChamferMax(Float8 a, Float8 b, Float8 k);

// g scaled to unit length; +Y where g is too short to give a direction.
inline Eigen::Vector3f unitGradient(const Eigen::Vector3f& g) {
    const float length = g.norm();
    return length > 1e-10f ? Eigen::Vector3f(g / length) : Eigen::Vector3f(0, 1, 0);
}

// Exact distance to the intersection of two orthogonal fields.
float sdfExactIntersect(float a, float b);
Float8 sdfExactIntersect(Float8 a, Float8 b);

// sdfExactIntersect(a, b) − r: a profile inset by r against a slab shrunk by r.
float roundedIntersect(float a, float b, float r);
Float8 roundedIntersect(Float8 a, Float8 b, Float8 r);

// Euclidean distance from p to the box [min, max]; 0 inside or on it.
float sdfBoxDistance(const Eigen::Vector3f& p, const Eigen::Vector3f& min, const Eigen::Vector3f& max);

// Every element rounded to the nearest single-precision value.
Eigen::Matrix4f toFloat4x4(const Eigen::Matrix4d& m);

// Unit central-difference gradient from six scalar evaluations with step
// max(eps, 0.0005·largest |coordinate|); (0, 1, 0) on a flat field. The
// slower fallback for leaves without an analytic gradient at p.
Eigen::Vector3f sdfGradient(const SDFEvaluable& field, const Eigen::Vector3f& p, float eps);

}  // namespace brenmoor
