#pragma once

#include "Sketch/Elements/Point2D.hpp"

namespace brenmoor {

class Ellipse3D;

// A sketch ellipse given by its two foci and a point on it. Its twin, an
// Ellipse3D on the three points' twins, is held strongly.
class Ellipse2D : public Element2D {
public:
    static std::shared_ptr<Ellipse2D> create(std::shared_ptr<Point2D> f1, std::shared_ptr<Point2D> f2,
                                             std::shared_ptr<Point2D> p) {
        return makeSharedInPlace([&] { return Ellipse2D(std::move(f1), std::move(f2), std::move(p)); });
    }

    // Semi-major axis a, semi-minor axis b and the angle of the major axis.
    struct Geometry {
        double a = 0;
        double b = 0;
        double theta = 0;
    };

    std::string typeName() const override { return "Ellipse2D"; }
    static constexpr Element2DKind elementKind = Element2DKind::ellipse;
    Element2DKind kind() const override { return elementKind; }
    // The unrotated rectangle (centre ± a, centre ± b); the angle is ignored.
    Rect2 bounds() const override;
    // A closed polygon of 80 segments.
    Path2D path(const Transform& transform) const override;
    // Makes the Ellipse3D once all three points have twins; later calls
    // re-point it to the points' current twins.
    void convert2Dto3D(const std::shared_ptr<Design>& design, const std::shared_ptr<Plane3D>& plane,
                       const Eigen::Matrix4d& sketch2world) override;
    void convert3Dto2D(const Eigen::Matrix4d& world2sketch) override;

    // The midpoint of the foci.
    Point2 centre() const;
    // a and b are floored so that b never drops below 0.001.
    Geometry geom() const;

    std::shared_ptr<Point2D> focus1;
    std::shared_ptr<Point2D> focus2;
    std::shared_ptr<Point2D> point;
    bool isConstruction = false;
    std::optional<std::string> scriptSymbolName;
    std::shared_ptr<Ellipse3D> ellipse3D;

private:
    Ellipse2D(std::shared_ptr<Point2D> f1, std::shared_ptr<Point2D> f2, std::shared_ptr<Point2D> p)
        : focus1(std::move(f1)), focus2(std::move(f2)), point(std::move(p)) {}
};

}  // namespace brenmoor
