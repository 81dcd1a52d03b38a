#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Design/Bodies/BoundarySegment.hpp"
#include "Platform/Path2D.hpp"
#include "Sketch/AreaDetection/HalfEdgeKey.hpp"
#include "Utilities/FlatHashMap.hpp"

namespace brenmoor {

// The vertices of each connected piece of a graph: one list per piece and,
// for every vertex, the index of its piece.
struct ConnectedComponents {
    std::vector<std::vector<VertexKey>> lists;
    std::unordered_map<VertexKey, std::size_t> indexOf;

    // The whole piece of the vertex; none for a vertex outside the graph.
    const std::vector<VertexKey>* componentOf(const VertexKey& vertex) const;
};

// The boundary segments of one sketch plane joined at their vertex keys, each
// stored once per direction, and the bounded faces they enclose.
//
// Invariants: segmentInfo holds (a, b) exactly when it holds (b, a), the one
// being the reversal of the other; every stored edge is an edge of the
// symmetric adjacency, and every vertex there has a point; no vertex is its
// own neighbour; at most one segment per directed pair (a second segment
// between the same two vertices is stored split in two at a shifted middle
// vertex).
class PlanarGraph {
public:
    using OrderedNeighbors = std::unordered_map<VertexKey, std::vector<VertexKey>>;
    // (u → v) ↦ (v → w): a face walk arriving at v from u leaves towards w.
    using TangentOverrides = std::unordered_map<HalfEdgeKey, HalfEdgeKey>;

    // The point of the first segment end that registered each key.
    FlatHashMap<VertexKey, Point2> pointByVertex;
    // The neighbours of each vertex, without repeats, in insertion order.
    FlatHashMap<VertexKey, std::vector<VertexKey>> adjacency;
    FlatHashMap<HalfEdgeKey, BoundarySegment> segmentInfo;
    // Parallel-edge collisions met so far; seeds the middle-vertex shift.
    int parallelEdgeCount = 0;

    // A segment whose ends share a key adds nothing. A segment between two
    // vertices already joined is added as its two halves instead, or dropped
    // with a warning when no middle vertex can be found.
    void addSegment(const BoundarySegment& segment);
    // Room for about this many segments without rehashing.
    void reserve(std::size_t segmentCount);
    // The two halves of a segment that collides with a stored one, meeting at
    // a middle vertex shifted biasSeed grid steps diagonally off the middle
    // point's own key.
    std::optional<std::pair<BoundarySegment, BoundarySegment>> splitSegmentForCollision(const BoundarySegment& segment,
                                                                                        int biasSeed) const;
    // The first of twelve shifted keys (bias biasSeed, biasSeed + 1, …) that
    // is neither end; none when the point has no key or all are ends.
    static std::optional<VertexKey> midpointKey(const Point2& point, const VertexKey& from, const VertexKey& to,
                                                int biasSeed);
    // The point's key moved bias steps right and bias steps down.
    static std::optional<VertexKey> biasedVertexKey(const Point2& point, int bias);
    // The signed sweep from one angle to another in the given direction:
    // [0, 2π) counter-clockwise, (−2π, 0] clockwise; equal angles give 0.
    static double directedSpan(double from, double to, bool clockwise);

    // Removes vertices with a single neighbour, with their edge, until none is
    // left: what stays lies on a cycle or on a path between cycles.
    void pruneDanglingEdges();
    ConnectedComponents computeConnectedComponents() const;

    // Each vertex's neighbours by the direction in which the edge leaves it,
    // then by the edge's departure curvature, then by the neighbour's key.
    OrderedNeighbors computeOrderedNeighbors() const;
    // Direction in (−π, π] in which the edge leaves the first vertex.
    double tangentAngle(const VertexKey& from, const VertexKey& to) const;
    static double tangentAngleOf(const BoundarySegment& segment);
    // Signed bending of the edge as it leaves the first vertex (positive to
    // the left). A cubic piece gives a quantity of the same sign and order,
    // not its true curvature.
    double departureCurvature(const VertexKey& from, const VertexKey& to) const;
    static double departureCurvatureOf(const BoundarySegment& segment);
    // The bounded faces, each a closed counter-clockwise chain of at least
    // three segments. The outer boundary of every connected piece is left out.
    // A loop is measured on the polygon of its segments' start points and the
    // middle points of its curved pieces, so a loop closed by a curve over a
    // straight chord keeps its area.
    std::vector<std::vector<BoundarySegment>> traceFaces() const;
    // A loop's start points, each curved piece's middle point after its
    // start: the polygon on which loops are measured.
    static std::vector<Point2> outlineOf(const std::vector<BoundarySegment>& loop);
    // Positive for a counter-clockwise polygon; 0 below three points.
    static double signedArea(const std::vector<Point2>& polygon);
    // Inside by the even–odd rule, or within 0.0002 of an edge.
    static bool pointLiesInsideOrOnBoundary(const Point2& point, const std::vector<Point2>& polygon);
    // One line describing a vertex and its ordered neighbours, for diagnostics.
    std::string debugNeighborhoodDescription(const VertexKey& vertex) const;

    // Fixed turns at vertices where a circle split into two arcs is touched
    // by one line, or by two opposite lines, possibly with further straight
    // lines leaving there.
    TangentOverrides computeTangentOverrides(const OrderedNeighbors& orderedNeighbors) const;
    // The fixed turns at one vertex, given its ordered neighbours.
    void addTangentOverridesAt(const VertexKey& vertex, const std::vector<VertexKey>& orderedNeighbors,
                               TangentOverrides& overrides) const;
    // The candidate leaving `at` closest in direction to the edge towards
    // `outgoing`; ties within 1e-9 go to the smaller key.
    std::optional<VertexKey> closestOutgoingNeighbor(const std::vector<VertexKey>& among, const VertexKey& outgoing,
                                                     const VertexKey& at) const;
    // The direction of travel of a walk arriving at `at` from the neighbour.
    double incomingTravelAngle(const VertexKey& from, const VertexKey& at) const;
    // Whether the circle's centre lies strictly left of a walk arriving at
    // `at` from the neighbour.
    bool leftFaceLiesInsideCircle(const VertexKey& neighbor, const VertexKey& at, const Point2& centerVector) const;
    static std::optional<VertexKey> otherNeighbor(const std::vector<VertexKey>& neighbors, const VertexKey& excluding);
    struct ExtraLine {
        VertexKey neighbor;
        double progress;
    };
    // The straight lines met sweeping from the base direction through the
    // signed angle, in the order met.
    std::vector<ExtraLine> computeOrderedExtraLines(double base, const std::vector<VertexKey>& extraLineNeighbors,
                                                    double insideAngle, const VertexKey& at) const;

private:
    // The point halfway along a piece: by angle on arcs, at parameter 1/2 on a cubic.
    static Point2 middlePoint(const BoundarySegment& segment);
    std::vector<VertexKey> orderedNeighborsOf(const VertexKey& vertex) const;
    const BoundarySegment* segment(const VertexKey& from, const VertexKey& to) const;
    void addNeighbor(const VertexKey& vertex, const VertexKey& neighbor);
};

}  // namespace brenmoor
