#pragma once

#include <memory>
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

// Lists the inferred points of one sketch plane for markers and snapping. No
// state between calls. The crossings and tangencies themselves are not worked
// out yet, so the list is empty: markers stay off and nothing is inferred.
class IntersectionInferenceService {
public:
    // The tolerance for degenerate geometry.
    const double epsilon = 1e-9;

    std::vector<InferredIntersectionCandidate> allCandidates(
        const std::vector<std::shared_ptr<Line2D>>& lines, const std::vector<std::shared_ptr<Circle2D>>& circles,
        const std::vector<std::shared_ptr<Ellipse2D>>& ellipses, const std::vector<std::shared_ptr<Arc2D>>& arcs,
        const std::vector<std::shared_ptr<Constraint>>& constraints, const std::shared_ptr<Plane3D>& plane) const {
        return {};
    }
};

}  // namespace brenmoor
