#pragma once

#include <Eigen/Core>

#include "Design/Elements/Point3D.hpp"

namespace brenmoor {

// An ellipse given by its two foci and one point on it: the sum of the
// point's distances to the foci is the major axis length. It is the 3D twin
// of a sketch ellipse and has no variables of its own.
class Ellipse3D : public Element3D {
public:
    static std::shared_ptr<Ellipse3D> create(const std::shared_ptr<Design>& design, std::shared_ptr<Point3D> focus1,
                                             std::shared_ptr<Point3D> focus2, std::shared_ptr<Point3D> point) {
        return registered([&] { return Ellipse3D(design, std::move(focus1), std::move(focus2), std::move(point)); });
    }
    std::string typeName() const override { return "Ellipse3D"; }
    static constexpr Element3DKind elementKind = Element3DKind::ellipse;
    Element3DKind kind() const override { return elementKind; }
    std::vector<VarRef> allRefs() const override {
        return {focus1->refX, focus1->refY, focus1->refZ, focus2->refX, focus2->refY,
                focus2->refZ, point->refX,  point->refY,  point->refZ};
    }
    std::vector<std::shared_ptr<Element3D>> allSubElements() const override { return {focus1, focus2, point}; }

    // The midpoint of the foci, each coordinate read separately (absent
    // values read 0); the ellipse constraints measure from it.
    double centerX() const { return (focus1->x() + focus2->x()) * 0.5; }
    double centerY() const { return (focus1->y() + focus2->y()) * 0.5; }
    double centerZ() const { return (focus1->z() + focus2->z()) * 0.5; }

    // Half the sum of the point's distances to the foci.
    double majorRadius() const;
    // sqrt(a² − c²) with c half the focal distance; 0 when degenerate.
    double minorRadius() const;
    // Unit direction from focus1 to focus2; (1, 0, 0) when the foci coincide.
    double majorAxisX() const { return majorAxis().x(); }
    double majorAxisY() const { return majorAxis().y(); }
    double majorAxisZ() const { return majorAxis().z(); }

    std::shared_ptr<Point3D> focus1;
    std::shared_ptr<Point3D> focus2;
    std::shared_ptr<Point3D> point;

protected:
    Ellipse3D(const std::shared_ptr<Design>& design, std::shared_ptr<Point3D> f1, std::shared_ptr<Point3D> f2,
              std::shared_ptr<Point3D> p)
        : Element3D(design), focus1(std::move(f1)), focus2(std::move(f2)), point(std::move(p)) {}

private:
    Eigen::Vector3d majorAxis() const;
};

}  // namespace brenmoor
