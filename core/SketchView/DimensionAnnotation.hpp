#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "Design/VarRef.hpp"
#include "Platform/Path2D.hpp"
#include "Utilities/ObjectId.hpp"

namespace brenmoor {

class Arc2D;
class Circle2D;
class Constraint;
class Line2D;
class Point2D;

// What a dimension measures, with the active sketch's elements involved.
namespace DimensionAnnotationKinds {
struct PointDistance {
    std::shared_ptr<Point2D> pointA;
    std::shared_ptr<Point2D> pointB;
};
struct LineLength {
    std::shared_ptr<Line2D> line;
};
struct PointLineDistance {
    std::shared_ptr<Point2D> point;
    std::shared_ptr<Line2D> line;
};
struct CircleRadius {
    std::shared_ptr<Circle2D> circle;
};
struct ArcRadius {
    std::shared_ptr<Arc2D> arc;
};
struct LineAngle {
    std::shared_ptr<Line2D> lineA;
    std::shared_ptr<Line2D> lineB;
};
}  // namespace DimensionAnnotationKinds

using DimensionAnnotationKind =
    std::variant<DimensionAnnotationKinds::PointDistance, DimensionAnnotationKinds::LineLength,
                 DimensionAnnotationKinds::PointLineDistance, DimensionAnnotationKinds::CircleRadius,
                 DimensionAnnotationKinds::ArcRadius, DimensionAnnotationKinds::LineAngle>;

// One dimensional constraint of the active sketch as the editor shows it: its
// label text and where the label goes. Built afresh on every update, so the
// positions follow solving, dragging and zooming; screen positions are in the
// canvas's own points (y up), the offset in plane units.
struct DimensionAnnotation {
    ObjectId id = 0;  // the constraint's identity
    std::shared_ptr<Constraint> constraint;
    VarRef ref{};
    std::optional<std::string> variableName;
    double value = 0;
    std::string label;
    Point2 screenPosition{0, 0};
    Point2 anchorPosition{0, 0};
    Size2 sketchOffset;
    std::optional<std::string> offsetKey;
    DimensionAnnotationKind kind;

    bool isRadius() const;
    bool isAngle() const;
};

}  // namespace brenmoor
