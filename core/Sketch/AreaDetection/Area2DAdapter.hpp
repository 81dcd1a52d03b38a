#pragma once

#include <memory>

#include "Sketch/AreaDetection/DetectedArea.hpp"
#include "Sketch/Elements/Element2D.hpp"

namespace brenmoor {

// A detected area standing among a sketch's elements, so that it is drawn,
// hit-tested and selected like one. Its identity is the object itself: two
// adapters of equal areas are different elements.
class Area2DAdapter : public Element2D {
public:
    static std::shared_ptr<Area2DAdapter> create(DetectedArea detectedArea) {
        return std::shared_ptr<Area2DAdapter>(new Area2DAdapter(std::move(detectedArea)));
    }

    std::string typeName() const override { return "Area2DAdapter"; }
    static constexpr Element2DKind elementKind = Element2DKind::area;
    Element2DKind kind() const override { return elementKind; }

    const std::vector<Point2>& boundary() const { return detectedArea.boundary; }
    double area() const { return detectedArea.area; }
    const Point2& centroid() const { return detectedArea.centroid; }
    bool contains(const Point2& point) const { return detectedArea.contains(point); }
    // Area above 1e-8 and a boundary to draw.
    bool isValid() const { return detectedArea.area > 1e-8 && !detectedArea.boundary.empty(); }
    // Drawn with the even–odd rule when true, the non-zero rule otherwise.
    bool hasHoles() const { return detectedArea.holes && !detectedArea.holes->empty(); }

    Rect2 bounds() const override { return detectedArea.boundingRect; }
    // The outline in screen coordinates: one closed subpath for the outer
    // boundary and one per hole, with true arcs and curves where the area has
    // curved pieces and its polygons where it has none. Holes keep their
    // direction: the even–odd fill leaves them open.
    Path2D path(const Transform& transform) const override;
    // An area has no twin in the design: nothing to convert.
    void convert2Dto3D(const std::shared_ptr<Design>&, const std::shared_ptr<Plane3D>&,
                       const Eigen::Matrix4d&) override {}
    void convert3Dto2D(const Eigen::Matrix4d&) override {}

    const DetectedArea detectedArea;
    // New for every adapter; a successor of a selected area after detection
    // takes the old one's id, so observers keep seeing the same area.
    Uuid id;

private:
    static void appendCurvedSubpath(Path2D& path, const std::vector<BoundarySegment>& segments,
                                    const Transform& transform);
    static void appendPolygonSubpath(Path2D& path, const std::vector<Point2>& polygon, const Transform& transform);

    explicit Area2DAdapter(DetectedArea area) : detectedArea(std::move(area)) {}
};

}  // namespace brenmoor
