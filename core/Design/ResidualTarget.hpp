#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "Design/VariableTable.hpp"

namespace brenmoor {

class Constraint;
class Design;
class Point3D;

// When a sketch counts as solved in millimetres: every residual of every
// constraint below 1e-10 times the sketch's size. The error test on each
// constraint's sum of squares alone leaves lengths off by up to 1e-4, enough
// to split a corner across two keys of area detection's 1e-4 grid.
namespace ResidualTarget {

// Whether a reference is one the solve may move.
using IsFree = std::function<bool(VarRef)>;

// The diagonal of the bounding box of the sketch: the design's points with
// at least one free coordinate, the geometry being solved (the fixed
// reference system would make every small sketch at least √3 across).
// 0 without such points; infinite when the diagonal overflows.
double boundingDiagonal(const Design& design, const IsFree& isFree);
// The same over the given points only (a group's points, when one group of
// the design is solved).
double boundingDiagonal(const Design& design, const std::vector<const Point3D*>& points, const IsFree& isFree);
// The sketch's size for the target: its bounding diagonal, at least 1.
double sketchSize(const Design& design, const IsFree& isFree);

// `relative` × size; 0 (never reached) when the size is not finite, so that
// a point at infinity cannot make every residual count as small.
double bound(double size, double relative = 1e-10);
// The target of the design as its points stand now.
double bound(const Design& design, const IsFree& isFree);

// Every residual of every constraint is below the bound in size (a NaN
// residual never is), and no constraint reports a larger error than its
// residuals account for.
bool reached(const std::vector<std::shared_ptr<Constraint>>& constraints, double bound);

}  // namespace ResidualTarget
}  // namespace brenmoor
