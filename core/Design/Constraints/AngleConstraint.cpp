/*
 * Turns the angle between two lines, projected onto a plane's axes, into one residual with its
 * derivatives by the lines' end points and by the wanted angle. The angle is computed in radians;
 * the residual and its row are scaled to degrees, the unit of refAngle.
 */
#include "Design/Constraints/AngleConstraint.hpp"

#include <cmath>
#include <numbers>

#include "Design/Constraints/ConstraintGeometry.hpp"
#include "Design/Constraints/ConstraintValueBinding.hpp"
#include "Design/Constraints/PlaneAxes.hpp"
#include "Design/Design.hpp"

namespace brenmoor {

using namespace constraint_geometry;

namespace {
constexpr double degreesPerRadian = 57.29577951308232;
}

double AngleConstraint::wrappedAngleDifference(double measured, double wanted) {
    constexpr double pi = std::numbers::pi;
    // Adding half a turn before the modulo and taking it off afterwards centres the range on zero.
    // In degrees, measured 170 and wanted -170 give 340, then 520, then 160, and finally -20. fmod
    // keeps the sign of its first argument, so a negative remainder is lifted by one turn.
    double w = std::fmod(measured - wanted + pi, 2 * pi);
    if (w < 0) w += 2 * pi;
    return w - pi;
}

void AngleConstraint::update() {
    PlaneAxes axes = planeAxes(plane.get());
    Eigen::Vector3d d0 = direction(*l0);
    Eigen::Vector3d d1 = direction(*l1);
    double a0 = d0.dot(axes.u), b0 = d0.dot(axes.v);
    double a1 = d1.dot(axes.u), b1 = d1.dot(axes.v);
    double dot = a0 * a1 + b0 * b1;
    double cross = a0 * b1 - b0 * a1;
    double q = dot * dot + cross * cross;
    beginUpdate();
    // q equals the product of the two squared projected lengths and divides the derivatives below.
    // If either line vanishes in the plane there is no angle, and the update ends without a
    // residual.
    if (q <= 1e-24) {
        finalizeUpdate();
        return;
    }
    double theta = std::atan2(cross, dot);
    double wanted = value(refAngle) * std::numbers::pi / 180.0;
    auto& row = addResidual(wrappedAngleDifference(theta, wanted) * degreesPerRadian);
    row.reserve(13);
    // Derivatives of θ by the projected components; the wrap has slope 1.
    const double dTheta[2][2] = {
        {(dot * b1 - cross * a1) / q, -(dot * a1 + cross * b1) / q},
        {-(dot * b0 + cross * a0) / q, (dot * a0 - cross * b0) / q},
    };
    const Line3D* lines[2] = {l0.get(), l1.get()};
    for (int j = 0; j < 2; ++j) {
        Eigen::Vector3d g = (axes.u * dTheta[j][0] + axes.v * dTheta[j][1]) * degreesPerRadian;
        // The direction runs from p1 to p2, hence the opposite signs. Adding lets the shares of
        // both lines sum up when they have an end point in common.
        for (int k = 0; k < 3; ++k) row.add(ref(*lines[j]->p1, k), -g[k]);
        for (int k = 0; k < 3; ++k) row.add(ref(*lines[j]->p2, k), g[k]);
    }
    row.set(refAngle, -1);
    finalizeUpdate();
}

std::vector<VarRef> AngleConstraint::allRefs() const {
    auto refs = twoLineRefs(*l0, *l1);
    refs.push_back(refAngle);
    return refs;
}

std::vector<const Element3D*> AngleConstraint::directElements() const {
    if (plane) return {l0.get(), l1.get(), plane.get()};
    return {l0.get(), l1.get()};
}

std::string AngleConstraint::duplicateKey() const {
    return Constraint::duplicateKey() + "|plane " + (plane ? std::to_string(plane->objectId()) : "none");
}

void AngleConstraint::rebindAngle(VarRef ref) { ConstraintValueBinding::rebind(*this, refAngle, ref); }

}  // namespace brenmoor
