/*
 * Derives an ellipse's radii and axis direction from the current positions of its foci and point.
 */
#include "Design/Elements/Ellipse3D.hpp"

#include <algorithm>
#include <cmath>

namespace brenmoor {

double Ellipse3D::majorRadius() const {
    Eigen::Vector3d p = point->toVector();
    return 0.5 * ((p - focus1->toVector()).norm() + (p - focus2->toVector()).norm());
}

double Ellipse3D::minorRadius() const {
    double a = majorRadius();
    double c = 0.5 * (focus2->toVector() - focus1->toVector()).norm();
    // Distances summing to 10 with foci 6 apart give sqrt(25 - 9) = 4; the clamp absorbs rounding
    // when a and c nearly match.
    return std::sqrt(std::max(a * a - c * c, 0.0));
}

Eigen::Vector3d Ellipse3D::majorAxis() const {
    Eigen::Vector3d d = focus2->toVector() - focus1->toVector();
    double length = d.norm();
    if (length <= 1e-12) return {1, 0, 0};
    return d / length;
}

}  // namespace brenmoor
