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

InstanceMateConstraint::EulerRotation InstanceMateConstraint::eulerRotationAndDerivatives(double rx, double ry,
                                                                                          double rz) {
    Eigen::Matrix3d x = rotX(rx), y = rotY(ry), z = rotZ(rz);
    return {z * y * x, z * y * rotXPrime(rx), z * rotYPrime(ry) * x, rotZPrime(rz) * y * x};
}

std::vector<VarRef> InstanceMateConstraint::allRefs() const {
    std::vector<VarRef> refs{refTx, refTy, refTz, refRx, refRy, refRz};
    if (movingTarget) {
        refs.insert(refs.end(), {movingTarget->tx, movingTarget->ty, movingTarget->tz, movingTarget->rx,
                                 movingTarget->ry, movingTarget->rz});
    } else {
        refs.insert(refs.end(), {target->refX, target->refY, target->refZ});
    }
    return refs;
}

void InstanceMateConstraint::update() {
    Eigen::Vector3d t(value(refTx), value(refTy), value(refTz));
    EulerRotation rotation = eulerRotationAndDerivatives(value(refRx), value(refRy), value(refRz));
    Eigen::Vector3d w = rotation.r * local + t;
    Eigen::Vector3d byRx = rotation.dRx * local;
    Eigen::Vector3d byRy = rotation.dRy * local;
    Eigen::Vector3d byRz = rotation.dRz * local;
    const VarRef translation[3] = {refTx, refTy, refTz};
    if (movingTarget) {
        updateOntoMovingTarget(w, byRx, byRy, byRz);
        return;
    }
    Eigen::Vector3d goal = target->toVector();
    const VarRef targetRefs[3] = {target->refX, target->refY, target->refZ};
    beginUpdate();
    for (int i = 0; i < 3; ++i) {
        auto& row = addResidual(w[i] - goal[i]);
        row.reserve(5);
        row.add(translation[i], 1);
        row.add(refRx, byRx[i]);
        row.add(refRy, byRy[i]);
        row.add(refRz, byRz[i]);
        row.add(targetRefs[i], -1);
    }
    finalizeUpdate();
}

void InstanceMateConstraint::updateOntoMovingTarget(const Eigen::Vector3d& w, const Eigen::Vector3d& byRx,
                                                    const Eigen::Vector3d& byRy, const Eigen::Vector3d& byRz) {
    const MovingTarget& m = *movingTarget;
    const EulerRotation turn = eulerRotationAndDerivatives(value(m.rx), value(m.ry), value(m.rz));
    const Eigen::Vector3d goal = turn.r * m.local + Eigen::Vector3d(value(m.tx), value(m.ty), value(m.tz));
    const Eigen::Vector3d goalByRx = turn.dRx * m.local;
    const Eigen::Vector3d goalByRy = turn.dRy * m.local;
    const Eigen::Vector3d goalByRz = turn.dRz * m.local;
    const VarRef translation[3] = {refTx, refTy, refTz};
    const VarRef targetTranslation[3] = {m.tx, m.ty, m.tz};
    beginUpdate();
    for (int i = 0; i < 3; ++i) {
        auto& row = addResidual(w[i] - goal[i]);
        row.reserve(8);
        row.add(translation[i], 1);
        row.add(refRx, byRx[i]);
        row.add(refRy, byRy[i]);
        row.add(refRz, byRz[i]);
        row.add(targetTranslation[i], -1);
        row.add(m.rx, -goalByRx[i]);
        row.add(m.ry, -goalByRy[i]);
        row.add(m.rz, -goalByRz[i]);
    }
    finalizeUpdate();
}

std::string InstanceMateConstraint::duplicateKey() const {
    return Constraint::duplicateKey() + "|local (" + NumericFormatting::serialize(local.x()) + ", " +
           NumericFormatting::serialize(local.y()) + ", " + NumericFormatting::serialize(local.z()) + ")";
}

}  // namespace brenmoor
