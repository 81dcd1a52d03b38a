/*
 * Turns the design's constraints into the labelled dimensions of the active sketch. For each
 * constraint, build gets the measured elements, an anchor in sketch units and an outward direction
 * on screen from geometryOf; constraints that are no dimension, or whose elements the sketch
 * lacks, drop out there. Value, text and any stored offset are added next. The labels are arranged
 * together once all are collected, and the resulting positions are written back. The lookups lead
 * from 3D elements to 2D ones through the links the 2D elements hold.
 */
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
#include "Sketch/AreaDetection/Area2DAdapter.hpp"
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

// What one constraint contributes before its value and label are read, and
// where its label goes when the user has not placed it (screen terms).
struct AnnotationGeometry {
    DimensionAnnotationKind kind;
    VarRef ref;
    // In sketch units, unlike outward and gap; build converts it to the screen.
    Point2 anchor;
    Point2 outward{0.0, 1.0};
    double gap = 0;
    // Set for spans that have a length. Radii and angles leave it false with a gap of 0, so their
    // labels start on the anchor.
    bool clearsBox = false;
};

// A vector this short has no usable direction, and normalizing a zero one would divide by zero.
Point2 unitOr(const Point2& vector, const Point2& fallback) {
    const double length = vector.norm();
    return length > 1e-9 ? Point2(vector / length) : fallback;
}

// The middle of the outline a dimension at this point belongs to: the
// smallest area whose box holds the point, else the middle of the sketch's
// points.
Point2 outlineCentre(const SketchModel& model, const Point2& point) {
    const Area2DAdapter* smallest = nullptr;
    for (const auto& area : model.areas()) {
        if (!area->isValid()) continue;
        const Rect2 bounds = area->bounds().standardized();
        // A dimension on the outline often lies right on the box's edge, where rounding could put
        // it outside. The margin grows with the box: about 0.0001 for one 100 wide.
        const double tolerance = 1e-9 + 1e-6 * std::max(bounds.width, bounds.height);
        if (!bounds.insetBy(-tolerance, -tolerance).contains(point)) continue;
        // With nested outlines the innermost wins; on equal areas the first listed stays.
        if (!smallest || area->area() < smallest->area()) smallest = area.get();
    }
    if (smallest) return smallest->centroid();
    // Returning the point itself makes the caller's away vector zero, so the label keeps its
    // default side.
    if (model.points().empty()) return point;
    Point2 low = model.points().front()->p;
    Point2 high = low;
    for (const auto& candidate : model.points()) {
        low = low.cwiseMin(candidate->p);
        high = high.cwiseMax(candidate->p);
    }
    return midpointOf(low, high);
}

// A span's label stands beside it, on the side away from the middle of its
// outline (the left of a to b when there is no such side), clear of it.
AnnotationGeometry linearGeometry(const SketchModel& model, const Transform& transform, DimensionAnnotationKind kind,
                                  VarRef ref, const Point2& a, const Point2& b) {
    const Point2 anchor = midpointOf(a, b);
    const Point2 along = transform.applySketchToScreen(b) - transform.applySketchToScreen(a);
    // Coincident ends give no direction to stand beside, so the label keeps the struct's defaults:
    // straight up, no gap.
    if (!(along.norm() > 1e-9)) return {std::move(kind), ref, anchor};
    // A quarter turn to the left: a span along (10, 0) gives (0, 1).
    Point2 outward = Point2(-along.y(), along.x()).normalized();
    const Point2 away =
        transform.applySketchToScreen(anchor) - transform.applySketchToScreen(outlineCentre(model, anchor));
    // For a span from (0, 0) to (10, 0) with the outline's middle at (5, 5), away is (0, -5) at
    // scale 1, the product is -5 and the label moves to the lower side. The small threshold keeps
    // rounding from flipping the side when the middle lies on the span.
    if (outward.dot(away) < -1e-3) outward = -outward;
    return {std::move(kind), ref, anchor, outward, DimensionLabelPlacement::clearance, true};
}

std::optional<AnnotationGeometry> distanceGeometry(const SketchModel& model, const PointPointDistance& distance,
                                                   const Transform& transform) {
    auto a = point2D(model, *distance.p0);
    auto b = point2D(model, *distance.p1);
    if (!a || !b) return std::nullopt;
    DimensionAnnotationKind kind = K::PointDistance{a, b};
    // A line joining the two points, in either direction, makes this a line length. The kind also
    // decides the offset key, so the label is then stored under the line's name instead of the two
    // points'.
    if (auto line = lineMatchingEndpoints(model, *distance.p0, *distance.p1)) kind = K::LineLength{line};
    return linearGeometry(model, transform, std::move(kind), distance.refDist, a->p, b->p);
}

std::optional<AnnotationGeometry> pointLineGeometry(const SketchModel& model,
                                                    const PointLineDistanceConstraint& distance,
                                                    const Transform& transform) {
    auto point = point2D(model, *distance.point);
    auto line = line2D(model, *distance.line);
    if (!point || !line) return std::nullopt;
    // The span runs from the point to its foot on the line. A point already on the line gives a
    // span without length, which linearGeometry handles.
    return linearGeometry(model, transform, K::PointLineDistance{point, line}, distance.refDistance(), point->p,
                          projection(point->p, *line));
}

// A radius's label sits on its anchor, three quarters of the radius out from
// the centre; like an angle's, it moves outward only to clear another label.
AnnotationGeometry radialGeometry(const Transform& transform, DimensionAnnotationKind kind, VarRef ref,
                                  const Point2& center, const Point2& anchor) {
    const Point2 fromCenter = transform.applySketchToScreen(anchor) - transform.applySketchToScreen(center);
    return {std::move(kind), ref, anchor, unitOr(fromCenter, Point2(1, 0))};
}

std::optional<AnnotationGeometry> radiusGeometry(const SketchModel& model, const RadiusConstraint& radius,
                                                 const Transform& transform) {
    // The constraint holds only a 3D circle, which may belong to a 2D circle or to an arc, so both
    // lists are searched by identity.
    for (const auto& circle : model.circles()) {
        if (circle->circle3D.get() != radius.circle.get()) continue;
        // A circle of radius 8 around (2, 3) gets its anchor at (8, 3).
        const Point2 anchor = circle->center->p + Point2(0.75 * circle->radius, 0);
        return radialGeometry(transform, K::CircleRadius{circle}, radius.refRadius, circle->center->p, anchor);
    }
    for (const auto& arc : model.arcs()) {
        if (arc->arc3D.get() != radius.circle.get()) continue;
        return radialGeometry(transform, K::ArcRadius{arc}, radius.refRadius, arc->center->p, arcMidPoint(*arc, 0.75));
    }
    return std::nullopt;
}

// An angle's label sits on its marker, which already stands in the opening.
std::optional<AnnotationGeometry> angleGeometry(const SketchModel& model, const AngleConstraint& angle,
                                                const Transform& transform) {
    auto lineA = line2D(model, *angle.l0);
    auto lineB = line2D(model, *angle.l1);
    if (!lineA || !lineB) return std::nullopt;
    auto vertex = infiniteIntersection(*lineA, *lineB);
    // Parallel lines have no vertex to hang a marker on, so the dimension is not shown although
    // its constraint remains in the design.
    if (!vertex) return std::nullopt;
    const Point2 marker = defaultAngleMarker(*vertex, *lineA, *lineB, transform.scale());
    const Point2 fromVertex = transform.applySketchToScreen(marker) - transform.applySketchToScreen(*vertex);
    // The marker can coincide with the vertex, and the label then moves straight up if it has to
    // move.
    return AnnotationGeometry{K::LineAngle{lineA, lineB}, angle.refAngle, marker, unitOr(fromVertex, Point2(0, 1))};
}

std::optional<AnnotationGeometry> geometryOf(const SketchModel& model, const Constraint& constraint,
                                             const Transform& transform) {
    if (auto* distance = constraintAs<PointPointDistance>(&constraint)) {
        return distanceGeometry(model, *distance, transform);
    }
    if (auto* pointLine = constraintAs<PointLineDistanceConstraint>(&constraint)) {
        return pointLineGeometry(model, *pointLine, transform);
    }
    if (auto* radius = constraintAs<RadiusConstraint>(&constraint)) {
        return radiusGeometry(model, *radius, transform);
    }
    if (auto* angle = constraintAs<AngleConstraint>(&constraint)) return angleGeometry(model, *angle, transform);
    return std::nullopt;
}

}  // namespace

std::vector<DimensionAnnotation> build(const SketchModel& model, const Transform& transform,
                                       const DimensionLabelPlacement::TextSize& textSize) {
    std::vector<DimensionAnnotation> annotations;
    // Runs parallel to annotations: both grow together, after the last skip, so an index means the
    // same dimension in both.
    std::vector<DimensionLabelPlacement::Label> labels;
    auto design = model.design();
    if (!design) return annotations;
    const auto& registry = model.commandLogger()->symbolRegistry();
    for (const auto& constraint : design->constraintsSnapshot()) {
        auto geometry = geometryOf(model, *constraint, transform);
        if (!geometry) continue;
        DimensionAnnotation annotation;
        annotation.id = constraint->objectId();
        annotation.constraint = constraint;
        annotation.ref = geometry->ref;
        annotation.variableName = model.naming().dimensionVariableName(geometry->ref);
        // A reference without a value shows as 0 instead of dropping the dimension.
        annotation.value = design->variables().variableValue(geometry->ref).value_or(0.0);
        // Has to come before the label and the key, which read annotation.kind. The geometry's own
        // kind is moved from after this.
        annotation.kind = std::move(geometry->kind);
        annotation.label =
            dimensionLabel(annotation.variableName, annotation.value, annotation.isRadius(), annotation.isAngle());
        annotation.offsetKey = labelOffsetKey(annotation.kind, registry);
        // Without a key, because some element has no script name, no stored offset can be found
        // and the label is placed automatically.
        const auto stored = annotation.offsetKey ? model.sketchStore().dimensionLabelOffset(*annotation.offsetKey)
                                                 : std::nullopt;
        annotation.anchorPosition = transform.applySketchToScreen(geometry->anchor);
        DimensionLabelPlacement::Label label{annotation.anchorPosition, geometry->outward, geometry->gap,
                                             geometry->clearsBox,
                                             DimensionLabelPlacement::boxSize(textSize(annotation.label))};
        if (stored) {
            annotation.sketchOffset = *stored;
            label.placedByUser = true;
            // The stored offset is in plane units, so it is added before the transform. The label
            // thus keeps its place relative to the geometry when the view zooms.
            label.center = transform.applySketchToScreen(offsetBy(geometry->anchor, *stored));
        }
        annotations.push_back(std::move(annotation));
        labels.push_back(label);
    }
    // Waits until the loop is done, since placing one label depends on where the others are.
    DimensionLabelPlacement::arrange(labels);
    for (std::size_t i = 0; i < annotations.size(); ++i) {
        DimensionAnnotation& annotation = annotations[i];
        annotation.screenPosition = labels[i].center;
        // The user's offset stays exactly as stored and is not recomputed from the screen, which
        // would add rounding.
        if (labels[i].placedByUser) continue;
        // Both positions are converted before subtracting, so a shift in the transform cancels
        // out. At a plain scale of 2, a label 20 screen points right of its anchor gets an offset
        // 10 wide.
        const Point2 offset =
            transform.applyScreenToSketch(labels[i].center) - transform.applyScreenToSketch(annotation.anchorPosition);
        annotation.sketchOffset = {offset.x(), offset.y()};
    }
    return annotations;
}

// ---- Element lookup ----

bool isEquivalentPoint(const Point3D& a, const Point3D& b) {
    // Compares the variables behind the coordinates, not their values: two points that merely lie
    // in the same place are not equivalent.
    return &a == &b || (a.refX == b.refX && a.refY == b.refY && a.refZ == b.refZ);
}

std::shared_ptr<Point2D> point2D(const SketchModel& model, const Point3D& point) {
    const auto& points = model.points();
    // The direct link is tried on the whole list first, so an exact match wins over an earlier
    // point that only shares the variables.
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
        // An expired link locks to null and so cannot equal the address of a real line.
        if (candidate->line3D.lock().get() == &line) return candidate;
    }
    return nullptr;
}

std::shared_ptr<Line2D> lineMatchingEndpoints(const SketchModel& model, const Point3D& pointA, const Point3D& pointB) {
    for (const auto& candidate : model.lines()) {
        auto line = candidate->line3D.lock();
        if (!line) continue;
        // The constraint's points may come in either order relative to the line's ends, so both
        // are tried. The first line that fits is taken.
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
    // A line no longer than 0.00001 has no reliable direction, so its first point serves as the
    // foot.
    if (lengthSquared <= 1e-10) return a;
    // The foot is not held to the segment: for a line from (0, 0) to (4, 0) and the point (6, 3),
    // the factor is 24 / 16 = 1.5 and the foot is (6, 0).
    return a + ((point - a).dot(d) / lengthSquared) * d;
}

std::optional<Point2> infiniteIntersection(const Line2D& lineA, const Line2D& lineB) {
    const Point2 p = lineA.point1->p;
    const Point2 r = lineA.point2->p - p;
    const Point2 q = lineB.point1->p;
    const Point2 s = lineB.point2->p - q;
    const double den = r.x() * s.y() - r.y() * s.x();
    // The cross product is the two lengths times the sine of the angle, so very short lines count
    // as parallel too.
    if (std::abs(den) <= 1e-9) return std::nullopt;
    // t may fall outside 0 to 1, where the drawn lines do not reach. Lines (0, 0) to (2, 0) and
    // (5, 1) to (5, 3) give den = 4 and t = 10 / 4 = 2.5, so they meet at (5, 0).
    const double t = ((q.x() - p.x()) * s.y() - (q.y() - p.y()) * s.x()) / den;
    return p + t * r;
}

Point2 arcMidPoint(const Arc2D& arc, double radialFactor) {
    const Point2 c = arc.center->p;
    const Point2 s = arc.startPoint->p;
    const Point2 e = arc.endPoint->p;
    const double startAngle = std::atan2(s.y() - c.y(), s.x() - c.x());
    double sweep = std::atan2(e.y() - c.y(), e.x() - c.x()) - startAngle;
    // The difference of two atan2 angles can point the wrong way round, and a full turn corrects
    // it. Counterclockwise from 170° to -170° gives -340°, which becomes 20°, with the middle at
    // 180°. Equal angles stay a sweep of 0.
    if (arc.clockwise && sweep > 0) sweep -= 2 * std::numbers::pi;
    if (!arc.clockwise && sweep < 0) sweep += 2 * std::numbers::pi;
    // The start point alone sets the radius; the end point contributes only its angle.
    const double r = radialFactor * (s - c).norm();
    const double middle = startAngle + sweep / 2;
    return c + r * Point2(std::cos(middle), std::sin(middle));
}

Point2 defaultAngleMarker(const Point2& vertex, const Line2D& lineA, const Line2D& lineB, double scale) {
    // Two crossing lines form four openings. Aiming at each line's midpoint picks the one between
    // the parts that are mostly drawn.
    const Point2 dA = midpointOf(lineA.point1->p, lineA.point2->p) - vertex;
    const Point2 dB = midpointOf(lineB.point1->p, lineB.point2->p) - vertex;
    // Lines crossing at a midpoint favour no side, so the marker stays on the vertex.
    if (dA.norm() <= 1e-9 || dB.norm() <= 1e-9) return vertex;
    const Point2 uA = dA.normalized();
    const Point2 w = uA + dB.normalized();
    // Opposite directions cancel in the sum, and a quarter turn from the first line then stands in
    // for the bisector.
    const Point2 direction = w.norm() > 1e-9 ? Point2(w.normalized()) : Point2(-uA.y(), uA.x());
    // At least 24 screen points in sketch units. The fixed value is what the division gives at a
    // scale of 1e-6, so the distance stays finite as the scale nears zero.
    const double minimum = scale > 1e-6 ? 24.0 / scale : 2.4e7;
    // With midpoints 10 and 20 away at scale 2, 0.6 * 10 = 6 is less than the minimum of 12, so
    // the marker stands 12 from the vertex.
    return vertex + std::max(0.6 * std::min(dA.norm(), dB.norm()), minimum) * direction;
}

// ---- Label text and key ----

std::string formatDimensionValue(double value) { return NumericFormatting::format(value); }

// The name goes in front of the finished text: a radius whose value formats as 5, with the
// variable w, reads "w = R5".
std::string dimensionLabel(const std::optional<std::string>& variableName, double value, bool isRadius, bool isAngle) {
    std::string text = formatDimensionValue(value);
    if (isRadius) text = "R" + text;
    if (isAngle) text += "°";
    return variableName ? *variableName + " = " + text : text;
}

// The key is made of script names, so it finds the stored offset again after the annotations are
// rebuilt. One unnamed element is enough to leave the dimension without a key.
std::optional<std::string> labelOffsetKey(const DimensionAnnotationKind& kind, const CADSymbolRegistry& registry) {
    auto name = [&](Element2D& element) { return registry.lookUpVariableName(element); };
    auto joined = [](const char* head, const std::optional<std::string>& a,
                     const std::optional<std::string>& b) -> std::optional<std::string> {
        if (!a || !b) return std::nullopt;
        // The order of the names is part of the key: swapping a and b gives a different one.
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
                // Reached by LineAngle alone. A kind added to the variant needs its own branch
                // above, or it lands here.
                return joined("angle(", name(*k.lineA), name(*k.lineB));
            }
        },
        kind);
}

}  // namespace DimensionAnnotations

}  // namespace brenmoor
