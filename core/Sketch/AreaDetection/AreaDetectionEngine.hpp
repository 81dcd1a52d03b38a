#pragma once

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "Platform/Path2D.hpp"
#include "Sketch/AreaDetection/AreaTangentDiagnostic.hpp"
#include "Sketch/AreaDetection/CurveIntersectionService.hpp"
#include "Sketch/AreaDetection/DetectedArea.hpp"
#include "Sketch/AreaDetection/SplitPoint.hpp"

namespace brenmoor {

class Arc2D;
class Circle2D;
class Constraint;
class Element2D;
class Ellipse2D;
class Line2D;
class Plane3D;
class Spline2D;

// The closed areas of one sketch plane. Every element is cut where it meets
// others (its split points: from the constraints first, then shared end
// points and geometric crossings, then snapped together), the pieces are
// joined into a planar graph, and each bounded face becomes a DetectedArea,
// with the areas it directly encloses as holes.
//
// Keeps nothing between calls: different sketches may be detected on
// different threads at once. The caller keeps the elements, their twins and
// the constraints unchanged during a call.
class AreaDetectionEngine {
public:
    using Elements = std::vector<std::shared_ptr<Element2D>>;
    using Constraints = std::vector<std::shared_ptr<Constraint>>;

    // A line–curve tangency whose contact point a constraint anchors.
    struct ExplicitTangentAnchorBinding {
        ObjectId lineElementID = 0;
        ObjectId curveElementID = 0;
        // The contact falls within the finite line segment.
        bool liesOnFiniteLineSegment = false;
    };
    // Lines or curves, by the objectId of the Point3D held on them, in
    // constraint order.
    using PointTargets = std::unordered_map<ObjectId, std::vector<const Element2D*>>;

    const double epsilon = 1e-6;
    const CurveIntersectionService intersectionService{};

    // The areas in face order. Without a plane, the constraints that need the
    // plane's frame contribute nothing.
    std::vector<DetectedArea> detectAreas(const Elements& elements, const Constraints& constraints,
                                          const std::shared_ptr<Plane3D>& plane) const;

    // MARK: Elements

    // Leaves out elements with a defining point that has no vertex key (not
    // finite, or too far out), and a circle whose radius is not finite.
    static Elements usableElements(const Elements& elements);
    // Keeps the order; drops an element that repeats one kept before it
    // within 1e-4: a line or arc over the same span, a circle or ellipse on
    // the same centre or foci and size, a spline of the same pieces (a
    // closed one drawn again from another of its points or backwards too).
    static Elements deduplicateElements(const Elements& elements);
    // How an element repeats another: not at all, walked the same way, or
    // the other way round (a line from its far end, a spline backwards).
    enum class Repeat { none, sameWay, otherWay };
    // Whether `element` repeats `kept` as deduplicateElements counts repeats.
    static Repeat repeatOf(const Element2D& kept, const Element2D& element);
    static bool linesOverlap(const Line2D& a, const Line2D& b, double tolerance);
    static bool arcsOverlap(const Arc2D& a, const Arc2D& b, double tolerance);
    // 5e-5 of the sketch's extent, within [0.0005, 0.01]; 0.01 when no element
    // has finite bounds.
    static double splitPointMergeThreshold(const Elements& elements);
    // The point on the 1e-4 grid; none when it is not finite or too far out.
    static std::optional<VertexKey> vertexKey(const Point2& point);

    // MARK: Split points

    // Appends the point with its parameter on the element; a point that is not
    // finite is never added.
    void addSplitPoint(const Point2& point, bool isTangent, const Element2D& element, SplitPointMap& splitPoints) const;
    // The point's parameter in the element's convention (see SplitPoint); 0
    // without an element.
    double parameterOnElement(const Element2D* element, const Point2& point) const;

    // Split points, connected pairs and tangency records implied by the
    // constraints that tie elements of this plane together.
    void scanConstraints(const Constraints& constraints, const Elements& elements, const Plane3D* plane,
                         SplitPointMap& splitPoints, ElementPairSet& connectedPairs,
                         TangentDiagnosticMap& tangentDiagnostics) const;
    // The contact of an accepted tangency between a curve (or line) and a line
    // (or curve) that the point is also held on.
    static std::optional<Point2> canonicalTangentPoint(ObjectId pointID, const Element2D* lineElement,
                                                       const Element2D* curveElement,
                                                       const TangentDiagnosticMap& tangentDiagnostics,
                                                       const PointTargets& pointToLineTargets,
                                                       const PointTargets& pointToCircleTargets);

    // Lines and arcs ending at one sketch point, or at points closer than the
    // threshold, are cut there and connected.
    void detectSharedEndpoints(const Elements& elements, SplitPointMap& splitPoints, ElementPairSet& connectedPairs,
                               double proximityThreshold) const;
    // Cuts both elements of every pair at their crossings, leaving accepted
    // tangencies uncut and demoting tangencies the geometry contradicts.
    void computeGeometricIntersections(const Elements& elements, const ElementPairSet& connectedPairs,
                                       SplitPointMap& splitPoints, double duplicateThreshold,
                                       TangentDiagnosticMap& tangentDiagnostics) const;
    using SharedPairs = std::vector<std::pair<SplitPoint, SplitPoint>>;
    static bool sharedPairsRepresentAcceptedTangency(const SharedPairs& sharedPairs, const ElementPairKey& pairKey,
                                                     double duplicateThreshold,
                                                     const TangentDiagnosticMap& tangentDiagnostics);
    static void demoteTangentTopology(const ElementPairKey& pairKey, double duplicateThreshold,
                                      SplitPointMap& splitPoints, TangentDiagnosticMap& tangentDiagnostics);

    // Snaps every split point within the threshold of an earlier one (in
    // ascending element identity, then list order) to that one's coordinates,
    // then drops the repeats this leaves within one element.
    static void canonicalizeSplitPoints(SplitPointMap& splitPoints, double mergeThreshold);

    // MARK: Cutting

    // The boundary segments of one element cut at its split points.
    std::vector<BoundarySegment> splitElement(const Element2D& element,
                                              const std::vector<SplitPoint>& splitPoints) const;
    // A lone circle or ellipse as four quarter arcs; nothing when too small.
    static std::vector<BoundarySegment> splitStandaloneCircle(const Circle2D& circle,
                                                              std::optional<ObjectId> sourceElementID);
    std::vector<BoundarySegment> splitStandaloneEllipse(const Ellipse2D& ellipse,
                                                        std::optional<ObjectId> sourceElementID) const;
    // A closed spline cut at its segment junctions; nothing for an open one.
    static std::vector<BoundarySegment> splitStandaloneClosedSpline(const Spline2D& spline,
                                                                    std::optional<ObjectId> sourceElementID);
    // The area of a traced face; none for a face of fewer than three outline
    // points or an area of at most 1e-6.
    static std::optional<DetectedArea> buildDetectedArea(std::vector<BoundarySegment> face);
    // The face's outline: each piece's start point and its interior samples.
    static std::vector<Point2> flattenedOutline(const std::vector<BoundarySegment>& face);

    // MARK: Measures

    // Positive for counter-clockwise outlines; 0 below three points.
    static double signedArea(const std::vector<Point2>& polygon);
    // The mean point; (0, 0) for no points.
    static Point2 averagePoint(const std::vector<Point2>& points);
    // The area centroid, or the average point when the area is too small to
    // divide by; (0, 0) below three points.
    static Point2 polygonCentroid(const std::vector<Point2>& polygon, double signedArea);
    // The null rectangle for no points.
    static Rect2 boundingRect(const std::vector<Point2>& points);
    // Records every area that another encloses as a hole of the smallest one
    // enclosing it (children in ascending list position). Only direct
    // children become holes; every area stays in the list, in its place.
    static void assignHoles(std::vector<DetectedArea>& areas);
};

}  // namespace brenmoor
