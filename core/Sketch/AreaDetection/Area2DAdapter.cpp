/*
 * Turns a detected area into a drawable screen path, the outer boundary first and then its holes.
 * path() picks the curved pieces or the polygon for each outline separately, and the two append
 * helpers write it as a closed subpath. Curved pieces go through SegmentAppender, which has one
 * overload per kind of piece.
 */
#include "Sketch/AreaDetection/Area2DAdapter.hpp"

#include "Sketch/Elements/Transform.hpp"

namespace brenmoor {

Path2D Area2DAdapter::path(const Transform& transform) const {
    Path2D path;
    if (detectedArea.curvedBoundary && !detectedArea.curvedBoundary->empty()) {
        appendCurvedSubpath(path, *detectedArea.curvedBoundary, transform);
    } else {
        appendPolygonSubpath(path, detectedArea.boundary, transform);
    }
    if (!detectedArea.holes) return path;
    const auto& holes = *detectedArea.holes;
    for (std::size_t i = 0; i < holes.size(); ++i) {
        const auto& curved = detectedArea.curvedHoles;
        // Curved holes are matched to polygons by index, and the list may be shorter or have empty
        // entries. With three holes and two curved entries, the second empty, the first hole is
        // drawn with curves and the other two as polygons.
        if (curved && i < curved->size() && !(*curved)[i].empty()) {
            appendCurvedSubpath(path, (*curved)[i], transform);
        } else {
            appendPolygonSubpath(path, holes[i], transform);
        }
    }
    return path;
}

namespace {

// Arcs keep their plane angles: the screen is the plane scaled and moved, and
// the arc's radii are scaled alongside.
struct SegmentAppender {
    // The members are references, so an appender must not outlive the call that builds it.
    Path2D& path;
    const Transform& transform;
    const BoundarySegment& segment;

    void operator()(const BoundaryLine&) const { path.lineTo(transform.applySketchToScreen(segment.toPoint)); }
    void operator()(const BoundaryCubicBezier& bezier) const {
        path.cubicTo(transform.applySketchToScreen(bezier.control1), transform.applySketchToScreen(bezier.control2),
                     transform.applySketchToScreen(segment.toPoint));
    }
    // The end of the arc follows from its angles and radius; toPoint is not read, unlike for lines
    // and Béziers.
    void operator()(const BoundaryCircleArc& arc) const {
        const double radius = arc.radius * transform.scale();
        path.addArc({transform.applySketchToScreen(arc.center), radius, radius, 0, arc.startAngle, arc.endAngle,
                     arc.clockwise});
    }
    void operator()(const BoundaryEllipseArc& arc) const {
        path.addArc({transform.applySketchToScreen(arc.center), arc.semiMajor * transform.scale(),
                     arc.semiMinor * transform.scale(), arc.rotation, arc.startAngle, arc.endAngle, arc.clockwise});
    }
};

}  // namespace

void Area2DAdapter::appendCurvedSubpath(Path2D& path, const std::vector<BoundarySegment>& segments,
                                        const Transform& transform) {
    if (segments.empty()) return;
    // Only the first piece's fromPoint is used: the pieces must follow one another end to start.
    path.moveTo(transform.applySketchToScreen(segments.front().fromPoint));
    for (const auto& segment : segments) std::visit(SegmentAppender{path, transform, segment}, segment.kind);
    path.closeSubpath();
}

void Area2DAdapter::appendPolygonSubpath(Path2D& path, const std::vector<Point2>& polygon, const Transform& transform) {
    if (polygon.empty()) return;
    path.moveTo(transform.applySketchToScreen(polygon.front()));
    // Four corners give one move and three lines; closing the subpath draws the fourth side, so
    // the polygon need not repeat its first point.
    for (std::size_t i = 1; i < polygon.size(); ++i) path.lineTo(transform.applySketchToScreen(polygon[i]));
    path.closeSubpath();
}

}  // namespace brenmoor
