/*
 * Turns a body's field into outline segments in a sketch plane's coordinates. The field's box is
 * projected into the plane to size a grid of square cells, which is filled row by row with either
 * the field on the plane or its lowest value along the normal. extractContours then visits the
 * cells and interpolates segment ends where the sign changes. Both samplers answer a default Grid,
 * with no rows or columns, when the layout fails or a stop is seen, and extractContours gives no
 * segments for it. A caller that must tell a stop from a failed layout has to look at its own
 * flag.
 */
#include "Design/Bodies/MarchingSquares.hpp"

#include <Eigen/Geometry>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

#include "Design/Elements/Plane3D.hpp"
#include "Design/Fields/SDFEvaluable.hpp"

namespace brenmoor::MarchingSquares {

namespace {

// The starting value for minimum searches and fresh rows: no finite sample is larger, so the first
// one taken replaces it.
constexpr float farOutside = std::numeric_limits<float>::max();
// Grids beyond this many samples cannot be indexed by an int.
constexpr double maxSampleCount = static_cast<double>(std::numeric_limits<int>::max());

struct GridLayout {
    double originU = 0, originV = 0;
    int nx = 0, ny = 0;
    double cellSize = 0;
};

std::array<Eigen::Vector3d, 8> boxCorners(const SDFBoundingBox& box) {
    const Eigen::Vector3d lo = box.min.cast<double>(), hi = box.max.cast<double>();
    return {Eigen::Vector3d(lo.x(), lo.y(), lo.z()), Eigen::Vector3d(hi.x(), lo.y(), lo.z()),
            Eigen::Vector3d(lo.x(), hi.y(), lo.z()), Eigen::Vector3d(hi.x(), hi.y(), lo.z()),
            Eigen::Vector3d(lo.x(), lo.y(), hi.z()), Eigen::Vector3d(hi.x(), lo.y(), hi.z()),
            Eigen::Vector3d(lo.x(), hi.y(), hi.z()), Eigen::Vector3d(hi.x(), hi.y(), hi.z())};
}

// The range of one row of world2sketch over the box's corners.
std::pair<double, double> rowRange(const SDFBoundingBox& box, const Eigen::Matrix4d& w2s, int row) {
    // Each coordinate is linear in the world position, so its extremes over the box lie at corners
    // and eight evaluations give the exact range, up to rounding, even for a tilted plane.
    double lo = std::numeric_limits<double>::max(), hi = -std::numeric_limits<double>::max();
    for (const auto& corner : boxCorners(box)) {
        const double value = w2s.row(row).dot(Eigen::Vector4d(corner.homogeneous()).transpose());
        lo = std::min(lo, value);
        hi = std::max(hi, value);
    }
    return {lo, hi};
}

// Samples along one side: the box's span, four cells of padding, and the end.
std::optional<int> samplesAcross(double span, double cellSize) {
    // The added one turns cells into samples: a span of 10 with cells of 1 needs 14 cells and so
    // 15 samples.
    const double count = std::ceil((span + (2 * cellSize + 2 * cellSize)) / cellSize) + 1;
    // This must come before the cast, because converting a NaN or a value beyond int's range to
    // int is undefined.
    if (!std::isfinite(count) || count > maxSampleCount) return std::nullopt;
    return static_cast<int>(count);
}

// For a box seen as 100 by 50 at resolution 50, the cell is 2, nx is ceil(108 / 2) + 1 = 55, ny is
// ceil(58 / 2) + 1 = 30, and the origin lies 4 below each minimum. The padding leaves room for
// outlines that touch the box to close inside the grid.
std::optional<GridLayout> layoutGrid(const SDFBoundingBox& box, const Eigen::Matrix4d& w2s, int resolution) {
    if (!box.min.allFinite() || !box.max.allFinite()) return std::nullopt;
    const auto [minU, maxU] = rowRange(box, w2s, 0);
    const auto [minV, maxV] = rowRange(box, w2s, 1);
    const double width = maxU - minU, height = maxV - minV;
    const double extent = std::max(width, height);
    // If every corner gives NaN, none wins in min or max, so the range keeps its starting limits
    // and its width overflows to minus infinity. That is rejected here, or by samplesAcross when
    // only one direction is affected.
    if (!std::isfinite(extent)) return std::nullopt;
    // A box seen as a point would give a cell size near zero. One unit cell, two samples each way,
    // still forms a valid grid.
    if (extent <= 1e-10) return GridLayout{minU, minV, 2, 2, 1.0};
    GridLayout layout;
    layout.cellSize = extent / std::max(resolution, 1);
    const auto nx = samplesAcross(width, layout.cellSize);
    const auto ny = samplesAcross(height, layout.cellSize);
    // The product is formed in double, since two counts that each fit an int can overflow when
    // multiplied as ints.
    if (!nx || !ny || static_cast<double>(*nx) * static_cast<double>(*ny) > maxSampleCount) return std::nullopt;
    layout.nx = *nx;
    layout.ny = *ny;
    layout.originU = minU - 2 * layout.cellSize;
    layout.originV = minV - 2 * layout.cellSize;
    return layout;
}

// The grid's place is reserved, not filled: its rows are added as they are
// sampled. Filling the largest grid at once (64 MB) took a third of a
// second before the first look at the stop flag.
Grid emptyGridOf(const GridLayout& layout) {
    Grid grid;
    grid.nx = layout.nx;
    grid.ny = layout.ny;
    grid.originU = layout.originU;
    grid.originV = layout.originV;
    grid.cellSize = layout.cellSize;
    grid.values.reserve(static_cast<std::size_t>(layout.nx) * static_cast<std::size_t>(layout.ny));
    return grid;
}

// The next row of the grid, added.
float* appendRow(Grid& grid) {
    const auto nx = static_cast<std::size_t>(grid.nx);
    // The full grid was reserved beforehand, so this resize does not reallocate, and only the new
    // row's memory is written.
    grid.values.resize(grid.values.size() + nx, farOutside);
    return grid.values.data() + grid.values.size() - nx;
}

// World points of plane positions, stepped along a row instead of
// multiplying the full matrix per sample: (u, v, d) lies at
// origin + u·uAxis + v·vAxis + d·normal, in double, narrowed at the end.
struct PlaneToWorld {
    Eigen::Vector3d origin, uAxis, vAxis, normal;
    explicit PlaneToWorld(const Eigen::Matrix4d& s2w)
        : origin(s2w.col(3).head<3>()), uAxis(s2w.col(0).head<3>()), vAxis(s2w.col(1).head<3>()),
          normal(s2w.col(2).head<3>()) {}
    // The world point of (u, v) on the plane, in double.
    Eigen::Vector3d at(double u, double v) const { return origin + u * uAxis + v * vAxis; }
};

// Eight points gathered lane by lane and evaluated in one call.
struct LaneBatch {
    alignas(32) float xs[8];
    alignas(32) float ys[8];
    alignas(32) float zs[8];

    void set(int lane, const Eigen::Vector3f& p) {
        xs[lane] = p.x();
        ys[lane] = p.y();
        zs[lane] = p.z();
    }
    Float8 evaluate(const SDFEvaluable& sdf) const {
        return sdf.evaluate8(Float8::load(xs), Float8::load(ys), Float8::load(zs));
    }
};

// Relaxed order is enough because the flag only asks the loop to give up; no other data is read on
// the strength of it.
bool isStopped(const std::atomic<bool>* stop) { return stop && stop->load(std::memory_order_relaxed); }

}  // namespace

Grid sampleSectionGrid(const SDFEvaluable& sdf, const Plane3D& plane, int resolution) {
    return sampleSectionGrid(sdf, plane.localFrame(), resolution);
}

Grid sampleSectionGrid(const SDFEvaluable& sdf, const PlaneFrame& frame, int resolution,
                       const std::atomic<bool>* stop) {
    const auto layout = layoutGrid(sdf.boundingBox(), frame.world2sketch, resolution);
    if (!layout) return {};
    Grid grid = emptyGridOf(*layout);
    const PlaneToWorld toWorld(frame.sketch2world);
    const Eigen::Vector3d step = grid.cellSize * toWorld.uAxis;
    const auto nx = static_cast<std::size_t>(grid.nx);
    // Each row in batches of eight, its remainder one by one.
    const std::size_t whole = nx - nx % 8;
    LaneBatch batch;
    alignas(32) float out[8];
    for (int j = 0; j < grid.ny; ++j) {
        // The rows already sampled are dropped, so a caller never receives a partly filled grid.
        if (isStopped(stop)) return {};
        // Each row start is computed afresh from j rather than by adding to the last one, so
        // rounding does not build up over many rows.
        const Eigen::Vector3d rowStart = toWorld.at(grid.originU, grid.originV + grid.cellSize * j);
        const auto pointAt = [&](std::size_t i) { return (rowStart + static_cast<double>(i) * step).cast<float>(); };
        float* row = appendRow(grid);
        for (std::size_t i = 0; i < whole; i += 8) {
            for (int lane = 0; lane < 8; ++lane) batch.set(lane, pointAt(i + static_cast<std::size_t>(lane)));
            batch.evaluate(sdf).store(out);
            std::copy(out, out + 8, row + i);
        }
        for (std::size_t i = whole; i < nx; ++i) row[i] = sdf.evaluate(pointAt(i));
    }
    return grid;
}

Grid sampleProjectionGrid(const SDFEvaluable& sdf, const Plane3D& plane, int resolution, int depthSamples) {
    return sampleProjectionGrid(sdf, plane.localFrame(), resolution, depthSamples);
}

Grid sampleProjectionGrid(const SDFEvaluable& sdf, const PlaneFrame& frame, int resolution, int depthSamples,
                          const std::atomic<bool>* stop) {
    // The depth formula divides by n - 1, so fewer than two samples would divide by zero or run
    // backwards.
    const int n = std::max(depthSamples, 2);
    const SDFBoundingBox box = sdf.boundingBox();
    const auto layout = layoutGrid(box, frame.world2sketch, resolution);
    if (!layout) return {};
    Grid grid = emptyGridOf(*layout);
    const auto [minD, maxD] = rowRange(box, frame.world2sketch, 2);
    // Five percent is added at both ends of the depth. With a depth from 0 to 10 and n = 5, d0 is
    // -0.5, range is 11 and the samples lie at -0.5, 2.25, 5, 7.75 and 10.5.
    const double margin = (maxD - minD) * 0.05;
    const double d0 = minD - margin;
    const double range = (maxD + margin) - d0;
    std::vector<double> depths(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) depths[static_cast<std::size_t>(k)] = d0 + range * (double(k) / double(n - 1));

    // A column's samples are its point on the plane plus each depth's offset
    // along the normal, the offsets narrowed once and added eight at a time.
    const PlaneToWorld toWorld(frame.sketch2world);
    std::array<std::vector<float>, 3> offsets;
    for (int axis = 0; axis < 3; ++axis) {
        offsets[axis].resize(depths.size());
        for (std::size_t k = 0; k < depths.size(); ++k)
            offsets[axis][k] = static_cast<float>(depths[k] * toWorld.normal[axis]);
    }
    // With n = 20, 16 depths go through the lanes and the last 4 are evaluated singly; with n
    // below 8 all of them are.
    const int batched = n >= 8 ? n - n % 8 : 0;
    for (int j = 0; j < grid.ny; ++j) {
        const double v = grid.originV + grid.cellSize * j;
        float* row = appendRow(grid);
        for (int i = 0; i < grid.nx; ++i) {
            // The flag is read for each column here, not each row, because a single grid value
            // already costs n field evaluations.
            if (isStopped(stop)) return {};
            const Eigen::Vector3f onPlane = toWorld.at(grid.originU + grid.cellSize * i, v).cast<float>();
            const auto pointAt = [&](std::size_t k) {
                return Eigen::Vector3f(
                    onPlane.x() + offsets[0][k], onPlane.y() + offsets[1][k], onPlane.z() + offsets[2][k]);
            };
            // Each lane keeps its own minimum over the batches, and the eight are reduced to one
            // after the loop. When no batch ran they still hold farOutside, so the single
            // evaluations decide the result.
            Float8 lowest8(farOutside);
            for (int k = 0; k < batched; k += 8) {
                const auto lane = [&](int axis) { return Float8(onPlane[axis]) + Float8::load(&offsets[axis][k]); };
                lowest8 = min(lowest8, sdf.evaluate8(lane(0), lane(1), lane(2)));
            }
            alignas(32) float lanes[8];
            lowest8.store(lanes);
            float lowest = *std::min_element(lanes, lanes + 8);
            for (int k = batched; k < n; ++k) lowest = std::min(lowest, sdf.evaluate(pointAt(std::size_t(k))));
            row[i] = lowest;
        }
    }
    return grid;
}

std::vector<Segment> extractContours(const Grid& grid) {
    std::vector<Segment> segments;
    // A cell needs two samples each way; this also stops the default Grid of a failed or stopped
    // sampling.
    if (grid.nx < 2 || grid.ny < 2) return segments;
    const auto nx = static_cast<std::size_t>(grid.nx);
    const double c = grid.cellSize;
    for (int j = 0; j + 1 < grid.ny; ++j) {
        for (int i = 0; i + 1 < grid.nx; ++i) {
            const std::size_t at = static_cast<std::size_t>(j) * nx + static_cast<std::size_t>(i);
            const float bl = grid.values[at], br = grid.values[at + 1];
            const float tl = grid.values[at + nx], tr = grid.values[at + nx + 1];
            // One bit per inside corner, counter-clockwise from bottom left. If only the two
            // bottom corners are negative, 1 | 2 = 3 and the segment runs from left to right. A
            // value of exactly zero counts as outside.
            const int caseNumber = (bl < 0 ? 1 : 0) | (br < 0 ? 2 : 0) | (tr < 0 ? 4 : 0) | (tl < 0 ? 8 : 0);
            if (caseNumber == 0 || caseNumber == 15) continue;
            const double x = grid.originU + c * i, y = grid.originV + c * j;
            // Numerator widened, difference formed in single precision.
            const auto ratio = [](float a, float b) { return double(a) / double(a - b); };
            // These are called only for edges the chosen case crosses, where one end is negative
            // and the other is not, so ratio's divisor is not zero. With bl = -1 and br = 3 the
            // ratio is -1 / -4 = 0.25, a quarter of the way along.
            const auto bottom = [&] { return Eigen::Vector2d(x + c * ratio(bl, br), y); };
            const auto right = [&] { return Eigen::Vector2d(x + c, y + c * ratio(br, tr)); };
            const auto top = [&] { return Eigen::Vector2d(x + c * ratio(tl, tr), y + c); };
            const auto left = [&] { return Eigen::Vector2d(x, y + c * ratio(bl, tl)); };
            // Only cases 5 and 10 use this, where opposite corners share a sign and two pairings
            // are possible. With bl = -3, tr = -1 and the others 1, the mean is -0.5: the inside
            // corners are joined through the centre, and the segments cut off bottom right and top
            // left instead.
            const bool centreInside = (bl + br + tr + tl) * 0.25f < 0;
            switch (caseNumber) {
                case 1: segments.emplace_back(bottom(), left()); break;
                case 2: segments.emplace_back(bottom(), right()); break;
                case 3: segments.emplace_back(left(), right()); break;
                case 4: segments.emplace_back(right(), top()); break;
                case 5:
                    if (centreInside) {
                        segments.emplace_back(bottom(), right());
                        segments.emplace_back(top(), left());
                    } else {
                        segments.emplace_back(bottom(), left());
                        segments.emplace_back(right(), top());
                    }
                    break;
                case 6: segments.emplace_back(bottom(), top()); break;
                case 7: segments.emplace_back(top(), left()); break;
                case 8: segments.emplace_back(top(), left()); break;
                case 9: segments.emplace_back(bottom(), top()); break;
                case 10:
                    if (centreInside) {
                        segments.emplace_back(bottom(), left());
                        segments.emplace_back(right(), top());
                    } else {
                        segments.emplace_back(bottom(), right());
                        segments.emplace_back(top(), left());
                    }
                    break;
                case 11: segments.emplace_back(right(), top()); break;
                case 12: segments.emplace_back(left(), right()); break;
                case 13: segments.emplace_back(bottom(), right()); break;
                case 14: segments.emplace_back(bottom(), left()); break;
                default: break;
            }
        }
    }
    return segments;
}

}  // namespace brenmoor::MarchingSquares
