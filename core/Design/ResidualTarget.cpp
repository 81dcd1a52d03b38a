/*
 * Derives a tolerance for residuals from the size of the geometry being solved and tests
 * constraints against it. The size is the diagonal of a box around the points with a free
 * coordinate, at least 1 for a sketch; bound scales it, and reached applies the result to
 * residuals and errors.
 */
#include "Design/ResidualTarget.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Design/Constraints/Constraint.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Point3D.hpp"

namespace brenmoor::ResidualTarget {

namespace {

// The box's diagonal over the points yielded by `forEachPoint`.
template <typename ForEachPoint>
double boxDiagonal(const Design& design, const IsFree& isFree, ForEachPoint forEachPoint) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    double low[3] = {inf, inf, inf};
    double high[3] = {-inf, -inf, -inf};
    const VariableTable& vars = design.variables().vars();
    forEachPoint([&](const Point3D& point) {
        const VarRef refs[3] = {point.refX, point.refY, point.refZ};
        // One free coordinate is enough for the point to count with all three; wholly fixed points
        // are left out.
        if (!isFree(refs[0]) && !isFree(refs[1]) && !isFree(refs[2])) return;
        for (int axis = 0; axis < 3; ++axis) {
            double v = vars.valueOrZero(refs[axis]);
            // A coordinate that is not a number has no place in a box.
            if (std::isnan(v)) continue;
            low[axis] = std::min(low[axis], v);
            high[axis] = std::max(high[axis], v);
        }
    });
    double extent[3] = {0, 0, 0};
    for (int axis = 0; axis < 3; ++axis) {
        // An axis that received no value still has low = inf above high = −inf and keeps extent 0,
        // so an empty box measures 0.
        if (low[axis] <= high[axis]) extent[axis] = high[axis] - low[axis];
    }
    return std::hypot(extent[0], extent[1], extent[2]);
}

}  // namespace

double boundingDiagonal(const Design& design, const IsFree& isFree) {
    return boxDiagonal(design, isFree, [&](const auto& visit) {
        for (const auto& element : design.elements()) {
            if (const auto* point = elementAs<Point3D>(element.get())) visit(*point);
        }
    });
}

double boundingDiagonal(const Design& design, const std::vector<const Point3D*>& points, const IsFree& isFree) {
    return boxDiagonal(design, isFree, [&](const auto& visit) {
        for (const auto* point : points) visit(*point);
    });
}

// The floor of 1 keeps the tolerance from vanishing for tiny or single-point sketches: 0.2 becomes
// 1, 250 stays.
double sketchSize(const Design& design, const IsFree& isFree) {
    return std::max(boundingDiagonal(design, isFree), 1.0);
}

// An infinite or NaN size gives 0, which no residual can meet because reached compares with a
// strict <.
double bound(double size, double relative) { return std::isfinite(size) ? relative * size : 0.0; }

double bound(const Design& design, const IsFree& isFree) { return bound(sketchSize(design, isFree)); }

bool reached(const std::vector<std::shared_ptr<Constraint>>& constraints, double bound) {
    for (const auto& constraint : constraints) {
        for (double r : constraint->residuals()) {
            // Negated so that a NaN residual, for which every comparison is false, counts as not
            // reached.
            if (!(std::abs(r) < bound)) return false;
        }
        // A constraint may declare itself unsatisfied by its error alone,
        // without residuals (a tangency at a control point that is gone).
        double count = static_cast<double>(constraint->residuals().size());
        // Two residuals at a bound of 0.01 allow an error of 0.0002; with no residuals the limit
        // is 0, so a positive error fails.
        if (!(constraint->error() <= count * bound * bound)) return false;
    }
    return true;
}

}  // namespace brenmoor::ResidualTarget
