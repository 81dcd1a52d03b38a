/*
 * Expresses the tangency of two circles as one residual in length units, with derivatives by both
 * centres and both radii.
 */
#include "Design/Constraints/CircleTangentCircle.hpp"

#include <cmath>

#include "Design/Constraints/ConstraintGeometry.hpp"

namespace brenmoor {

using constraint_geometry::ref;

void CircleTangentCircle::update() {
    const Point3D& centre1 = *c1->sphere->center;
    const Point3D& centre2 = *c2->sphere->center;
    VarRef radius1 = c1->sphere->refRadius;
    VarRef radius2 = c2->sphere->refRadius;
    Eigen::Vector3d delta = centre1.toVector() - centre2.toVector();
    double r1 = value(radius1), r2 = value(radius2);
    double d = delta.norm();
    beginUpdate();
    // For radii 5 and 3 with centres 6 apart, the residual is 6 - 8 = -2 from outside and 6 - 2 =
    // 4 from inside.
    auto& row = addResidual(internalTangency ? d - std::abs(r1 - r2) : d - (r1 + r2));
    row.reserve(8);
    // Coinciding centres give no direction; the lower bound avoids 0 / 0 and leaves u at zero.
    Eigen::Vector3d u = delta / (d <= 1e-12 ? 1e-12 : d);
    for (int k = 0; k < 3; ++k) row.add(ref(centre1, k), u[k]);
    for (int k = 0; k < 3; ++k) row.add(ref(centre2, k), -u[k]);
    if (internalTangency) {
        // The slope of |r1 - r2| by r1. It has none at equal radii, where 1 is used.
        double s = r1 - r2 >= 0 ? 1.0 : -1.0;
        row.add(radius1, -s);
        row.add(radius2, s);
    } else {
        row.add(radius1, -1);
        row.add(radius2, -1);
    }
    finalizeUpdate();
}

std::vector<VarRef> CircleTangentCircle::allRefs() const {
    auto refs = c1->sphere->allRefs();
    auto more = c2->sphere->allRefs();
    refs.insert(refs.end(), more.begin(), more.end());
    return refs;
}

std::string CircleTangentCircle::duplicateKey() const {
    return Constraint::duplicateKey() + (internalTangency ? "|internal" : "|external");
}

}  // namespace brenmoor
