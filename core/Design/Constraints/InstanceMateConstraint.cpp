/*
 * Makes a component's local anchor, once rotated and translated, coincide with a goal point, using
 * one residual per world axis. eulerRotationAndDerivatives supplies the rotation and its slopes by
 * angle, and update applies it to the instance and, for a moving target, again to the other
 * instance. allRefs has to name the same variables that update writes into its rows.
 */
#include "Design/Constraints/InstanceMateConstraint.hpp"

#include <cmath>

#include "Utilities/NumericFormatting.hpp"

namespace brenmoor {

namespace {
Eigen::Matrix3d rotX(double a) {
    double c = std::cos(a), s = std::sin(a);
    return (Eigen::Matrix3d() << 1, 0, 0, 0, c, -s, 0, s, c).finished();
}
Eigen::Matrix3d rotY(double a) {
    double c = std::cos(a), s = std::sin(a);
    return (Eigen::Matrix3d() << c, 0, s, 0, 1, 0, -s, 0, c).finished();
}
Eigen::Matrix3d rotZ(double a) {
    double c = std::cos(a), s = std::sin(a);
    return (Eigen::Matrix3d() << c, -s, 0, s, c, 0, 0, 0, 1).finished();
}
// Derivatives of the three matrices above, entry by entry; the constant 1 on the rotation axis
// becomes 0.
Eigen::Matrix3d rotXPrime(double a) {
    double c = std::cos(a), s = std::sin(a);
    return (Eigen::Matrix3d() << 0, 0, 0, 0, -s, -c, 0, c, -s).finished();
}
Eigen::Matrix3d rotYPrime(double a) {
    double c = std::cos(a), s = std::sin(a);
    return (Eigen::Matrix3d() << -s, 0, c, 0, 0, 0, -c, 0, -s).finished();
}
Eigen::Matrix3d rotZPrime(double a) {
    double c = std::cos(a), s = std::sin(a);
    return (Eigen::Matrix3d() << -s, -c, 0, c, -s, 0, 0, 0, 0).finished();
}
}  // namespace

// Each angle occurs in just one factor of the product, so each derivative swaps that factor for
// its primed form and keeps the other two.
InstanceMateConstraint::EulerRotation InstanceMateConstraint::eulerRotationAndDerivatives(double rx, double ry,
                                                                                          double rz) {
    Eigen::Matrix3d x = rotX(rx), y = rotY(ry), z = rotZ(rz);
    return {z * y * x, z * y * rotXPrime(rx), z * rotYPrime(ry) * x, rotZPrime(rz) * y * x};
}

std::vector<VarRef> InstanceMateConstraint::allRefs() const {
    std::vector<VarRef> refs{refTx, refTy, refTz, refRx, refRy, refRz};
    // With a moving target the goal is computed from the other instance's placement, so its six
    // variables replace the target point's own coordinates.
    if (movingTarget) {
        refs.insert(refs.end(), {movingTarget->tx, movingTarget->ty, movingTarget->tz, movingTarget->rx,
                                 movingTarget->ry, movingTarget->rz});
    } else {
        refs.insert(refs.end(), {target->refX, target->refY, target->refZ});
    }
    return refs;
}

void InstanceMateConstraint::update() {
    const Eigen::Vector3d t(value(refTx), value(refTy), value(refTz));
    const EulerRotation rotation = eulerRotationAndDerivatives(value(refRx), value(refRy), value(refRz));
    // With rz at a quarter turn, the other angles 0, local (1,0,0) and t (5,0,0), the anchor lands
    // at (5,1,0). The slope by rz is then (-1,0,0), so turning further moves it towards negative
    // x.
    const Eigen::Vector3d w = rotation.r * local + t;
    const Eigen::Vector3d byRotation[3] = {rotation.dRx * local, rotation.dRy * local, rotation.dRz * local};
    const VarRef translation[3] = {refTx, refTy, refTz};
    const VarRef turning[3] = {refRx, refRy, refRz};

    // The goal: a fixed point, or a point of another instance that moves
    // and turns with its own variables.
    Eigen::Vector3d goal;
    VarRef goalTranslation[3]{};
    // Filled and read only for a moving target; a fixed point has no turning variables.
    VarRef goalTurning[3]{};
    Eigen::Vector3d goalByRotation[3] = {Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero()};
    if (movingTarget) {
        const MovingTarget& m = *movingTarget;
        const EulerRotation turn = eulerRotationAndDerivatives(value(m.rx), value(m.ry), value(m.rz));
        goal = turn.r * m.local + Eigen::Vector3d(value(m.tx), value(m.ty), value(m.tz));
        goalByRotation[0] = turn.dRx * m.local;
        goalByRotation[1] = turn.dRy * m.local;
        goalByRotation[2] = turn.dRz * m.local;
        goalTranslation[0] = m.tx, goalTranslation[1] = m.ty, goalTranslation[2] = m.tz;
        goalTurning[0] = m.rx, goalTurning[1] = m.ry, goalTurning[2] = m.rz;
    } else {
        goal = target->toVector();
        goalTranslation[0] = target->refX, goalTranslation[1] = target->refY, goalTranslation[2] = target->refZ;
    }

    beginUpdate();
    for (int i = 0; i < 3; ++i) {
        auto& row = addResidual(w[i] - goal[i]);
        // One entry for the anchor's translation, three for its angles and one for the goal's
        // translation, plus three more when the goal turns too.
        row.reserve(movingTarget ? 8 : 5);
        row.add(translation[i], 1);
        for (int k = 0; k < 3; ++k) row.add(turning[k], byRotation[k][i]);
        // The goal is subtracted in the residual, so its derivatives carry a minus sign. Only the
        // matching axis appears, since a translation along x does not move y or z.
        row.add(goalTranslation[i], -1);
        if (movingTarget) {
            for (int k = 0; k < 3; ++k) row.add(goalTurning[k], -goalByRotation[k][i]);
        }
    }
    finalizeUpdate();
}

// The anchor's local position is a constant, not a variable, so it has to be written into the key
// to tell two anchors of the same instance apart.
std::string InstanceMateConstraint::duplicateKey() const {
    return Constraint::duplicateKey() + "|local (" + NumericFormatting::serialize(local.x()) + ", " +
           NumericFormatting::serialize(local.y()) + ", " + NumericFormatting::serialize(local.z()) + ")";
}

}  // namespace brenmoor
