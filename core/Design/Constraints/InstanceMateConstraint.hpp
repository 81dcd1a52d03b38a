#pragma once

#include <Eigen/Core>
#include <optional>

#include "Design/Constraints/Constraint.hpp"
#include "Design/Elements/Point3D.hpp"

namespace brenmoor {

// Places a component instance so that an anchor, given in the component's
// own coordinates, lands on a target point. The placement is six design
// variables shared by every mate of the instance: a translation and three
// rotation angles in radians, applied x first, then y, then z.
class InstanceMateConstraint : public Constraint {
public:
    // R = Rz(rz)·Ry(ry)·Rx(rx) and its derivatives by each angle.
    struct EulerRotation {
        Eigen::Matrix3d r;
        Eigen::Matrix3d dRx;
        Eigen::Matrix3d dRy;
        Eigen::Matrix3d dRz;
    };
    static EulerRotation eulerRotationAndDerivatives(double rx, double ry, double rz);

    static std::shared_ptr<InstanceMateConstraint> create(const std::shared_ptr<Design>& design, VarRef refTx,
                                                          VarRef refTy, VarRef refTz, VarRef refRx, VarRef refRy,
                                                          VarRef refRz, Eigen::Vector3d local,
                                                          std::shared_ptr<Point3D> target) {
        return registered([&] {
            return InstanceMateConstraint(design, refTx, refTy, refTz, refRx, refRy, refRz, local, std::move(target));
        });
    }

    // A target that is an anchor of another placed instance moves with that
    // instance's placement: R'·local' + t' with its own six variables.
    struct MovingTarget {
        VarRef tx, ty, tz, rx, ry, rz;
        Eigen::Vector3d local;
    };
    // The same mate onto a moving target; `target` is the anchor point.
    static std::shared_ptr<InstanceMateConstraint> create(const std::shared_ptr<Design>& design, VarRef refTx,
                                                          VarRef refTy, VarRef refTz, VarRef refRx, VarRef refRy,
                                                          VarRef refRz, Eigen::Vector3d local,
                                                          std::shared_ptr<Point3D> target, MovingTarget moving) {
        return registered([&] {
            return InstanceMateConstraint(
                design, refTx, refTy, refTz, refRx, refRy, refRz, local, std::move(target), moving);
        });
    }
    std::string typeName() const override { return "InstanceMateConstraint"; }
    static constexpr ConstraintKind constraintKind = ConstraintKind::instanceMate;
    ConstraintKind kind() const override { return constraintKind; }
    void update() override;
    std::vector<VarRef> allRefs() const override;
    std::vector<const Element3D*> directElements() const override { return {target.get()}; }
    // Two anchors of one instance mated to one target are different relations.
    std::string duplicateKey() const override;

    const VarRef refTx;
    const VarRef refTy;
    const VarRef refTz;
    const VarRef refRx;
    const VarRef refRy;
    const VarRef refRz;
    const Eigen::Vector3d local;
    const std::shared_ptr<Point3D> target;
    std::optional<MovingTarget> movingTarget;

private:
    InstanceMateConstraint(const std::shared_ptr<Design>& design, VarRef tx, VarRef ty, VarRef tz, VarRef rx, VarRef ry,
                           VarRef rz, Eigen::Vector3d l, std::shared_ptr<Point3D> t,
                           std::optional<MovingTarget> moving = std::nullopt)
        : Constraint(design), refTx(tx), refTy(ty), refTz(tz), refRx(rx), refRy(ry), refRz(rz), local(l),
          target(std::move(t)), movingTarget(moving) {}
};

}  // namespace brenmoor
