#include "Design/Fields/PolygonSDFCache.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "Design/Fields/OutlineFarDistance.hpp"
#include "Design/Meshing/GpuDualContouring.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/Check.hpp"
#include "Utilities/NumericFormatting.hpp"
#include "Utilities/WorkerPool.hpp"

namespace brenmoor {

namespace {

constexpr int maxSamplesPerSide = 1024;
constexpr int maxMargin = 511;
// How far beyond the grid a point is measured from: far enough for any part,
// near enough that squared distances stay finite.
constexpr float farReach = 1e15f;

// The cell along one axis of n samples at f cells from the origin, and how
// far into it. Clamped in floating point before the conversion, so points
// outside the grid read its border and NaN or infinite ones stay defined.
inline void gridAxis(float f, int n, int& index, float& t) {
    const float last = static_cast<float>(n - 1);
    const float clamped = f >= 0 ? (f <= last ? f : last) : 0.0f;
    index = std::min(static_cast<int>(clamped), n - 2);
    t = std::clamp(clamped - static_cast<float>(index), 0.0f, 1.0f);
}

// `std::clamp` lane by lane (a NaN lane stays NaN).
Float8 clampedLanes(Float8 v, float low, float high) {
    return select(v < Float8(low), Float8(low), select(Float8(high) < v, Float8(high), v));
}
// The graphics-processor grid is compared with exact values at this many
// cells at most (16384 up to 32767, evenly strided).
constexpr std::size_t trustSampleTarget = 16384;
constexpr float trustTolerance = 0.05f;

std::mutex samplerMutex;
PolygonSDFCache::GPUSampler& testSampler() {
    static PolygonSDFCache::GPUSampler sampler;
    return sampler;
}

// The graphics processor's sampler for this build, or none when the grid is
// made on the processor.
PolygonSDFCache::GPUSampler gpuSampler() {
    {
        std::lock_guard lock(samplerMutex);
        if (testSampler()) return testSampler();
    }
    const auto mesher = GpuDualContouring::forMeshing();
    if (!mesher) return {};
    return [mesher](const ProfileOutline& profile, const ProfileGridGeometry& geometry) {
        return mesher->sampleProfileGrid2D(profile.segments, profile.polygon, profile.holeSegments,
                                           profile.holePolygons, geometry.originX, geometry.originY, geometry.cellSize,
                                           geometry.nx, geometry.ny);
    };
}

template <class T>
bool sameBits(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

bool sameBits(const ProfileGridGeometry& a, const ProfileGridGeometry& b) {
    const float af[] = {a.originX, a.originY, a.cellSize}, bf[] = {b.originX, b.originY, b.cellSize};
    return std::memcmp(af, bf, sizeof af) == 0 && a.nx == b.nx && a.ny == b.ny;
}

// The last grids built from polygons, by everything a grid is made of (the
// points bit for bit, where it lies, and whether the graphics processor was
// offered): a body made again with another depth, height or offset keeps
// its profile, whose grid is the dearest part of its field, and a build
// gives the same samples every time it is made of the same.
class RecentProfileGrids {
public:
    using Grid = std::shared_ptr<const std::vector<float>>;

    Grid find(const ProfileOutline& profile, const ProfileGridGeometry& geometry, bool gpuOffered) {
        std::lock_guard lock(mutex_);
        for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
            if (entry->gpuOffered != gpuOffered || !sameBits(entry->geometry, geometry) ||
                !sameBits(entry->polygon, profile.polygon) || entry->holes.size() != profile.holePolygons.size() ||
                !std::equal(entry->holes.begin(), entry->holes.end(), profile.holePolygons.begin(),
                            [](const Polygon2f& a, const Polygon2f& b) { return sameBits(a, b); }))
                continue;
            entries_.splice(entries_.begin(), entries_, entry);
            return entries_.front().grid;
        }
        return nullptr;
    }
    void add(const ProfileOutline& profile, const ProfileGridGeometry& geometry, bool gpuOffered, Grid grid) {
        std::lock_guard lock(mutex_);
        entries_.push_front({profile.polygon, profile.holePolygons, geometry, gpuOffered, std::move(grid)});
        if (entries_.size() > capacity) entries_.pop_back();
    }
    void clear() {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }

private:
    // A grid holds at most 1024 × 1024 samples: 4 MiB each.
    static constexpr std::size_t capacity = 8;
    struct Entry {
        Polygon2f polygon;
        std::vector<Polygon2f> holes;
        ProfileGridGeometry geometry;
        bool gpuOffered;
        Grid grid;
    };
    std::mutex mutex_;
    std::list<Entry> entries_;  // most recently used first
};

RecentProfileGrids& recentProfileGrids() {
    static RecentProfileGrids grids;
    return grids;
}

// Neighbouring samples of a distance differ by at most the cell size; four
// cell sizes leave room for rounding and interpolation. NaN fails.
bool gpuGridLipschitzOK(const std::vector<float>& g, const ProfileGridGeometry& geometry) {
    const int nx = geometry.nx, ny = geometry.ny;
    const float limit = 4 * geometry.cellSize;
    std::vector<char> flagged(static_cast<std::size_t>(ny), 0);
    parallelFor(static_cast<std::size_t>(ny), [&](std::size_t row) {
        const int j = static_cast<int>(row);
        const std::size_t base = row * nx;
        for (int i = 0; i < nx; ++i) {
            const float here = g[base + i];
            const bool right = i + 1 < nx && !(std::fabs(g[base + i + 1] - here) <= limit);
            const bool up = j + 1 < ny && !(std::fabs(g[base + nx + i] - here) <= limit);
            if (right || up) {
                flagged[row] = 1;
                return;
            }
        }
    });
    return std::none_of(flagged.begin(), flagged.end(), [](char f) { return f != 0; });
}

// Spot checks against exact values, evenly strided over the grid. NaN fails.
bool gpuGridTrustworthy(const std::vector<float>& g, const ProfileOutline& profile,
                        const ProfileGridGeometry& geometry) {
    const std::size_t cells = g.size();
    const std::size_t stride = std::max(cells, trustSampleTarget) / trustSampleTarget;
    const std::size_t count = cells / stride;
    std::vector<char> flagged(count, 0);
    parallelFor(count, [&](std::size_t k) {
        const std::size_t c = k * stride;
        const std::size_t j = c / geometry.nx, i = c - j * geometry.nx;
        const float exact = profile.signedDistance({geometry.originX + static_cast<float>(i) * geometry.cellSize,
                                                    geometry.originY + static_cast<float>(j) * geometry.cellSize});
        if (!(std::fabs(g[c] - exact) <= trustTolerance)) flagged[k] = 1;
    });
    return std::none_of(flagged.begin(), flagged.end(), [](char f) { return f != 0; });
}

// A polygon of many edges, its edges bucketed in square bins (an edge in
// every bin its box reaches), so that a block of samples finds the edges
// within a distance of it without measuring all of them.
class EdgeBins {
public:
    explicit EdgeBins(std::span<const Eigen::Vector2f> polygon) : polygon_(polygon) {
        Eigen::Vector2f low = polygon.front(), high = low;
        for (const auto& p : polygon) {
            low = low.cwiseMin(p);
            high = high.cwiseMax(p);
        }
        low_ = low;
        // About one bin per edge.
        const float side = std::max(high.x() - low.x(), high.y() - low.y());
        const float perSide = std::clamp(std::sqrt(static_cast<float>(polygon.size())), 1.0f, 1024.0f);
        binSize_ = side / perSide;
        if (!(binSize_ > 0) || !std::isfinite(binSize_)) binSize_ = 1;
        columns_ = binOf(high.x() - low.x()) + 1;
        rows_ = binOf(high.y() - low.y()) + 1;
        first_.assign(static_cast<std::size_t>(columns_) * rows_ + 1, 0);
        forEachEdgeBin([&](std::uint32_t, std::size_t bin) { ++first_[bin + 1]; });
        for (std::size_t b = 1; b < first_.size(); ++b) first_[b] += first_[b - 1];
        edges_.resize(first_.back());
        std::vector<std::uint32_t> fill(first_.begin(), first_.end() - 1);
        forEachEdgeBin([&](std::uint32_t edge, std::size_t bin) { edges_[fill[bin]++] = edge; });
    }

    std::size_t edgeCount() const { return polygon_.size(); }
    // Every edge whose box meets the box, once, into `edges`; `seen` holds a
    // stamp per edge, `stamp` this call's.
    void edgesInBox(const Eigen::Vector2f& low, const Eigen::Vector2f& high, std::vector<std::uint32_t>& seen,
                    std::uint32_t stamp, std::vector<std::uint32_t>& edges) const {
        edges.clear();
        const int c0 = column(low.x()), c1 = column(high.x());
        const int r0 = row(low.y()), r1 = row(high.y());
        for (int r = r0; r <= r1; ++r) {
            for (int c = c0; c <= c1; ++c) {
                const std::size_t bin = static_cast<std::size_t>(r) * columns_ + c;
                for (std::uint32_t k = first_[bin]; k < first_[bin + 1]; ++k) {
                    const std::uint32_t edge = edges_[k];
                    if (seen[edge] == stamp) continue;
                    seen[edge] = stamp;
                    edges.push_back(edge);
                }
            }
        }
    }

private:
    // The bin of an offset from the low corner, clamped to the bins.
    int binOf(float offset) const {
        const float bin = std::floor(offset / binSize_);
        if (!(bin > 0)) return 0;
        return static_cast<int>(std::min(bin, 1024.0f));
    }
    int column(float x) const { return std::min(binOf(x - low_.x()), columns_ - 1); }
    int row(float y) const { return std::min(binOf(y - low_.y()), rows_ - 1); }

    template <class Body>
    void forEachEdgeBin(Body&& body) const {
        const std::size_t n = polygon_.size();
        for (std::size_t i = 0; i < n; ++i) {
            const Eigen::Vector2f& a = polygon_[i];
            const Eigen::Vector2f& b = polygon_[i == 0 ? n - 1 : i - 1];
            const int c0 = column(std::min(a.x(), b.x())), c1 = column(std::max(a.x(), b.x()));
            const int r0 = row(std::min(a.y(), b.y())), r1 = row(std::max(a.y(), b.y()));
            for (int r = r0; r <= r1; ++r) {
                for (int c = c0; c <= c1; ++c)
                    body(static_cast<std::uint32_t>(i), static_cast<std::size_t>(r) * columns_ + c);
            }
        }
    }

    std::span<const Eigen::Vector2f> polygon_;
    Eigen::Vector2f low_;
    float binSize_ = 1;
    int columns_ = 1;
    int rows_ = 1;
    std::vector<std::uint32_t> first_;
    std::vector<std::uint32_t> edges_;
};

// One polygon of a profile sampled along a row, eight samples at a time, by
// signedDistanceToPolygonEdges8 where the polygon has many edges: the
// samples of a block lie within eight cells of the previous block's, so no
// edge farther than the previous distance and those eight cells is nearest.
class RowSampler {
public:
    RowSampler(std::span<const Eigen::Vector2f> polygon, const EdgeBins* bins) : polygon_(polygon), bins_(bins) {
        if (bins_) seen_.assign(polygon.size(), 0);
    }

    void startRow(float y) {
        reach_ = std::numeric_limits<float>::infinity();
        if (!bins_) return;
        spanning_.clear();
        const std::size_t n = polygon_.size();
        for (std::size_t i = 0; i < n; ++i) {
            if (edgeSpansHeight(polygon_[i], polygon_[i == 0 ? n - 1 : i - 1], y))
                spanning_.push_back(static_cast<std::uint32_t>(i));
        }
    }

    // The block's distances; `left` and `right` are its first and last
    // sample's x, `step` the distance between blocks.
    Float8 block(Float8 xs, float y, float left, float right, float step) {
        Float8 d;
        if (bins_ && std::isfinite(reach_)) {
            // Wide by a thousandth, a hundredth of a step and more far from
            // the origin, against rounding.
            const float r =
                reach_ * 1.001f + step * 1.01f + 1e-5f * (std::fabs(left) + std::fabs(right) + std::fabs(y));
            bins_->edgesInBox({left - r, y - r}, {right + r, y + r}, seen_, ++stamp_, near_);
            d = near_.size() * 2 < bins_->edgeCount()
                    ? signedDistanceToPolygonEdges8(xs, Float8(y), polygon_, near_, spanning_)
                    : signedDistanceToPolygon8(xs, Float8(y), polygon_);
        } else {
            d = signedDistanceToPolygon8(xs, Float8(y), polygon_);
        }
        float lanes[8];
        abs(d).store(lanes);
        reach_ = *std::max_element(lanes, lanes + 8);
        return d;
    }

private:
    std::span<const Eigen::Vector2f> polygon_;
    const EdgeBins* bins_;
    float reach_ = std::numeric_limits<float>::infinity();
    std::vector<std::uint32_t> spanning_;
    std::vector<std::uint32_t> near_;
    std::vector<std::uint32_t> seen_;
    std::uint32_t stamp_ = 0;
};

// Polygons of at least this many edges are sampled through their bins.
constexpr std::size_t binnedEdgeCount = 1024;

}  // namespace

// The processor's samples, row by row: eight samples of a row at a time
// through the eight-lane distances (equal to the one-point values up to
// rounding), the rest singly. Profiles of polygons alone measure their long
// polygons through bins. Any thread may take rows, each row is filled by
// exactly one, and a row's samples do not depend on which.
class PolygonSDFCache::RowFill {
public:
    RowFill(const ProfileOutline& profile, const ProfileGridGeometry& geometry, bool gpuOffered)
        : grid(static_cast<std::size_t>(geometry.nx) * geometry.ny, 0.0f), gpuOffered(gpuOffered), profile_(profile),
          geometry_(geometry) {
        binned_ = !profile.segments && !profile.holeSegments &&
                  (profile.polygon.size() >= binnedEdgeCount ||
                   std::any_of(profile.holePolygons.begin(), profile.holePolygons.end(),
                               [](const Polygon2f& hole) { return hole.size() >= binnedEdgeCount; }));
        if (!binned_) return;
        // The outline, then the holes, as ProfileOutline::signedDistance8 takes them.
        polygons_.push_back(profile.polygon);
        for (const auto& hole : profile.holePolygons) polygons_.push_back(hole);
        for (const auto& polygon : polygons_)
            bins_.push_back(polygon.size() >= binnedEdgeCount ? std::make_unique<EdgeBins>(polygon) : nullptr);
    }

    // Fills rows that no thread took yet until none is left. True for the
    // one call that finished the last row.
    bool takeRows() {
        const auto rows = static_cast<std::size_t>(geometry_.ny);
        bool last = false;
        for (std::size_t j = next_++; j < rows; j = next_++) {
            fillRow(j);
            last = ++done_ == rows;
        }
        return last;
    }

    std::vector<float> grid;
    const bool gpuOffered;

private:
    void fillRow(std::size_t j) {
        const ProfileGridGeometry& g = geometry_;
        const Float8 laneOffsets(0, 1, 2, 3, 4, 5, 6, 7);
        const float y = g.originY + static_cast<float>(j) * g.cellSize;
        float* row = grid.data() + j * g.nx;
        std::vector<RowSampler> samplers;
        for (std::size_t k = 0; k < polygons_.size(); ++k) {
            samplers.emplace_back(polygons_[k], bins_[k].get());
            samplers.back().startRow(y);
        }
        int i = 0;
        for (; i + 8 <= g.nx; i += 8) {
            const Float8 xs = Float8(g.originX) + (Float8(static_cast<float>(i)) + laneOffsets) * g.cellSize;
            if (!binned_) {
                profile_.signedDistance8(xs, Float8(y)).store(row + i);
                continue;
            }
            const float left = g.originX + static_cast<float>(i) * g.cellSize;
            const float right = g.originX + static_cast<float>(i + 7) * g.cellSize;
            const float step = 8 * g.cellSize;
            Float8 d = samplers[0].block(xs, y, left, right, step);
            for (std::size_t k = 1; k < samplers.size(); ++k) d = max(d, -samplers[k].block(xs, y, left, right, step));
            d.store(row + i);
        }
        for (; i < g.nx; ++i) row[i] = profile_.signedDistance({g.originX + static_cast<float>(i) * g.cellSize, y});
    }

    ProfileOutline profile_;
    ProfileGridGeometry geometry_;
    bool binned_ = false;
    std::vector<std::span<const Eigen::Vector2f>> polygons_;
    std::vector<std::unique_ptr<EdgeBins>> bins_;
    std::atomic<std::size_t> next_{0};
    std::atomic<std::size_t> done_{0};
};

namespace {

// Samples along one side: the float quotient rounded up, plus the margins
// and the closing node. Counted in double so absurd quotients stay defined.
double sampleCount(float extent, float cellSize, int margin) {
    return static_cast<double>(std::ceil(extent / cellSize)) + 2.0 * margin + 1.0;
}

std::size_t segmentCount(const ProfileOutline& profile) {
    std::size_t count = profile.segments ? profile.segments->size() : 0;
    if (profile.holeSegments) {
        for (const auto& hole : *profile.holeSegments) count += hole.size();
    }
    return count;
}

}  // namespace

namespace {

float subtractHole(float d, float hole) { return std::max(d, -hole); }
Float8 subtractHole(Float8 d, Float8 hole) { return max(d, -hole); }
PolygonDistanceGradient subtractHole(const PolygonDistanceGradient& d, const PolygonDistanceGradient& hole) {
    if (d.distance < -hole.distance) return {-hole.distance, -hole.gradient};
    return d;
}

// The outline's distance with the holes subtracted, for one point or eight:
// `curved` and `flat` measure one loop of records or one polygon.
template <class T, class Curved, class Flat>
T outlineDistance(const ProfileOutline& o, const Curved& curved, const Flat& flat) {
    T d = o.segments ? curved(*o.segments) : flat(o.polygon);
    std::size_t polygonsDone = 0;
    if (o.segments && o.holeSegments) {
        for (std::size_t k = 0; k < o.holeSegments->size(); ++k) {
            const auto& curves = (*o.holeSegments)[k];
            if (!curves.empty()) {
                d = subtractHole(d, curved(curves));
            } else if (k < o.holePolygons.size()) {
                d = subtractHole(d, flat(o.holePolygons[k]));
            }
        }
        polygonsDone = o.holeSegments->size();
    }
    for (std::size_t k = polygonsDone; k < o.holePolygons.size(); ++k) d = subtractHole(d, flat(o.holePolygons[k]));
    return d;
}

}  // namespace

float ProfileOutline::signedDistance(const Eigen::Vector2f& p) const {
    return outlineDistance<float>(
        *this, [&](const std::vector<CurveSegment2D>& loop) { return signedDistanceToCurvedBoundary(p, loop); },
        [&](const Polygon2f& polygon) { return signedDistanceToPolygon(p, polygon); });
}

Float8 ProfileOutline::signedDistance8(Float8 xs, Float8 ys) const {
    return outlineDistance<Float8>(
        *this, [&](const std::vector<CurveSegment2D>& loop) { return signedDistanceToCurvedBoundary8(xs, ys, loop); },
        [&](const Polygon2f& polygon) { return signedDistanceToPolygon8(xs, ys, polygon); });
}

PolygonDistanceGradient ProfileOutline::signedDistanceWithGradient(const Eigen::Vector2f& p) const {
    return outlineDistance<PolygonDistanceGradient>(
        *this,
        [&](const std::vector<CurveSegment2D>& loop) {
            const CurveDistanceGradient c = signedDistanceToCurvedBoundaryWithGradient(p, loop);
            return PolygonDistanceGradient{c.distance, c.gradient};
        },
        [&](const Polygon2f& polygon) { return signedDistanceToPolygonWithGradient(p, polygon); });
}

PolygonSDFCache::PolygonSDFCache(std::shared_ptr<Samples> samples, const ProfileGridGeometry& geometry,
                                 const ProfileOutline& profile)
    : samples_(std::move(samples)), geometry_(geometry), invCellSize_(1.0f / geometry.cellSize) {
    const Eigen::Vector2f low(geometry.originX, geometry.originY);
    far_ = std::make_shared<const OutlineFarDistance>(
        profile, low, low + Eigen::Vector2f(geometry.nx - 1, geometry.ny - 1) * geometry.cellSize);
    BRENMOOR_CHECK(geometry.nx >= 2 && geometry.ny >= 2, "a distance grid has at least two samples per side");
}

std::optional<PolygonSDFCache> PolygonSDFCache::build(
    const Polygon2f& polygon, const std::optional<std::vector<CurveSegment2D>>& segments,
    const std::vector<Polygon2f>& holePolygons,
    const std::optional<std::vector<std::vector<CurveSegment2D>>>& holeSegments, const Eigen::Vector2f& bboxMin,
    const Eigen::Vector2f& bboxMax, float targetCellSize, int margin) {
    const float ex = bboxMax.x() - bboxMin.x();
    const float ey = bboxMax.y() - bboxMin.y();
    if (!(ex > 1e-6f) || !(ey > 1e-6f)) return std::nullopt;
    // Beyond these the sizing has no meaning: an infinite box, a cell size
    // that is not positive and finite, a margin that leaves no room for the
    // 1024-sample cap.
    if (!std::isfinite(ex) || !std::isfinite(ey)) return std::nullopt;
    if (!(targetCellSize > 0) || !std::isfinite(targetCellSize)) return std::nullopt;
    if (margin < 0 || margin > maxMargin) return std::nullopt;

    float cellSize = targetCellSize;
    double nx = sampleCount(ex, cellSize, margin), ny = sampleCount(ey, cellSize, margin);
    if (std::max(nx, ny) > maxSamplesPerSide) {
        cellSize = std::max(ex, ey) / static_cast<float>(maxSamplesPerSide - 1 - 2 * margin);
        nx = sampleCount(ex, cellSize, margin);
        ny = sampleCount(ey, cellSize, margin);
    }
    BRENMOOR_CHECK(nx <= maxSamplesPerSide + 1 && ny <= maxSamplesPerSide + 1, "capped grid sides");
    const ProfileGridGeometry geometry{bboxMin.x() - cellSize * static_cast<float>(margin),
                                       bboxMin.y() - cellSize * static_cast<float>(margin), cellSize,
                                       static_cast<int>(nx), static_cast<int>(ny)};
    auto samples = std::make_shared<Samples>();
    samples->polygon = polygon;
    samples->segments = segments;
    samples->holePolygons = holePolygons;
    samples->holeSegments = holeSegments;
    return PolygonSDFCache(std::move(samples), geometry, {polygon, segments, holePolygons, holeSegments});
}

const std::vector<float>& PolygonSDFCache::fill() const {
    Samples& s = *samples_;
    std::unique_lock lock(s.mutex);
    for (;;) {
        if (const std::vector<float>* filled = s.filled.load(std::memory_order_acquire)) return *filled;
        if (const auto rows = s.rows) {
            // A processor fill under way: this thread takes rows too rather
            // than wait idle, then waits for the rows others took.
            lock.unlock();
            if (rows->takeRows()) publishRows(*rows);
            lock.lock();
            s.changed.wait(lock, [&] { return s.filled.load(std::memory_order_acquire) != nullptr; });
        } else if (!s.preparing) {
            s.preparing = true;
            lock.unlock();
            try {
                prepare();
            } catch (...) {
                // A stopped render: the next reader prepares again.
                lock.lock();
                s.preparing = false;
                s.changed.notify_all();
                throw;
            }
            lock.lock();
        } else {
            s.changed.wait(lock);
        }
    }
}

void PolygonSDFCache::prepare() const {
    Samples& s = *samples_;
    s.started = std::chrono::steady_clock::now();
    const ProfileOutline profile{s.polygon, s.segments, s.holePolygons, s.holeSegments};
    const std::size_t cells = static_cast<std::size_t>(geometry_.nx) * geometry_.ny;
    const auto sampler = gpuSampler();
    // Curves are drawn from polygons of their own: only grids of plain
    // polygons are kept.
    if (s.kept()) {
        if (auto recent = recentProfileGrids().find(profile, geometry_, bool(sampler))) {
            publish(std::move(recent));
            return;
        }
    }
    std::optional<std::vector<float>> grid = sampler ? sampler(profile, geometry_) : std::nullopt;
    if (grid && (grid->size() != cells || !gpuGridLipschitzOK(*grid, geometry_) ||
                 !gpuGridTrustworthy(*grid, profile, geometry_))) {
        grid.reset();  // a rejected grid is dropped whole
    }
    if (grid) {
        publish(built(std::move(*grid), "GPU", bool(sampler)));
        return;
    }
    const auto rows = std::make_shared<RowFill>(profile, geometry_, bool(sampler));
    {
        std::lock_guard lock(s.mutex);
        s.rows = rows;
        s.preparing = false;
    }
    s.changed.notify_all();
    // Rows on the worker pool; threads that meet the fill join in (fill()).
    parallelFor(static_cast<std::size_t>(geometry_.ny), [&](std::size_t) {
        if (rows->takeRows()) publishRows(*rows);
    });
}

void PolygonSDFCache::publishRows(RowFill& rows) const { publish(built(std::move(rows.grid), "CPU", rows.gpuOffered)); }

std::shared_ptr<const std::vector<float>> PolygonSDFCache::built(std::vector<float> grid, const char* method,
                                                                 bool gpuOffered) const {
    const Samples& s = *samples_;
    const double milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - s.started).count();
    const ProfileOutline profile{s.polygon, s.segments, s.holePolygons, s.holeSegments};
    const std::size_t cells = static_cast<std::size_t>(geometry_.nx) * geometry_.ny;
    AppLogger::log(AppLogLevel::debug, AppLogCategory::mesh,
                   "[PolygonSDFCache] built " + std::to_string(geometry_.nx) + "×" + std::to_string(geometry_.ny) +
                       " grid (" + std::to_string(cells) + " cells) over " + std::to_string(segmentCount(profile)) +
                       " segments on " + method + " in " + NumericFormatting::fixed(milliseconds, 1) + "ms");
    auto shared = std::make_shared<const std::vector<float>>(std::move(grid));
    if (s.kept()) recentProfileGrids().add(profile, geometry_, gpuOffered, shared);
    return shared;
}

void PolygonSDFCache::publish(std::shared_ptr<const std::vector<float>> grid) const {
    Samples& s = *samples_;
    BRENMOOR_CHECK(
        grid->size() == static_cast<std::size_t>(geometry_.nx) * geometry_.ny, "a distance grid holds nx·ny samples");
    {
        std::lock_guard lock(s.mutex);
        s.grid = std::move(grid);
        s.rows.reset();
        s.preparing = false;
        s.filled.store(s.grid.get(), std::memory_order_release);
    }
    s.changed.notify_all();
}

// Inline: every lane of an eight-point lookup inside the samples reads one.
inline PolygonSDFCache::Cell PolygonSDFCache::cellAt(float fx, float fy) const {
    Cell cell;
    gridAxis(fx, geometry_.nx, cell.ix, cell.tx);
    gridAxis(fy, geometry_.ny, cell.iy, cell.ty);
    return cell;
}

PolygonSDFCache::Cell PolygonSDFCache::locate(float x, float y) const {
    return cellAt((x - geometry_.originX) * invCellSize_, (y - geometry_.originY) * invCellSize_);
}

PolygonSDFCache::Patch PolygonSDFCache::patchAt(const float* grid, float x, float y) const {
    return patchOf(grid, locate(x, y));
}

PolygonSDFCache::Patch PolygonSDFCache::patchOf(const float* grid, const Cell& c) const {
    return {c, sample(grid, c.ix, c.iy), sample(grid, c.ix + 1, c.iy), sample(grid, c.ix, c.iy + 1),
            sample(grid, c.ix + 1, c.iy + 1)};
}

float PolygonSDFCache::Patch::value() const {
    const float a = s00 + cell.tx * (s10 - s00);
    const float b = s01 + cell.tx * (s11 - s01);
    return a + cell.ty * (b - a);
}

bool PolygonSDFCache::isOutside(float x, float y) const {
    const float fx = (x - geometry_.originX) * invCellSize_, fy = (y - geometry_.originY) * invCellSize_;
    return fx < 0 || fx > static_cast<float>(geometry_.nx - 1) || fy < 0 || fy > static_cast<float>(geometry_.ny - 1);
}

Eigen::Vector2f PolygonSDFCache::farClamped(float x, float y) const {
    const float right = geometry_.originX + static_cast<float>(geometry_.nx - 1) * geometry_.cellSize;
    const float top = geometry_.originY + static_cast<float>(geometry_.ny - 1) * geometry_.cellSize;
    return {std::clamp(x, geometry_.originX - farReach, right + farReach),
            std::clamp(y, geometry_.originY - farReach, top + farReach)};
}

float PolygonSDFCache::evaluate(const Eigen::Vector2f& p) const {
    if (isOutside(p.x(), p.y())) return far_->distance(farClamped(p.x(), p.y()));
    return patchAt(samples().data(), p.x(), p.y()).value();
}

PolygonDistanceGradient PolygonSDFCache::evaluateWithGradient(const Eigen::Vector2f& p) const {
    if (isOutside(p.x(), p.y())) return far_->distanceWithGradient(farClamped(p.x(), p.y()));
    const Patch q = patchAt(samples().data(), p.x(), p.y());
    const float tx = q.cell.tx, ty = q.cell.ty;
    Eigen::Vector2f g(invCellSize_ * ((1 - ty) * (q.s10 - q.s00) + ty * (q.s11 - q.s01)),
                      invCellSize_ * ((1 - tx) * (q.s01 - q.s00) + tx * (q.s11 - q.s10)));
    const float length = g.norm();
    if (length > 1e-10f) g /= length;
    return {q.value(), g};
}

std::optional<float> PolygonSDFCache::farBound(const Eigen::Vector2f& p, float enough) const {
    if (!isOutside(p.x(), p.y())) return std::nullopt;
    const float bound = far_->lowerBound(farClamped(p.x(), p.y()), enough);
    if (bound >= enough) return bound;
    return std::nullopt;
}

float PolygonSDFCache::evaluateAtLeast(const Eigen::Vector2f& p, float enough) const {
    if (const std::optional<float> bound = farBound(p, enough)) return *bound;
    return evaluate(p);
}

PolygonDistanceGradient PolygonSDFCache::evaluateWithGradientAtLeast(const Eigen::Vector2f& p, float enough) const {
    if (const std::optional<float> bound = farBound(p, enough)) return {*bound, Eigen::Vector2f(0, 1)};
    return evaluateWithGradient(p);
}

Float8 PolygonSDFCache::evaluate8(Float8 xs, Float8 ys) const { return lookUp8(xs, ys, nullptr); }

Float8 PolygonSDFCache::evaluateAtLeast8(Float8 xs, Float8 ys, Float8 enough) const { return lookUp8(xs, ys, &enough); }

Float8 PolygonSDFCache::lookUp8(Float8 xs, Float8 ys, const Float8* enough) const {
    // Which lanes lie outside, as `isOutside` decides for one.
    const Float8 fx = (xs - Float8(geometry_.originX)) * Float8(invCellSize_);
    const Float8 fy = (ys - Float8(geometry_.originY)) * Float8(invCellSize_);
    const Float8 zero(0.0f);
    const Mask8 far = (fx < zero) | (fx > Float8(static_cast<float>(geometry_.nx - 1))) | (fy < zero) |
                      (fy > Float8(static_cast<float>(geometry_.ny - 1)));
    const int inside = ~far.bits() & 0xFF;
    alignas(32) float out[8] = {};
    if (inside != 0) {
        alignas(32) float cellX[8], cellY[8];
        fx.store(cellX);
        fy.store(cellY);
        const float* grid = samples().data();
        for (int i = 0; i < 8; ++i) {
            if ((inside >> i) & 1) out[i] = patchOf(grid, cellAt(cellX[i], cellY[i])).value();
        }
    }
    const Float8 lookedUp = Float8::load(out);
    if (inside == 0xFF) return lookedUp;
    // `farClamped` for every lane: the lanes inside are left where they are.
    const Float8 farXs =
        clampedLanes(xs, geometry_.originX - farReach,
                     geometry_.originX + static_cast<float>(geometry_.nx - 1) * geometry_.cellSize + farReach);
    const Float8 farYs =
        clampedLanes(ys, geometry_.originY - farReach,
                     geometry_.originY + static_cast<float>(geometry_.ny - 1) * geometry_.cellSize + farReach);
    if (enough) {
        // The lanes inside ask for nothing: the bound need not reach them.
        const Float8 asked = select(far, *enough, Float8(-std::numeric_limits<float>::infinity()));
        const Float8 bound = far_->lowerBound8(farXs, farYs, asked);
        if (!(far & ~(bound >= *enough)).any()) return select(far, bound, lookedUp);
    }
    // The lanes outside are measured together; the lanes inside stand at the
    // first lane outside, so that they widen the search by nothing.
    const int first = std::countr_zero(static_cast<unsigned>(far.bits()));
    const Float8 measuredXs = select(far, farXs, Float8(farXs[first]));
    const Float8 measuredYs = select(far, farYs, Float8(farYs[first]));
    return select(far, far_->distance8(measuredXs, measuredYs), lookedUp);
}

void PolygonSDFCache::setGPUSamplerForTesting(GPUSampler sampler) {
    {
        std::lock_guard lock(samplerMutex);
        testSampler() = std::move(sampler);
    }
    // Grids of the sampler that was are not what this one would give.
    recentProfileGrids().clear();
}

}  // namespace brenmoor
