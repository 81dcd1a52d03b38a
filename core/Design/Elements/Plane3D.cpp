/*
 * Turns a plane's origin and normal into a sketch frame, and moves both onto three defining points
 * when the plane has them. The two methods meet only in the design variables: one reads them, the
 * other writes them. A frame taken before updateFromDefiningPoints therefore keeps the old
 * placement and has to be made again.
 */
#include "Design/Elements/Plane3D.hpp"

#include <Eigen/Geometry>
#include <Eigen/LU>
#include <cmath>

#include "Design/Design.hpp"
#include "Utilities/Check.hpp"

namespace brenmoor {

namespace {

// Sketch coordinates keep their lengths and angles only in such a frame.
[[maybe_unused]] bool isOrthonormal(const Eigen::Matrix3d& axes) {
    return (axes.transpose() * axes - Eigen::Matrix3d::Identity()).cwiseAbs().maxCoeff() < 1e-6;
}

}  // namespace

PlaneFrame Plane3D::localFrame() const {
    Eigen::Vector3d n = normal->toVector();
    Eigen::Vector3d o = origin->toVector();
    Eigen::Vector3d uPrime = Eigen::Vector3d(1, 0, 0) - n.x() * n;
    // A normal along x leaves nothing of the x axis after projection, so the y axis steps in: n =
    // (1, 0, 0) gives u = (0, 1, 0).
    if (uPrime.norm() < 1e-8) uPrime = Eigen::Vector3d(0, 1, 0) - n.y() * n;
    Eigen::Vector3d u = uPrime / uPrime.norm();
    Eigen::Vector3d vPrime = n.cross(u);
    Eigen::Vector3d v = vPrime / vPrime.norm();
    // Negating both axes is a half turn within the plane, so u × v stays n. For n = (0, 1, 0), u =
    // (1, 0, 0) and v = (0, 0, -1) become (-1, 0, 0) and (0, 0, 1).
    if (v.z() < 0) {
        u = -u;
        v = -v;
    }
    PlaneFrame frame;
    frame.u = u;
    frame.v = v;
    frame.sketch2world.setZero();
    frame.sketch2world.col(0) << u, 0;
    frame.sketch2world.col(1) << v, 0;
    frame.sketch2world.col(2) << n, 0;
    frame.sketch2world.col(3) << o, 1;
    frame.world2sketch = frame.sketch2world.inverse();
    BRENMOOR_EXPENSIVE_CHECK(!frame.sketch2world.allFinite() || isOrthonormal(frame.sketch2world.topLeftCorner<3, 3>()),
                             "a plane's frame is orthonormal (a unit normal)");
    return frame;
}

void Plane3D::updateFromDefiningPoints() {
    if (!definingPoints) return;
    auto d = design();
    if (!d) return;
    Eigen::Vector3d p0 = (*definingPoints)[0]->toVector();
    Eigen::Vector3d p1 = (*definingPoints)[1]->toVector();
    Eigen::Vector3d p2 = (*definingPoints)[2]->toVector();
    Eigen::Vector3d c = (p1 - p0).cross(p2 - p0);
    Eigen::Vector3d n = c * (1.0 / c.norm());
    // A zero cross product times 1/0 is NaN; leaving before the first write keeps origin and
    // normal consistent.
    if (!n.allFinite()) return;
    // These follow the points even though the solver treats them as fixed.
    d->variables().setVariableValue(origin->refX, p0.x());
    d->variables().setVariableValue(origin->refY, p0.y());
    d->variables().setVariableValue(origin->refZ, p0.z());
    d->variables().setVariableValue(normal->refX, n.x());
    d->variables().setVariableValue(normal->refY, n.y());
    d->variables().setVariableValue(normal->refZ, n.z());
}

}  // namespace brenmoor
