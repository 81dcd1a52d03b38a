#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include <Eigen/Core>

#include "Design/Fields/Float8.hpp"
#include "Design/Fields/PolygonDistance.hpp"
#include "Design/Fields/PolygonSDFCache.hpp"

namespace brenmoor {

// A profile's exact distance at points beyond the rectangle that holds all of
// it, as a distance grid answers outside its samples. There the nearest
// material is on the outer outline (a hole lies within it), so only the
// outline's edges are measured, and only those of the runs of edges whose
// box could hold a nearer point than found so far: a far point visits a few
// runs, not every edge. Profiles with curves, or points outside the
// rectangle, are measured whole. Immutable; any number of threads may read.
class OutlineFarDistance {
public:
    OutlineFarDistance(const ProfileOutline& profile, const Eigen::Vector2f& rectangleMin,
                       const Eigen::Vector2f& rectangleMax);

    // For points outside the rectangle only.
    float distance(const Eigen::Vector2f& p) const;
    PolygonDistanceGradient distanceWithGradient(const Eigen::Vector2f& p) const;
    // Eight points at once (neighbours, as a mesher asks for them, share
    // their runs), lane for lane the one-point distance up to rounding.
    Float8 distance8(Float8 xs, Float8 ys) const;
    // At most the distance, for far less: the distance to the outline's box
    // or to the circle about it that holds the outline, or where neither
    // reaches `enough` to the nearest box of a run of edges, less room for
    // the rounding of each. −∞ where the profile is
    // measured whole.
    float lowerBound(const Eigen::Vector2f& p, float enough) const;
    Float8 lowerBound8(Float8 xs, Float8 ys, Float8 enough) const;

private:
    struct Run {
        std::size_t first, end;  // edges first … end − 1; edge k joins vertex k to k + 1
        Eigen::Vector2f min, max;
    };
    struct Nearest {
        float distanceSq;
        Eigen::Vector2f point;
    };
    // The run whose box is nearest p.
    std::size_t nearestRun(const Eigen::Vector2f& p) const;
    Nearest nearest(const Eigen::Vector2f& p) const;
    void scanRun(const Eigen::Vector2f& p, const Run& run, Nearest& best) const;
    Float8 scanRun8(Float8 xs, Float8 ys, const Run& run, Float8 bestSq) const;

    Polygon2f outline_;
    std::vector<Run> runs_;
    // The runs' boxes side by side, eight to a load.
    std::vector<float> runMinX_, runMinY_, runMaxX_, runMaxY_;
    // The box of the whole outline, and the largest magnitude of its corners.
    Eigen::Vector2f min_{0, 0}, max_{0, 0};
    float magnitude_ = 0;
    // The box's centre and the radius about it that holds every vertex.
    Eigen::Vector2f centre_{0, 0};
    float radius_ = 0;
    // The rest of the profile, when the runs cannot stand for it.
    std::optional<std::vector<CurveSegment2D>> segments_;
    std::vector<Polygon2f> holePolygons_;
    std::optional<std::vector<std::vector<CurveSegment2D>>> holeSegments_;
    bool measuresWhole_ = false;
};

}  // namespace brenmoor
