#pragma once

#include <memory>
#include <vector>

namespace brenmoor {

class Constraint;
class Design;

// When a sketch counts as solved in millimetres: every residual of every
// constraint below 1e-10 times the sketch's size. The error test on each
// constraint's sum of squares alone leaves lengths off by up to 1e-4, enough
// to split a corner across two keys of area detection's 1e-4 grid.
namespace ResidualTarget {

// The diagonal of the bounding box of the design's points, at least 1.
// Infinite when a coordinate is so large that the diagonal overflows.
double sketchSize(const Design& design);

// `relative` × size; 0 (never reached) when the size is not finite, so that
// a point at infinity cannot make every residual count as small.
double bound(double size, double relative = 1e-10);
// The target of the design as its points stand now.
double bound(const Design& design);

// Every residual of every constraint is below the bound in size (a NaN
// residual never is), and no constraint reports a larger error than its
// residuals account for.
bool reached(const std::vector<std::shared_ptr<Constraint>>& constraints, double bound);

}  // namespace ResidualTarget
}  // namespace brenmoor
