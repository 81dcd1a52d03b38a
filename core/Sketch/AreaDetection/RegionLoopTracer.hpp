#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Platform/Path2D.hpp"
#include "Sketch/AreaDetection/CurveIntersectionService.hpp"
#include "Sketch/AreaDetection/DetectedArea.hpp"
#include "Sketch/AreaDetection/EvenOddPointSet.hpp"
#include "Sketch/AreaDetection/RegionBoundaryWord.hpp"

namespace brenmoor {

class AreaBoundaryResolutionService;
class Arc2D;
class Ellipse2D;
class Spline2D;

// Finds a region again from its named loops alone, geometrically: walks the
// named curves in loop order through one junction between each pair of
// neighbours, turns every walkable choice into a closed polygon, then merges
// the detected faces inside the traced outline (and outside the traced holes)
// and checks the merge against the declared loops. Used when no candidate
// region matched the loops' boundary words. Keeps nothing between calls.
class RegionLoopTracer {
public:
    // One element of a loop. A closed curve is walked forwards (counter-
    // clockwise on circles and ellipses, increasing parameter on a closed
    // spline) or reversed; an open curve (a line, an arc, an open spline)
    // whichever way its junctions with its neighbours lead, so its flag only
    // tells a word which way it was written. The name only appears in
    // failure texts.
    struct Letter {
        std::shared_ptr<const Element2D> element;
        std::string name;
        bool reversed = false;
    };
    using Loop = std::vector<Letter>;
    using Polygon = std::vector<Point2>;

    // Why a loop resolved to no region.
    struct Failure {
        enum class Kind {
            pairDoesNotIntersect,
            singleLetterNotClosed,
            holeNotInsideOuter,
            wordValidationFailed,
            ambiguous,
            noClosedTrace,
            noFacesInsideLoop,
            mergeFailed
        };
        Kind kind = Kind::noClosedTrace;
        std::string first;        // pairDoesNotIntersect; the name of singleLetterNotClosed
        std::string second;       // pairDoesNotIntersect
        std::int64_t number = 0;  // holeNotInsideOuter: index from 0; ambiguous: count
        std::string detail;       // wordValidationFailed; noClosedTrace, when it can name a letter

        static Failure pairDoesNotIntersect(std::string first, std::string second);
        static Failure singleLetterNotClosed(std::string name);
        static Failure holeNotInsideOuter(std::int64_t holeIndex);
        static Failure wordValidationFailed(std::string detail);
        static Failure ambiguous(std::int64_t count);
        static Failure noClosedTrace() { return of(Kind::noClosedTrace); }
        // With the letter to look at, as unjoinedLetter words it.
        static Failure noClosedTrace(std::string detail);
        static Failure noFacesInsideLoop() { return of(Kind::noFacesInsideLoop); }
        static Failure mergeFailed() { return of(Kind::mergeFailed); }
        static Failure of(Kind kind) {
            Failure failure;
            failure.kind = kind;
            return failure;
        }

        // The reason as an error message ends with it.
        std::string reasonDescription() const;
        friend bool operator==(const Failure&, const Failure&) = default;
    };
    // Either the polygons of a loop or why it could not be traced.
    using Closures = std::variant<std::vector<Polygon>, Failure>;
    // The closures of a loop kept as the fragments each is joined from, in
    // loop order: a closure's polygon is its fragments' points, each fragment
    // without its last point (the next fragment's first). A loop's thousands
    // of closures share a few dozen fragments.
    struct Trace {
        struct Closure {
            std::vector<std::uint32_t> fragments;
            double signedArea = 0;  // of its polygon
        };
        std::vector<Polygon> fragments;
        // Per fragment, its element and the way the fragment walks it.
        std::vector<RegionBoundaryLetter> fragmentLetters;
        std::vector<Closure> closures;

        Polygon polygon(const Closure& closure) const;
        // The collapsed word of the closure as it is walked: an open curve's
        // letter says which way round the loop took it, whatever its entry
        // in the loop says.
        RegionBoundaryWord::Word word(const Closure& closure) const;
        std::size_t pointCount(const Closure& closure) const;
        std::vector<Polygon> polygons() const;
        // Which points the closure's polygon holds, as EvenOddPointSet::insideOf
        // finds them, from the crossings of each fragment (fragmentParities)
        // and of the edges that join them.
        EvenOddPointSet::Parity insideOf(const Closure& closure, const std::vector<EvenOddPointSet::Parity>& parities,
                                         const EvenOddPointSet& points) const;
        // Per fragment, the crossings of its edges up to its last point but one.
        std::vector<EvenOddPointSet::Parity> fragmentParities(const EvenOddPointSet& points) const;
    };
    using Traces = std::variant<Trace, Failure>;
    using Outcome = std::variant<DetectedArea, Failure>;

    static constexpr double paramEpsilon = 1e-7;
    static constexpr double angleEpsilon = 0.001;
    static constexpr double sampleAngularStep = 0.06544984694978735;  // π/48
    static constexpr int maxTraceCombinations = 4096;

    explicit RegionLoopTracer(std::shared_ptr<const AreaBoundaryResolutionService> areaBoundaryResolutionService);

    // MARK: Region assembly

    // The one region the loops name: the faces inside each traced outline and
    // outside its traced holes, merged and checked against the loops; several
    // regions are told apart by the inside points.
    Outcome resolveRegion(const Loop& outerLoop, const std::vector<Loop>& holeLoops,
                          const std::vector<Point2>& insidePoints, const std::vector<DetectedArea>& detectedAreas,
                          const RegionBoundaryWord::ElementsByID& elementsByID) const;
    // The merged, validated region of one traced outline with its traced holes.
    std::variant<DetectedArea, Failure> assembleRegion(const Polygon& outerPolygon,
                                                       const std::vector<Polygon>& holePolygons,
                                                       const RegionBoundaryWord::Word& intentOuterWord,
                                                       const std::vector<RegionBoundaryWord::Word>& intentHoleWords,
                                                       const std::vector<DetectedArea>& detectedAreas,
                                                       const RegionBoundaryWord::ElementsByID& elementsByID) const;
    // The collapsed word the loop declares.
    static RegionBoundaryWord::Word boundaryWord(const Loop& loop);
    // The mean of the polygon's vertices lies inside the outer polygon.
    static bool polygonLiesInside(const Polygon& polygon, const Polygon& outer);
    // Equal areas within 0.1 % and every vertex of each within 0.1 % of a's
    // bounding diagonal (at least 1e-6) of the other's outline.
    static bool polygonsCoincide(const Polygon& a, const Polygon& b);
    // Its first test: unsigned areas equal within 0.1 %.
    static bool areasCoincide(double signedAreaA, double signedAreaB);
    static double maxVertexDistance(const Polygon& from, const Polygon& toBoundaryOf);
    static double distanceToSegment(const Point2& point, const Point2& start, const Point2& end);
    // The first region of each rounded area and centroid, in order.
    static std::vector<DetectedArea> dedupedRegions(const std::vector<DetectedArea>& regions);

    // MARK: Loop tracing

    // Why a loop that closes nowhere does not: the first open curve whose
    // ends meet neither neighbour, else the first that meets only one of
    // them, in words; empty when every one meets both.
    std::string unjoinedLetter(const Loop& loop) const;
    // The distinct closed polygons of the loop wound counter-clockwise (or
    // clockwise), tracing the loop the other way round when its own direction
    // gives none.
    Closures canonicalClosures(const Loop& loop, bool clockwiseCanonical) const;
    Traces canonicalTrace(const Loop& loop, bool clockwiseCanonical) const;
    // Every polygon traced through the loop in its given direction.
    Closures closedTraces(const Loop& loop) const;
    Traces tracedClosures(const Loop& loop) const;
    // A loop of one closed curve: its one polygon.
    Closures singleLetterClosures(const Letter& letter) const;
    Traces singleLetterTrace(const Letter& letter) const;
    // The polygon of one junction choice per pair; none when a choice is
    // missing, a fragment cannot be sampled or fewer than three points remain.
    std::optional<Polygon> tracedPolygon(const Loop& letters,
                                         const std::vector<std::optional<CurveIntersectionResult>>& chosen) const;
    static bool fragmentIsWalkable(const Letter& letter, double entryParam, double exitParam);
    // The letter's element walked from the entry junction to the exit junction.
    static RegionBoundaryLetter walkedLetter(const Letter& letter, double entryParam, double exitParam);
    // 0 at the arc's start point, 1 at its end point.
    static double arcSweepFraction(const Arc2D& arc, double angle);
    Polygon fragmentPolyline(const Letter& letter, double entryParam, const Point2& entryPoint, double exitParam,
                             const Point2& exitPoint) const;
    static Polygon directedArcPolyline(const Point2& center, double radius, double fromAngle, double toAngle,
                                       bool counterClockwise);
    Polygon directedEllipsePolyline(const Ellipse2D& ellipse, double fromAngle, double toAngle,
                                    bool counterClockwise) const;
    static Polygon directedSplinePolyline(const Spline2D& spline, double fromT, double toT, bool reversed);

    // Positive when counter-clockwise; 0 below three vertices.
    static double signedArea(const Polygon& polygon);
    static bool matchesWinding(const Polygon& polygon, bool clockwise);
    // The first polygon of each rounded signed area and vertex mean, in order.
    static std::vector<Polygon> dedupedPolygons(std::vector<Polygon> polygons);

private:
    // The faces of the plane ready for many outlines: their outline pieces
    // and one interior point of each face's material, where it has one.
    struct FaceSet;
    // A traced outer outline, joined only when needed.
    class TracedOutline;
    // With the faces' interior points the outline holds.
    std::variant<DetectedArea, Failure> assembleRegion(
        const TracedOutline& outer, const EvenOddPointSet::Parity& inOuter, const std::vector<Polygon>& holePolygons,
        const RegionBoundaryWord::Word& intentOuterWord, const std::vector<RegionBoundaryWord::Word>& intentHoleWords,
        const FaceSet& faces, const RegionBoundaryWord::ElementsByID& elementsByID) const;

    // The merge of the faces inside, checked against the declared words;
    // `holeFaces` are the faces inside the outline and each declared hole.
    std::variant<DetectedArea, Failure> validatedMerge(
        const TracedOutline& outer, const std::vector<std::size_t>& inside,
        const std::vector<std::vector<std::size_t>>& holeFaces, const std::vector<Polygon>& holePolygons,
        const RegionBoundaryWord::Word& intentOuterWord, const std::vector<RegionBoundaryWord::Word>& intentHoleWords,
        const FaceSet& faces, const RegionBoundaryWord::ElementsByID& elementsByID) const;
    // Why the merge's holes are not the declared ones; none when they are.
    static std::optional<Failure> holeMismatch(const DetectedArea& merged, const std::vector<Polygon>& holePolygons,
                                               const std::vector<RegionBoundaryWord::Word>& intentHoleWords,
                                               const RegionBoundaryWord::ElementsByID& elementsByID);
    // The merge with each declared hole whole, however other curves divide
    // it, when the faces inside are exactly the outline less those holes.
    static std::optional<DetectedArea> regionWithDividedHoles(const DetectedArea& merged,
                                                              const std::vector<std::vector<std::size_t>>& holeFaces,
                                                              const std::vector<std::size_t>& inside,
                                                              const FaceSet& faces);
    // The outline less holes that touch it, when the faces inside are exactly that.
    static std::optional<DetectedArea> regionWithTouchingHoles(
        const Polygon& outer, const std::vector<Polygon>& holePolygons, const RegionBoundaryWord::Word& intentOuterWord,
        const std::vector<RegionBoundaryWord::Word>& intentHoleWords, const std::vector<std::size_t>& inside,
        const std::vector<DetectedArea>& faces);

    std::shared_ptr<const AreaBoundaryResolutionService> areaBoundaryResolutionService_;
    CurveIntersectionService intersectionService_;
};

}  // namespace brenmoor
