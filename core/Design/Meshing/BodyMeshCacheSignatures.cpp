#include <cmath>
#include <mutex>
#include <type_traits>

#include "Design/Bodies/BooleanBody.hpp"
#include "Design/Bodies/ExtrudedBody.hpp"
#include "Design/Bodies/LoftedBody.hpp"
#include "Design/Bodies/RevolvedBody.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Design/Fields/SDFOffset.hpp"
#include "Design/Meshing/BodyMeshCache.hpp"
#include "Utilities/NumericFormatting.hpp"

// The signature texts. Every number goes through one fixed form with eight
// places (never the process locale, and -0.0 keeps its sign), so equal inputs
// give equal texts on every machine.

namespace brenmoor {
namespace {

using Polygon = std::vector<Eigen::Vector2d>;
using SegmentList = std::vector<BoundarySegment>;

std::string scalarText(double value) { return NumericFormatting::fixed(value, 8); }

std::string pointText(const Eigen::Vector2d& point) { return scalarText(point.x()) + "," + scalarText(point.y()); }

template <typename Item, typename Write>
std::string joined(const std::vector<Item>& items, const char* separator, Write write) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += separator;
        text += write(items[i]);
    }
    return text;
}

std::string polygonText(const Polygon& polygon) { return joined(polygon, ";", pointText); }

std::string clockwiseText(bool clockwise) { return clockwise ? "true" : "false"; }

std::string segmentKindText(const BoundarySegmentKind& kind) {
    return std::visit(
        [](const auto& curve) -> std::string {
            using Curve = std::decay_t<decltype(curve)>;
            if constexpr (std::is_same_v<Curve, BoundaryLine>) {
                return "line";
            } else if constexpr (std::is_same_v<Curve, BoundaryCircleArc>) {
                return "circle:" + pointText(curve.center) + ":" + scalarText(curve.radius) + ":" +
                       scalarText(curve.startAngle) + ":" + scalarText(curve.endAngle) + ":" +
                       clockwiseText(curve.clockwise);
            } else if constexpr (std::is_same_v<Curve, BoundaryEllipseArc>) {
                return "ellipse:" + pointText(curve.center) + ":" + scalarText(curve.semiMajor) + ":" +
                       scalarText(curve.semiMinor) + ":" + scalarText(curve.rotation) + ":" +
                       scalarText(curve.startAngle) + ":" + scalarText(curve.endAngle) + ":" +
                       clockwiseText(curve.clockwise);
            } else {
                return "bezier:" + pointText(curve.control1) + ":" + pointText(curve.control2);
            }
        },
        kind);
}

std::string segmentText(const BoundarySegment& segment) {
    return pointText(segment.fromPoint) + "->" + pointText(segment.toPoint) + ":" + segmentKindText(segment.kind);
}

std::string segmentsText(const SegmentList& segments) { return joined(segments, ";", segmentText); }

std::string segmentListText(const std::optional<SegmentList>& segments) {
    return segments ? segmentsText(*segments) : "none";
}

std::string holesText(const std::optional<std::vector<Polygon>>& holes) {
    if (!holes) return "none";
    return joined(*holes, ",", [](const Polygon& hole) { return "[" + polygonText(hole) + "]"; });
}

std::string curvedHolesText(const std::optional<std::vector<SegmentList>>& holes) {
    if (!holes) return "none";
    return joined(*holes, ",", [](const SegmentList& hole) { return "[" + segmentsText(hole) + "]"; });
}

std::string planeText(int index, const Design& design) {
    const auto& planes = design.sketches();
    if (index < 0 || static_cast<std::size_t>(index) >= planes.size()) {
        return "plane(index:" + std::to_string(index) + ",missing)";
    }
    const Plane3D& plane = *planes[static_cast<std::size_t>(index)];
    return "plane[" + std::to_string(index) + "]," + scalarText(plane.origin->x()) + "," +
           scalarText(plane.origin->y()) + "," + scalarText(plane.origin->z()) + "," + scalarText(plane.normal->x()) +
           "," + scalarText(plane.normal->y()) + "," + scalarText(plane.normal->z());
}

std::string qualityText(const Body& body, const Design& design) {
    return rawValue(body.meshQuality().value_or(design.meshQuality));
}

// The shortest text that reads back to the same double ("0.5", "2.0").
std::string cellSizeText(const Body& body) {
    const auto size = body.meshCellSize();
    return size ? NumericFormatting::pythonRepr(*size) : "-";
}

// Exact meshers serve only sharp-edged, undrafted profiles.
std::string mesherDiscriminator(double edgeRadius, double draft) {
    return edgeRadius == 0 && draft == 0 ? "exact" : "dc";
}

std::string pointOrNoneText(const std::optional<Eigen::Vector2d>& point) { return point ? pointText(*point) : "none"; }

std::string joinedTexts(const std::vector<std::string>& texts, const char* separator) {
    return joined(texts, separator, [](const std::string& text) -> const std::string& { return text; });
}

std::string joinedParts(const std::vector<std::string>& parts) { return joinedTexts(parts, "|"); }

}  // namespace

std::string BodyMeshCache::signature(const ExtrudedBody& body, const Design& design) {
    std::lock_guard lock(design.stateLock());
    return joinedParts({
        "extrude",
        planeText(body.sourcePlaneIndex, design),
        polygonText(body.boundary),
        segmentListText(body.curvedBoundary),
        holesText(body.holes),
        curvedHolesText(body.curvedHoles),
        "distance=" + scalarText(body.distance(design)),
        "direction=" + rawValue(body.direction),
        "edgeRadius=" + scalarText(body.edgeRadius),
        "offset=" + scalarText(body.offset),
        "draft=" + scalarText(body.draftDegrees),
        "quality=" + qualityText(body, design),
        "cellSize=" + cellSizeText(body),
        "mesher=" + mesherDiscriminator(body.edgeRadius, body.draftDegrees),
        "twist=" + scalarText(body.twistDegrees),
        "twistCenter=" + pointOrNoneText(body.twistCenter),
    });
}

std::string BodyMeshCache::signature(const RevolvedBody& body, const Design& design) {
    std::lock_guard lock(design.stateLock());
    return joinedParts({
        "revolve",
        planeText(body.sourcePlaneIndex, design),
        polygonText(body.boundary),
        segmentListText(body.curvedBoundary),
        holesText(body.holes),
        curvedHolesText(body.curvedHoles),
        pointText(body.axisPoint1),
        pointText(body.axisPoint2),
        "angle=" + scalarText(body.angle(design)),
        "edgeRadius=" + scalarText(body.edgeRadius),
        "quality=" + qualityText(body, design),
        "cellSize=" + cellSizeText(body),
        "mesher=" + mesherDiscriminator(body.edgeRadius, 0),
    });
}

std::string BodyMeshCache::signature(const LoftedBody& body, const Design& design) {
    std::lock_guard lock(design.stateLock());
    return joinedParts({
        "loft",
        "start=" + planeText(body.startPlaneIndex, design),
        "startPoly=" + polygonText(body.startBoundary),
        "startCurves=" + segmentListText(body.startCurvedBoundary),
        "startHoles=" + holesText(body.startHoles),
        "startHoleCurves=" + curvedHolesText(body.startCurvedHoles),
        "end=" + planeText(body.endPlaneIndex, design),
        "endPoly=" + polygonText(body.endBoundary),
        "endCurves=" + segmentListText(body.endCurvedBoundary),
        "endHoles=" + holesText(body.endHoles),
        "endHoleCurves=" + curvedHolesText(body.endCurvedHoles),
        "edgeRadius=" + scalarText(body.edgeRadius),
        "quality=" + qualityText(body, design),
        "cellSize=" + cellSizeText(body),
    });
}

std::optional<std::string> BodyMeshCache::signature(const BooleanBody& body, const Design& design) {
    std::lock_guard lock(design.stateLock());
    VisitedNames visited;
    return signature(body, design, visited);
}

std::optional<std::string> BodyMeshCache::signature(const BooleanBody& body, const Design& design,
                                                    VisitedNames& visited) {
    std::vector<std::string> inputs;
    bool everyInputSigned = true;
    // Every input is walked even after one fails, as the cycle markers of the
    // others depend on the same visited set.
    for (const auto& name : body.inputBodyNames) {
        if (visited.count(name)) {
            inputs.push_back("cycle(" + name + ")");
            continue;
        }
        visited.insert(name);
        auto text = signature(name, design, visited);
        visited.erase(name);
        if (text) {
            inputs.push_back(std::move(*text));
        } else {
            everyInputSigned = false;
        }
    }
    if (!everyInputSigned) return std::nullopt;
    std::vector<std::string> parts{
        "boolean",
        "operation=" + rawValue(body.operation),
        "blend=" + rawValue(body.blendMode),
        "radius=" + scalarText(body.blendRadius),
        "quality=" + qualityText(body, design),
        "cellSize=" + cellSizeText(body),
        "inputs=[" + joinedTexts(inputs, ",") + "]",
    };
    // An offset body is a one-input union whose distance lives only in its
    // field; without it offsets of one source by different amounts would
    // share a mesh.
    if (auto offset = std::dynamic_pointer_cast<const SDFOffset>(body.sdf())) {
        parts.push_back("offset=" + scalarText(offset->offset));
    }
    return joinedParts(parts);
}

std::optional<std::string> BodyMeshCache::signature(const std::string& bodyName, const Design& design,
                                                    VisitedNames& visited) {
    auto body = design.findBody(bodyName);
    if (!body) return std::nullopt;
    if (auto boolean = std::dynamic_pointer_cast<const BooleanBody>(body)) return signature(*boolean, design, visited);
    return anyBodySignature(*body, design);
}

std::optional<std::string> BodyMeshCache::anyBodySignature(const Body& body, const Design& design) {
    if (auto extruded = dynamic_cast<const ExtrudedBody*>(&body)) return signature(*extruded, design);
    if (auto revolved = dynamic_cast<const RevolvedBody*>(&body)) return signature(*revolved, design);
    if (auto lofted = dynamic_cast<const LoftedBody*>(&body)) return signature(*lofted, design);
    if (auto boolean = dynamic_cast<const BooleanBody*>(&body)) return signature(*boolean, design);
    return std::nullopt;
}

}  // namespace brenmoor
