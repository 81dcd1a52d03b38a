#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "Platform/Path2D.hpp"

namespace brenmoor {

class Arc2D;
class Circle2D;
class Constraint;
class Element2D;
class Ellipse2D;
class Line2D;
class Plane3D;

// The two live elements whose meeting gave an inferred point.
struct InferredIntersectionSource {
    enum class Kind { lineLine, lineCircle, lineEllipse, lineArc, circleArc, arcArc };
    Kind kind = Kind::lineLine;
    std::shared_ptr<Element2D> first;
    std::shared_ptr<Element2D> second;
};

// A point where two sketch curves meet although no point element stands there,
// in plane coordinates.
struct InferredIntersectionCandidate {
    Point2 point{0, 0};
    InferredIntersectionSource source;
};

// Lists the inferred points of one sketch plane for markers and snapping: the
// crossings of lines, circles, ellipses and arcs, and the points where tangent
// constraints make a line touch a curve it does not cross. No state between
// calls. Pairs are found through a grid over the elements' bounds, so only
// elements whose boxes meet are intersected; the list comes out in the order
// of a walk over all pairs.
class IntersectionInferenceService {
public:
    using Lines = std::vector<std::shared_ptr<Line2D>>;
    using Circles = std::vector<std::shared_ptr<Circle2D>>;
    using Ellipses = std::vector<std::shared_ptr<Ellipse2D>>;
    using Arcs = std::vector<std::shared_ptr<Arc2D>>;
    using Constraints = std::vector<std::shared_ptr<Constraint>>;

    // The tolerance for degenerate geometry.
    const double epsilon = 1e-9;

    // Line–line crossings (pairs in list order), then line–circle,
    // line–ellipse, line–arc, circle–arc and arc–arc, then the tangency
    // points; no two within 1e-6 of each other (the first stays).
    std::vector<InferredIntersectionCandidate> allCandidates(const Lines& lines, const Circles& circles,
                                                             const Ellipses& ellipses, const Arcs& arcs,
                                                             const Constraints& constraints,
                                                             const std::shared_ptr<Plane3D>& plane) const;
    // The same list before duplicates are dropped.
    std::vector<InferredIntersectionCandidate> rawCandidates(const Lines& lines, const Circles& circles,
                                                             const Ellipses& ellipses, const Arcs& arcs,
                                                             const Constraints& constraints,
                                                             const std::shared_ptr<Plane3D>& plane) const;
    // The nearest candidate at most `tolerance` away; the first on ties.
    std::optional<InferredIntersectionCandidate> nearestCandidate(const Point2& near, double tolerance,
                                                                  const Lines& lines, const Circles& circles,
                                                                  const Ellipses& ellipses, const Arcs& arcs,
                                                                  const Constraints& constraints,
                                                                  const std::shared_ptr<Plane3D>& plane) const;

    // The pairwise steps. Segments count with a slack of 1e-6 of their length
    // at both ends; an arc keeps the points within its sweep. Each list is
    // free of duplicates.
    static std::optional<Point2> lineLineIntersection(const Point2& p1, const Point2& p2, const Point2& q1,
                                                      const Point2& q2);
    static std::vector<Point2> lineCircleIntersections(const Line2D& line, const Circle2D& circle);
    static std::vector<Point2> lineEllipseIntersections(const Line2D& line, const Ellipse2D& ellipse);
    static std::vector<Point2> lineArcIntersections(const Line2D& line, const Arc2D& arc);
    static std::vector<Point2> circleArcIntersections(const Circle2D& circle, const Arc2D& arc);
    static std::vector<Point2> arcArcIntersections(const Arc2D& first, const Arc2D& second);
    // The tangency points of the tangent constraints where the line does not
    // cross its curve; nothing without a plane.
    static void appendConstraintDerivedCandidates(std::vector<InferredIntersectionCandidate>& candidates,
                                                  const Lines& lines, const Circles& circles, const Ellipses& ellipses,
                                                  const Arcs& arcs, const Constraints& constraints,
                                                  const std::shared_ptr<Plane3D>& plane);
    // Keeps an item unless one kept before lies within 1e-6.
    static std::vector<InferredIntersectionCandidate> dedupeCandidates(
        const std::vector<InferredIntersectionCandidate>& candidates);
};

}  // namespace brenmoor
