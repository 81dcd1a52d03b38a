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

void InstanceMateConstraint::update() {
    Eigen::Vector3d t(value(refTx), value(refTy), value(refTz));
    EulerRotation rotation = eulerRotationAndDerivatives(value(refRx), value(refRy), value(refRz));
    Eigen::Vector3d goal = target->toVector();
    Eigen::Vector3d w = rotation.r * local + t;
    Eigen::Vector3d byRx = rotation.dRx * local;
    Eigen::Vector3d byRy = rotation.dRy * local;
    Eigen::Vector3d byRz = rotation.dRz * local;
    const VarRef translation[3] = {refTx, refTy, refTz};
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

std::string InstanceMateConstraint::duplicateKey() const {
    return Constraint::duplicateKey() + "|local (" + NumericFormatting::serialize(local.x()) + ", " +
           NumericFormatting::serialize(local.y()) + ", " + NumericFormatting::serialize(local.z()) + ")";
}

}  // namespace brenmoor
