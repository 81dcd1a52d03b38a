#include "SketchView/DimensionAnnotations.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADSymbolRegistry.hpp"
#include "Design/Constraints/AngleConstraint.hpp"
#include "Design/Constraints/PointLineDistanceConstraint.hpp"
#include "Design/Constraints/PointPointDistance.hpp"
#include "Design/Constraints/RadiusConstraint.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Circle3D.hpp"
#include "Design/Elements/Line3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Elements/Transform.hpp"
#include "Sketch/SketchModel.hpp"
#include "Utilities/NumericFormatting.hpp"

namespace brenmoor {

bool DimensionAnnotation::isRadius() const {
    return std::holds_alternative<DimensionAnnotationKinds::CircleRadius>(kind) ||
           std::holds_alternative<DimensionAnnotationKinds::ArcRadius>(kind);
}

bool DimensionAnnotation::isAngle() const { return std::holds_alternative<DimensionAnnotationKinds::LineAngle>(kind); }

namespace DimensionAnnotations {

namespace {

namespace K = DimensionAnnotationKinds;

Point2 midpointOf(const Point2& a, const Point2& b) { return (a + b) / 2; }

Point2 offsetBy(const Point2& point, const Size2& offset) { return point + Point2(offset.width, offset.height); }

// What one constraint contributes before its value and label are read.
struct AnnotationGeometry {
    DimensionAnnotationKind kind;
    VarRef ref;
    Point2 anchor;
    Size2 defaultOffset;
};

std::optional<AnnotationGeometry> distanceGeometry(const SketchModel& model, const PointPointDistance& distance,
                                                   double scale) {
    auto a = point2D(model, *distance.p0);
    auto b = point2D(model, *distance.p1);
    if (!a || !b) return std::nullopt;
    DimensionAnnotationKind kind = K::PointDistance{a, b};
    if (auto line = lineMatchingEndpoints(model, *distance.p0, *distance.p1)) kind = K::LineLength{line};
    return AnnotationGeometry{
        kind, distance.refDist, midpointOf(a->p, b->p), defaultPerpendicularOffset(a->p, b->p, scale)};
}

std::optional<AnnotationGeometry> pointLineGeometry(const SketchModel& model,
                                                    const PointLineDistanceConstraint& distance, double scale) {
    auto point = point2D(model, *distance.point);
    auto line = line2D(model, *distance.line);
    if (!point || !line) return std::nullopt;
    const Point2 foot = projection(point->p, *line);
    return AnnotationGeometry{K::PointLineDistance{point, line}, distance.refDistance(), midpointOf(point->p, foot),
                              defaultPerpendicularOffset(point->p, foot, scale)};
}

std::optional<AnnotationGeometry> radiusGeometry(const SketchModel& model, const RadiusConstraint& radius) {
    for (const auto& circle : model.circles()) {
        if (circle->circle3D.get() != radius.circle.get()) continue;
        const Point2 anchor = circle->center->p + Point2(0.75 * circle->radius, 0);
        return AnnotationGeometry{K::CircleRadius{circle}, radius.refRadius, anchor, {}};
    }
    for (const auto& arc : model.arcs()) {
        if (arc->arc3D.get() != radius.circle.get()) continue;
        return AnnotationGeometry{K::ArcRadius{arc}, radius.refRadius, arcMidPoint(*arc, 0.75), {}};
    }
    return std::nullopt;
}

std::optional<AnnotationGeometry> angleGeometry(const SketchModel& model, const AngleConstraint& angle, double scale) {
    auto lineA = line2D(model, *angle.l0);
    auto lineB = line2D(model, *angle.l1);
    if (!lineA || !lineB) return std::nullopt;
    auto vertex = infiniteIntersection(*lineA, *lineB);
    if (!vertex) return std::nullopt;
    return AnnotationGeometry{
        K::LineAngle{lineA, lineB}, angle.refAngle, defaultAngleMarker(*vertex, *lineA, *lineB, scale), {}};
}

std::optional<AnnotationGeometry> geometryOf(const SketchModel& model, const Constraint& constraint, double scale) {
    if (auto* distance = dynamic_cast<const PointPointDistance*>(&constraint)) {
        return distanceGeometry(model, *distance, scale);
    }
    if (auto* pointLine = dynamic_cast<const PointLineDistanceConstraint*>(&constraint)) {
        return pointLineGeometry(model, *pointLine, scale);
    }
    if (auto* radius = dynamic_cast<const RadiusConstraint*>(&constraint)) return radiusGeometry(model, *radius);
    if (auto* angle = dynamic_cast<const AngleConstraint*>(&constraint)) return angleGeometry(model, *angle, scale);
    return std::nullopt;
}

}  // namespace

std::vector<DimensionAnnotation> build(const SketchModel& model, const Transform& transform) {
    std::vector<DimensionAnnotation> annotations;
    auto design = model.design();
    if (!design) return annotations;
    const auto& registry = model.commandLogger()->symbolRegistry();
    for (const auto& constraint : design->constraintsSnapshot()) {
        auto geometry = geometryOf(model, *constraint, transform.scale());
        if (!geometry) continue;
        DimensionAnnotation annotation;
        annotation.id = constraint->objectId();
        annotation.constraint = constraint;
        annotation.ref = geometry->ref;
        annotation.variableName = model.naming().dimensionVariableName(geometry->ref);
        annotation.value = design->variableValue(geometry->ref).value_or(0.0);
        annotation.kind = std::move(geometry->kind);
        annotation.label =
            dimensionLabel(annotation.variableName, annotation.value, annotation.isRadius(), annotation.isAngle());
        annotation.offsetKey = labelOffsetKey(annotation.kind, registry);
        const auto stored = annotation.offsetKey ? model.dimensionLabelOffset(*annotation.offsetKey) : std::nullopt;
        annotation.sketchOffset = stored.value_or(geometry->defaultOffset);
        annotation.anchorPosition = transform.applySketchToScreen(geometry->anchor);
        annotation.screenPosition = transform.applySketchToScreen(offsetBy(geometry->anchor, annotation.sketchOffset));
        annotations.push_back(std::move(annotation));
    }
    return annotations;
}

// ---- Element lookup ----

bool isEquivalentPoint(const Point3D& a, const Point3D& b) {
    return &a == &b || (a.refX == b.refX && a.refY == b.refY && a.refZ == b.refZ);
}

std::shared_ptr<Point2D> point2D(const SketchModel& model, const Point3D& point) {
    const auto& points = model.points();
    for (const auto& candidate : points) {
        if (candidate->point3D.lock().get() == &point) return candidate;
    }
    for (const auto& candidate : points) {
        auto linked = candidate->point3D.lock();
        if (linked && isEquivalentPoint(*linked, point)) return candidate;
    }
    return nullptr;
}

std::shared_ptr<Line2D> line2D(const SketchModel& model, const Line3D& line) {
    for (const auto& candidate : model.lines()) {
        if (candidate->line3D.lock().get() == &line) return candidate;
    }
    return nullptr;
}

std::shared_ptr<Line2D> lineMatchingEndpoints(const SketchModel& model, const Point3D& pointA, const Point3D& pointB) {
    for (const auto& candidate : model.lines()) {
        auto line = candidate->line3D.lock();
        if (!line) continue;
        const bool forward = isEquivalentPoint(*line->p1, pointA) && isEquivalentPoint(*line->p2, pointB);
        const bool backward = isEquivalentPoint(*line->p1, pointB) && isEquivalentPoint(*line->p2, pointA);
        if (forward || backward) return candidate;
    }
    return nullptr;
}

// ---- Geometry ----

Point2 projection(const Point2& point, const Line2D& line) {
    const Point2 a = line.point1->p;
    const Point2 d = line.point2->p - a;
    const double lengthSquared = d.dot(d);
    if (lengthSquared <= 1e-10) return a;
    return a + ((point - a).dot(d) / lengthSquared) * d;
}

std::optional<Point2> infiniteIntersection(const Line2D& lineA, const Line2D& lineB) {
    const Point2 p = lineA.point1->p;
    const Point2 r = lineA.point2->p - p;
    const Point2 q = lineB.point1->p;
    const Point2 s = lineB.point2->p - q;
    const double den = r.x() * s.y() - r.y() * s.x();
    if (std::abs(den) <= 1e-9) return std::nullopt;
    const double t = ((q.x() - p.x()) * s.y() - (q.y() - p.y()) * s.x()) / den;
    return p + t * r;
}

Point2 arcMidPoint(const Arc2D& arc, double radialFactor) {
    const Point2 c = arc.center->p;
    const Point2 s = arc.startPoint->p;
    const Point2 e = arc.endPoint->p;
    const double startAngle = std::atan2(s.y() - c.y(), s.x() - c.x());
    double sweep = std::atan2(e.y() - c.y(), e.x() - c.x()) - startAngle;
    if (arc.clockwise && sweep > 0) sweep -= 2 * std::numbers::pi;
    if (!arc.clockwise && sweep < 0) sweep += 2 * std::numbers::pi;
    const double r = radialFactor * (s - c).norm();
    const double middle = startAngle + sweep / 2;
    return c + r * Point2(std::cos(middle), std::sin(middle));
}

Size2 defaultPerpendicularOffset(const Point2& a, const Point2& b, double scale) {
    const Point2 d = b - a;
    const double length = d.norm();
    if (length <= 1e-9) return {};
    const double factor = 18.0 / std::max(scale, 1e-6) / length;
    return {-d.y() * factor, d.x() * factor};
}

Point2 defaultAngleMarker(const Point2& vertex, const Line2D& lineA, const Line2D& lineB, double scale) {
    const Point2 dA = midpointOf(lineA.point1->p, lineA.point2->p) - vertex;
    const Point2 dB = midpointOf(lineB.point1->p, lineB.point2->p) - vertex;
    if (dA.norm() <= 1e-9 || dB.norm() <= 1e-9) return vertex;
    const Point2 uA = dA.normalized();
    const Point2 w = uA + dB.normalized();
    const Point2 direction = w.norm() > 1e-9 ? Point2(w.normalized()) : Point2(-uA.y(), uA.x());
    const double minimum = scale > 1e-6 ? 24.0 / scale : 2.4e7;
    return vertex + std::max(0.6 * std::min(dA.norm(), dB.norm()), minimum) * direction;
}

// ---- Label text and key ----

std::string formatDimensionValue(double value) { return NumericFormatting::format(value); }

std::string dimensionLabel(const std::optional<std::string>& variableName, double value, bool isRadius, bool isAngle) {
    std::string text = formatDimensionValue(value);
    if (isRadius) text = "R" + text;
    if (isAngle) text += "°";
    return variableName ? *variableName + " = " + text : text;
}

std::optional<std::string> labelOffsetKey(const DimensionAnnotationKind& kind, const CADSymbolRegistry& registry) {
    auto name = [&](Element2D& element) { return registry.lookUpVariableName(element); };
    auto joined = [](const char* head, const std::optional<std::string>& a,
                     const std::optional<std::string>& b) -> std::optional<std::string> {
        if (!a || !b) return std::nullopt;
        return head + *a + "," + *b + ")";
    };
    auto suffixed = [](const std::optional<std::string>& a, const char* tail) -> std::optional<std::string> {
        if (!a) return std::nullopt;
        return *a + tail;
    };
    return std::visit(
        [&](const auto& k) -> std::optional<std::string> {
            using Kind = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<Kind, K::PointDistance>) {
                return joined("distance(", name(*k.pointA), name(*k.pointB));
            } else if constexpr (std::is_same_v<Kind, K::LineLength>) {
                return suffixed(name(*k.line), ".length");
            } else if constexpr (std::is_same_v<Kind, K::PointLineDistance>) {
                return joined("pointlinedistance(", name(*k.point), name(*k.line));
            } else if constexpr (std::is_same_v<Kind, K::CircleRadius>) {
                return suffixed(name(*k.circle), ".radius");
            } else if constexpr (std::is_same_v<Kind, K::ArcRadius>) {
                return suffixed(name(*k.arc), ".radius");
            } else {
                return joined("angle(", name(*k.lineA), name(*k.lineB));
            }
        },
        kind);
}

}  // namespace DimensionAnnotations

}  // namespace brenmoor
