// Throughput of the profile distances that the field leaves evaluate per
// sample: polygons and exact curved loops (lines, arcs) with 64 and 1,024
// segments, one point at a time against eight lanes; grid lookups; and the
// build time of a profile distance grid over a 1,024-segment outline at the
// standard and ultra cell sizes. Then whole fields as the meshers call them:
// extruded leaves of 64 and 1,024 boundary points (distance-grid path), the
// 1,024 profile with a 3° draft (offset-polygon path) and a block minus a
// bore, by one-point values, eight-lane values and gradients; and the loft
// leaves (a square-to-40-gon loft with one hole pair, a loft through four
// 64-point sections) by one-point and eight-lane values on one thread and on
// every core, and both paths alternating in one run for their ratio. Points
// are counted as items, so the report shows points per second. Run in
// Release; `taskset -c 0` measures one core (the grid build's parallel rows
// follow the affinity mask).
#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "Design/Fields/CurveSegment2D.hpp"
#include "Design/Fields/PolygonDistance.hpp"
#include "Design/Fields/PolygonSDFCache.hpp"
#include "Design/Fields/SDFBooleans.hpp"
#include "Design/Fields/SDFExtrudedPolygon.hpp"
#include "Design/MeshQuality.hpp"
#include "ProfileBodies.hpp"
#include "Utilities/AppLogger.hpp"

using namespace brenmoor;

namespace {

constexpr float radius = 50;
constexpr int pointCount = 4096;

// A star-shaped outline of n vertices around the origin, radius 40…60.
Polygon2f starPolygon(int n) {
    Polygon2f polygon;
    for (int k = 0; k < n; ++k) {
        const float angle = 6.283185f * static_cast<float>(k) / static_cast<float>(n);
        const float r = radius + 10 * std::sin(7 * angle);
        polygon.emplace_back(r * std::cos(angle), r * std::sin(angle));
    }
    return polygon;
}

std::vector<CurveSegment2D> lineLoop(const Polygon2f& polygon) {
    std::vector<CurveSegment2D> loop;
    for (std::size_t k = 0; k < polygon.size(); ++k) {
        CurveSegment2D s;
        s.from = polygon[k];
        s.to = polygon[(k + 1) % polygon.size()];
        loop.push_back(s);
    }
    return loop;
}

// A circle of radius 50 cut into n counter-clockwise arcs.
std::vector<CurveSegment2D> arcLoop(int n) {
    std::vector<CurveSegment2D> loop;
    for (int k = 0; k < n; ++k) {
        const float a0 = 6.283185f * static_cast<float>(k) / static_cast<float>(n);
        const float a1 = 6.283185f * static_cast<float>(k + 1) / static_cast<float>(n);
        CurveSegment2D s;
        s.kind = static_cast<std::uint32_t>(CurveSegment2D::Kind::circleArc);
        s.from = radius * Eigen::Vector2f(std::cos(a0), std::sin(a0));
        s.to = radius * Eigen::Vector2f(std::cos(a1), std::sin(a1));
        s.params = {radius, 0, 0, a0};
        s.params2 = {a1, 0, 0, 0};
        loop.push_back(s);
    }
    return loop;
}

struct Points {
    std::vector<float> xs, ys;
};

Points randomPoints() {
    std::mt19937 random(1);
    std::uniform_real_distribution<float> coordinate(-1.2f * radius, 1.2f * radius);
    Points points;
    for (int i = 0; i < pointCount; ++i) {
        points.xs.push_back(coordinate(random));
        points.ys.push_back(coordinate(random));
    }
    return points;
}

template <class Scalar>
void runScalar(benchmark::State& state, Scalar distance) {
    const Points points = randomPoints();
    for (auto _ : state) {
        float sum = 0;
        for (int i = 0; i < pointCount; ++i) sum += distance(Eigen::Vector2f(points.xs[i], points.ys[i]));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * pointCount);
}

template <class Lanes>
void runLanes(benchmark::State& state, Lanes distance) {
    const Points points = randomPoints();
    for (auto _ : state) {
        Float8 sum(0.0f);
        for (int i = 0; i < pointCount; i += 8) {
            sum += distance(Float8::load(&points.xs[i]), Float8::load(&points.ys[i]));
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * pointCount);
}

void polygonScalar(benchmark::State& state) {
    const Polygon2f polygon = starPolygon(static_cast<int>(state.range(0)));
    runScalar(state, [&](const Eigen::Vector2f& p) { return signedDistanceToPolygon(p, polygon); });
}
void polygonLanes(benchmark::State& state) {
    const Polygon2f polygon = starPolygon(static_cast<int>(state.range(0)));
    runLanes(state, [&](Float8 xs, Float8 ys) { return signedDistanceToPolygon8(xs, ys, polygon); });
}
void curvedLinesScalar(benchmark::State& state) {
    const auto loop = lineLoop(starPolygon(static_cast<int>(state.range(0))));
    runScalar(state, [&](const Eigen::Vector2f& p) { return signedDistanceToCurvedBoundary(p, loop); });
}
void curvedLinesLanes(benchmark::State& state) {
    const auto loop = lineLoop(starPolygon(static_cast<int>(state.range(0))));
    runLanes(state, [&](Float8 xs, Float8 ys) { return signedDistanceToCurvedBoundary8(xs, ys, loop); });
}
void curvedArcsScalar(benchmark::State& state) {
    const auto loop = arcLoop(static_cast<int>(state.range(0)));
    runScalar(state, [&](const Eigen::Vector2f& p) { return signedDistanceToCurvedBoundary(p, loop); });
}
void curvedArcsLanes(benchmark::State& state) {
    const auto loop = arcLoop(static_cast<int>(state.range(0)));
    runLanes(state, [&](Float8 xs, Float8 ys) { return signedDistanceToCurvedBoundary8(xs, ys, loop); });
}

std::optional<PolygonSDFCache> buildGrid(MeshQuality quality) {
    AppLogger::setSink(nullptr);
    static const Polygon2f polygon = starPolygon(1024);
    static const std::optional<std::vector<CurveSegment2D>> segments = lineLoop(polygon);
    static const std::vector<Polygon2f> holes;
    static const std::optional<std::vector<std::vector<CurveSegment2D>>> holeSegments;
    const Eigen::Vector2f extent(1.2f * radius, 1.2f * radius);
    return PolygonSDFCache::build(
        polygon, segments, holes, holeSegments, -extent, extent, MeshQualities::cellSize(quality), 4);
}

void gridLookupScalar(benchmark::State& state) {
    const auto cache = buildGrid(MeshQuality::standard);
    runScalar(state, [&](const Eigen::Vector2f& p) { return cache->evaluate(p); });
}
void gridLookupLanes(benchmark::State& state) {
    const auto cache = buildGrid(MeshQuality::standard);
    runLanes(state, [&](Float8 xs, Float8 ys) { return cache->evaluate8(xs, ys); });
}

void gridBuild(benchmark::State& state) {
    const auto quality = static_cast<MeshQuality>(state.range(0));
    int cells = 0;
    for (auto _ : state) {
        const auto cache = buildGrid(quality);
        cells = cache->nx() * cache->ny();
        benchmark::DoNotOptimize(cache->grid().data());
    }
    state.counters["cells"] = cells;
    state.SetItemsProcessed(state.iterations() * cells);
}

// ---- Whole fields ----

enum class FieldCase { star64, star1024, drafted1024, blockMinusBore, loft, multiLoft };

// The extruded star of n boundary points (radius 40…60), 20 high.
std::shared_ptr<const SDFEvaluable> extrudedStar(const std::shared_ptr<Design>& design, int n, double draft) {
    profilebodies::Outline outline;
    for (const auto& p : starPolygon(n)) outline.push_back(p.cast<double>());
    auto body = profilebodies::extrusion(design, outline, 20);
    body->draftDegrees = draft;
    return body->makeSDF(*design);
}

// A 30 mm cube with a radius-5 bore through it.
std::shared_ptr<const SDFEvaluable> blockMinusBore(const std::shared_ptr<Design>& design) {
    auto block = profilebodies::extrusion(design, profilebodies::rectangle(0, 0, 30, 30), 30);
    auto bore = profilebodies::extrusion(design, {}, 80, ExtrusionDirection::symmetric);
    bore->curvedBoundary = profilebodies::circleArcs({15, 15}, 5, 2);
    return std::make_shared<const SDFDifference>(block->makeSDF(*design), bore->makeSDF(*design));
}

profilebodies::Outline scaledStar(int n, double scale) {
    profilebodies::Outline outline;
    for (const auto& p : starPolygon(n)) outline.push_back(scale * p.cast<double>());
    return outline;
}

// A 100 mm square with a square hole lofted 60 mm up to a 40-gon of radius 50
// with a round hole.
std::shared_ptr<const SDFEvaluable> squareTo40gon(const std::shared_ptr<Design>& design) {
    const int top = profilebodies::horizontalPlane(design, 60);
    auto body = profilebodies::loft(0, profilebodies::rectangle(-50, -50, 100, 100), top,
                                    profilebodies::regularPolygon(40, 50),
                                    std::vector<profilebodies::Outline>{profilebodies::rectangle(-10, -10, 20, 20)},
                                    std::vector<profilebodies::Outline>{profilebodies::regularPolygon(24, 10)});
    return body->makeSDF(*design);
}

// Four 64-point star sections, 20 mm apart, of scales 1, 0.8, 1.1 and 0.6.
std::shared_ptr<const SDFEvaluable> fourSectionLoft(const std::shared_ptr<Design>& design) {
    std::vector<int> planes{0};
    for (double z : {20.0, 40.0, 60.0}) planes.push_back(profilebodies::horizontalPlane(design, z));
    auto body = profilebodies::multiLoft(
        planes, {scaledStar(64, 1), scaledStar(64, 0.8), scaledStar(64, 1.1), scaledStar(64, 0.6)});
    return body->makeSDF(*design);
}

std::shared_ptr<const SDFEvaluable> fieldFor(FieldCase which) {
    AppLogger::setSink(nullptr);
    const auto design = Design::create();
    switch (which) {
        case FieldCase::star64: return extrudedStar(design, 64, 0);
        case FieldCase::star1024: return extrudedStar(design, 1024, 0);
        case FieldCase::drafted1024: return extrudedStar(design, 1024, 3);
        case FieldCase::blockMinusBore: return blockMinusBore(design);
        case FieldCase::loft: return squareTo40gon(design);
        case FieldCase::multiLoft: return fourSectionLoft(design);
    }
    return nullptr;
}

struct Points3 {
    std::vector<float> xs, ys, zs;
};

// Points spread over the field's box grown by a tenth on every side.
Points3 boxPoints(const SDFEvaluable& field) {
    const SDFBoundingBox box = field.boundingBox();
    const Eigen::Vector3f margin = 0.1f * (box.max - box.min);
    std::mt19937 random(2);
    Points3 points;
    std::vector<float>* lists[] = {&points.xs, &points.ys, &points.zs};
    for (int axis = 0; axis < 3; ++axis) {
        std::uniform_real_distribution<float> coordinate(box.min[axis] - margin[axis], box.max[axis] + margin[axis]);
        for (int i = 0; i < pointCount; ++i) lists[axis]->push_back(coordinate(random));
    }
    return points;
}

// Points as a mesher asks for them: runs of eight neighbours along x, one
// cell (a 128th of the box) apart, each run at a random cell of the grown box.
Points3 rowPoints(const SDFEvaluable& field) {
    const SDFBoundingBox box = field.boundingBox();
    const Eigen::Vector3f margin = 0.1f * (box.max - box.min);
    const Eigen::Vector3f low = box.min - margin, size = box.max - box.min + 2 * margin;
    const float cell = size.x() / 128;
    std::mt19937 random(2);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    Points3 points;
    for (int i = 0; i < pointCount; i += 8) {
        const float x = low.x() + std::floor(unit(random) * 120) * cell;
        const float y = low.y() + unit(random) * size.y(), z = low.z() + unit(random) * size.z();
        for (int lane = 0; lane < 8; ++lane) {
            points.xs.push_back(x + lane * cell);
            points.ys.push_back(y);
            points.zs.push_back(z);
        }
    }
    return points;
}

float scalarPass(const SDFEvaluable& field, const Points3& points) {
    float sum = 0;
    for (int i = 0; i < pointCount; ++i) sum += field.evaluate({points.xs[i], points.ys[i], points.zs[i]});
    return sum;
}

Float8 lanePass(const SDFEvaluable& field, const Points3& points) {
    Float8 sum(0.0f);
    for (int i = 0; i < pointCount; i += 8) {
        sum += field.evaluate8(Float8::load(&points.xs[i]), Float8::load(&points.ys[i]), Float8::load(&points.zs[i]));
    }
    return sum;
}

void scalarValues(benchmark::State& state, const SDFEvaluable& field, const Points3& points) {
    for (auto _ : state) benchmark::DoNotOptimize(scalarPass(field, points));
    state.SetItemsProcessed(state.iterations() * pointCount);
}

void laneValues(benchmark::State& state, const SDFEvaluable& field, const Points3& points) {
    for (auto _ : state) benchmark::DoNotOptimize(lanePass(field, points));
    state.SetItemsProcessed(state.iterations() * pointCount);
}

void fieldScalar(benchmark::State& state) {
    const auto field = fieldFor(static_cast<FieldCase>(state.range(0)));
    scalarValues(state, *field, boxPoints(*field));
}

void fieldLanes(benchmark::State& state) {
    const auto field = fieldFor(static_cast<FieldCase>(state.range(0)));
    laneValues(state, *field, boxPoints(*field));
}

void fieldGradients(benchmark::State& state) {
    const auto field = fieldFor(static_cast<FieldCase>(state.range(0)));
    const Points3 points = boxPoints(*field);
    for (auto _ : state) {
        float sum = 0;
        for (int i = 0; i < pointCount; ++i) {
            sum += field->evaluateWithGradient({points.xs[i], points.ys[i], points.zs[i]}).gradient.x();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * pointCount);
}

void fieldCases(benchmark::internal::Benchmark* b) {
    b->ArgName("field");
    for (auto c : {FieldCase::star64, FieldCase::star1024, FieldCase::drafted1024, FieldCase::blockMinusBore}) {
        b->Arg(static_cast<int>(c));
    }
}

// Lofts on the points a mesher asks for: a multi-section loft takes its
// eight-lane path only when the eight points share a segment.
void loftScalar(benchmark::State& state) {
    const auto field = fieldFor(static_cast<FieldCase>(state.range(0)));
    scalarValues(state, *field, rowPoints(*field));
}

void loftLanes(benchmark::State& state) {
    const auto field = fieldFor(static_cast<FieldCase>(state.range(0)));
    laneValues(state, *field, rowPoints(*field));
}

// The calling thread's processor time in seconds: what a pass cost it,
// whatever else the machine runs meanwhile.
double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// Both paths in one run, passes alternating over the same points: the rates
// in the thread's processor time (summed over threads) and the eight-lane
// path's speed-up over eight one-point calls, so a shared machine's load
// falls out of the comparison.
void loftLaneRatio(benchmark::State& state) {
    const auto field = fieldFor(static_cast<FieldCase>(state.range(0)));
    const Points3 points = rowPoints(*field);
    double scalarSeconds = 0, laneSeconds = 0;
    for (auto _ : state) {
        const double start = threadSeconds();
        benchmark::DoNotOptimize(scalarPass(*field, points));
        const double middle = threadSeconds();
        benchmark::DoNotOptimize(lanePass(*field, points));
        scalarSeconds += middle - start;
        laneSeconds += threadSeconds() - middle;
    }
    const auto evaluated = static_cast<double>(state.iterations() * pointCount);
    state.counters["scalar"] = benchmark::Counter(evaluated / scalarSeconds);
    state.counters["lanes"] = benchmark::Counter(evaluated / laneSeconds);
    state.counters["speedup"] = benchmark::Counter(scalarSeconds / laneSeconds, benchmark::Counter::kAvgThreads);
}

void loftCases(benchmark::internal::Benchmark* b) {
    b->ArgName("field");
    for (auto c : {FieldCase::loft, FieldCase::multiLoft}) b->Arg(static_cast<int>(c));
    b->Threads(1)->Threads(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())))->UseRealTime();
}

}  // namespace

BENCHMARK(polygonScalar)->Arg(64)->Arg(1024);
BENCHMARK(polygonLanes)->Arg(64)->Arg(1024);
BENCHMARK(curvedLinesScalar)->Arg(64)->Arg(1024);
BENCHMARK(curvedLinesLanes)->Arg(64)->Arg(1024);
BENCHMARK(curvedArcsScalar)->Arg(64)->Arg(1024);
BENCHMARK(curvedArcsLanes)->Arg(64)->Arg(1024);
BENCHMARK(gridLookupScalar);
BENCHMARK(gridLookupLanes);
// Standard and ultra cell sizes (0.5 and 0.1) over a 120 × 120 box.
BENCHMARK(gridBuild)
    ->Arg(static_cast<int>(MeshQuality::standard))
    ->Arg(static_cast<int>(MeshQuality::ultra))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();  // the rows run on the worker pool: wall time is what a caller waits
// Fields: 0 = 64-point star, 1 = 1,024-point star (both on the distance
// grid), 2 = the 1,024 star with a 3° draft (mitered offset polygon),
// 3 = block minus bore.
BENCHMARK(fieldScalar)->Apply(fieldCases);
BENCHMARK(fieldLanes)->Apply(fieldCases);
BENCHMARK(fieldGradients)->Apply(fieldCases);
// Lofts: 4 = square to 40-gon with one hole pair, 5 = four 64-point
// sections; one thread and every core (wall time, points of all threads).
BENCHMARK(loftScalar)->Apply(loftCases);
BENCHMARK(loftLanes)->Apply(loftCases);
BENCHMARK(loftLaneRatio)->Apply(loftCases);
