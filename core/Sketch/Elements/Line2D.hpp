#pragma once

#include "Sketch/Elements/Point2D.hpp"

namespace brenmoor {

class Line3D;

// A sketch line between two shared sketch points; its twin is held weakly.
class Line2D : public Element2D {
public:
    static std::shared_ptr<Line2D> create(std::shared_ptr<Point2D> p1, std::shared_ptr<Point2D> p2) {
        return makeSharedInPlace([&] { return Line2D(std::move(p1), std::move(p2)); });
    }

    std::string typeName() const override { return "Line2D"; }
    static constexpr Element2DKind elementKind = Element2DKind::line;
    Element2DKind kind() const override { return elementKind; }
    Rect2 bounds() const override;
    Path2D path(const Transform& transform) const override;
    // Converts both points; makes the Line3D once both have twins. An existing
    // twin keeps its 3D points even if the end points were re-pointed.
    void convert2Dto3D(const std::shared_ptr<Design>& design, const std::shared_ptr<Plane3D>& plane,
                       const Eigen::Matrix4d& sketch2world) override;
    void convert3Dto2D(const Eigen::Matrix4d& world2sketch) override;

    std::shared_ptr<Point2D> point1;
    std::shared_ptr<Point2D> point2;
    bool isConstruction = false;
    std::optional<std::string> scriptSymbolName;
    std::weak_ptr<Line3D> line3D;

private:
    Line2D(std::shared_ptr<Point2D> p1, std::shared_ptr<Point2D> p2) : point1(std::move(p1)), point2(std::move(p2)) {}
};

}  // namespace brenmoor
