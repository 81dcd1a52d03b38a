#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <Eigen/Core>

#include "Design/Fields/CurveSegment2D.hpp"
#include "Design/Fields/Float8.hpp"
#include "Design/Fields/PolygonDistance.hpp"

namespace brenmoor {

class OutlineFarDistance;

// A profile's outline and holes as the distance grid samples them. When
// `segments` is present the exact curves replace `polygon`; `holeSegments`
// go index for index with `holePolygons`.
struct ProfileOutline {
    const Polygon2f& polygon;
    const std::optional<std::vector<CurveSegment2D>>& segments;
    const std::vector<Polygon2f>& holePolygons;
    const std::optional<std::vector<std::vector<CurveSegment2D>>>& holeSegments;

    // The exact signed distance at p with the holes subtracted
    // (d = max(d, −hole)). An empty hole segment list falls back to the hole
    // polygon of the same index.
    float signedDistance(const Eigen::Vector2f& p) const;
    // The same for eight points.
    Float8 signedDistance8(Float8 xs, Float8 ys) const;
    // The same value with the unit gradient of the loop that decides it; a
    // hole takes over (its gradient negated) only where it is strictly deeper.
    PolygonDistanceGradient signedDistanceWithGradient(const Eigen::Vector2f& p) const;
};

// Where the samples of a grid lie: column i, row j at
// (originX + i·cellSize, originY + j·cellSize), stored row by row.
struct ProfileGridGeometry {
    float originX = 0;
    float originY = 0;
    float cellSize = 0;
    int nx = 0;
    int ny = 0;
};

// A regular grid of a profile's signed distance in its own plane, read by
// bilinear interpolation in place of the exact distance. Sized at once, its
// samples filled the first time anything reads them (on the graphics
// processor when one is available and its grid passes two checks, otherwise
// on the processor in parallel rows): a field that is meshed exactly never
// pays for them. Immutable to its readers: copies share the samples, and
// any number of threads may read them, those that meet the first fill
// waiting for it.
class PolygonSDFCache {
public:
    // Covers the box widened by `margin` cells, spaced by `targetCellSize`
    // unless the longer side would need more than 1024 samples. Nothing for
    // a box with a side of 1e-6 or less (or not finite), a margin outside
    // 0…511 or a cell size that is not positive and finite. Keeps a copy of
    // the profile for the fill, which logs one debug line. Polygons (without
    // curves) filled again bit for bit, at the same place and size, share
    // the samples of one of the last few fills instead, with no line.
    static std::optional<PolygonSDFCache> build(
        const Polygon2f& polygon, const std::optional<std::vector<CurveSegment2D>>& segments,
        const std::vector<Polygon2f>& holePolygons,
        const std::optional<std::vector<std::vector<CurveSegment2D>>>& holeSegments, const Eigen::Vector2f& bboxMin,
        const Eigen::Vector2f& bboxMax, float targetCellSize, int margin);

    // Interpolated distance inside the sampled rectangle; outside it the
    // profile's exact distance, so that the value keeps growing with the
    // distance (a blend reads it as how near the profile is). Points beyond
    // 1e15 of the rectangle are measured from that far; NaN coordinates read
    // the rectangle's nearest border point.
    float evaluate(const Eigen::Vector2f& p) const;
    // The same value with the interpolation's gradient, normalised unless
    // shorter than 1e-10 (a flat cell), or outside the exact one.
    PolygonDistanceGradient evaluateWithGradient(const Eigen::Vector2f& p) const;
    // Eight independent lookups.
    Float8 evaluate8(Float8 xs, Float8 ys) const;
    // The same three, except that a point outside the sampled rectangle
    // whose distance is surely at least `enough` may read a value from
    // `enough` up to its distance instead (with the gradient (0, 1)): a
    // reader that only needs to know the profile is that far skips measuring
    // it.
    float evaluateAtLeast(const Eigen::Vector2f& p, float enough) const;
    PolygonDistanceGradient evaluateWithGradientAtLeast(const Eigen::Vector2f& p, float enough) const;
    Float8 evaluateAtLeast8(Float8 xs, Float8 ys, Float8 enough) const;

    // The samples, filled first where nothing read them yet.
    const std::vector<float>& grid() const { return samples(); }
    int nx() const { return geometry_.nx; }
    int ny() const { return geometry_.ny; }
    float originX() const { return geometry_.originX; }
    float originY() const { return geometry_.originY; }
    float cellSize() const { return geometry_.cellSize; }
    float invCellSize() const { return invCellSize_; }

    // Fills a grid on the graphics processor, or answers nothing.
    using GPUSampler =
        std::function<std::optional<std::vector<float>>(const ProfileOutline&, const ProfileGridGeometry&)>;
    // Tests stand in for the graphics processor; an empty function restores
    // the real one.
    static void setGPUSamplerForTesting(GPUSampler sampler);

private:
    class RowFill;
    // The profile as the fill needs it, and the samples once filled, shared
    // by every copy of the cache.
    struct Samples {
        Polygon2f polygon;
        std::optional<std::vector<CurveSegment2D>> segments;
        std::optional<std::vector<std::vector<CurveSegment2D>>> holeSegments;
        std::vector<Polygon2f> holePolygons;
        // Guards what follows but `filled`; `changed` tells its waiters.
        std::mutex mutex;
        std::condition_variable changed;
        // One thread looks for the samples (kept or on the graphics processor).
        bool preparing = false;
        // Then, where it found none, a processor fill that any reader joins.
        std::shared_ptr<RowFill> rows;
        std::chrono::steady_clock::time_point started;
        std::shared_ptr<const std::vector<float>> grid;
        // `grid`'s vector once it is filled.
        std::atomic<const std::vector<float>*> filled{nullptr};

        // Grids of plain polygons are kept for later builds of the same.
        bool kept() const { return !segments && !holeSegments; }
    };

    PolygonSDFCache(std::shared_ptr<Samples> samples, const ProfileGridGeometry& geometry,
                    const ProfileOutline& profile);

    const std::vector<float>& samples() const {
        const std::vector<float>* filled = samples_->filled.load(std::memory_order_acquire);
        return filled ? *filled : fill();
    }
    // Fills the samples once, whichever threads come first.
    const std::vector<float>& fill() const;
    // Finds kept or graphics-processor samples, else fills rows.
    void prepare() const;
    void publishRows(RowFill& rows) const;
    // Logs the build and keeps the grid where plain polygons made it.
    std::shared_ptr<const std::vector<float>> built(std::vector<float> grid, const char* method, bool gpuOffered) const;
    void publish(std::shared_ptr<const std::vector<float>> grid) const;

    struct Cell {
        int ix, iy;
        float tx, ty;
    };
    // The cell a point reads and its four corner samples.
    struct Patch {
        Cell cell;
        float s00, s10, s01, s11;
        float value() const;
    };

    Cell locate(float x, float y) const;
    // The cell at grid coordinates (fx, fy), the point's offset from the
    // origin in cells.
    Cell cellAt(float fx, float fy) const;
    Patch patchAt(const float* grid, float x, float y) const;
    Patch patchOf(const float* grid, const Cell& cell) const;
    // The bound of the distance at p when p lies outside and the bound
    // reaches `enough`.
    std::optional<float> farBound(const Eigen::Vector2f& p, float enough) const;
    // `evaluate8`, or `evaluateAtLeast8` when `enough` is given.
    Float8 lookUp8(Float8 xs, Float8 ys, const Float8* enough) const;
    // Whether p lies outside the sampled rectangle (NaN is not outside), and
    // the point the exact distance is measured at.
    bool isOutside(float x, float y) const;
    Eigen::Vector2f farClamped(float x, float y) const;
    float sample(const float* grid, int ix, int iy) const {
        return grid[static_cast<std::size_t>(iy) * geometry_.nx + ix];
    }

    std::shared_ptr<Samples> samples_;
    // The exact distance outside the grid.
    std::shared_ptr<const OutlineFarDistance> far_;
    ProfileGridGeometry geometry_;
    float invCellSize_;
};

}  // namespace brenmoor
