/*
 * Tests a cached grid of signed distances to a polygon profile, negative in the material and
 * positive outside it and in its holes. A build only sizes the grid, or returns nothing for a
 * degenerate request; the first read of the samples fills them, from an injected sampler if its
 * values pass the checks and on the processor otherwise. Each fill writes one debug line, so the
 * tests count and parse those lines to learn when, how and how often a grid was made. Points
 * beyond the grid are measured against the profile itself. The sampler and the log level are
 * static state, so the fixture resets both around each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <locale>
#include <regex>
#include <thread>
#include <vector>

#include "Design/Fields/LaneMath.hpp"
#include "Design/Fields/PolygonSDFCache.hpp"
#include "FieldTestSupport.hpp"
#include "LogCapture.hpp"

using namespace brenmoor;
using Eigen::Vector2f;

namespace {

// An absent list is not the same as an empty one: absent selects the polygon distance, while a
// present but empty outline list selects the curved distance and finds nothing to measure.
const std::optional<std::vector<CurveSegment2D>> noSegments;
const std::optional<std::vector<std::vector<CurveSegment2D>>> noHoleSegments;
const std::vector<Polygon2f> noHoles;

// With x0 < x1 and y0 < y1 the corners run counter-clockwise. Most holes here are made the same
// way, so the tests also rely on a hole's sign not depending on its winding.
Polygon2f rectFromCorners(float x0, float y0, float x1, float y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

// The same corner order as rectFromCorners, with the fourth segment closing the loop, so the
// curved and the polygon form of a rectangle describe one shape and their distances can be
// compared.
std::vector<CurveSegment2D> rectangleLoop(float x0, float y0, float x1, float y1) {
    return {lineSegment({x0, y0}, {x1, y0}), lineSegment({x1, y0}, {x1, y1}), lineSegment({x1, y1}, {x0, y1}),
            lineSegment({x0, y1}, {x0, y0})};
}

// Debug lines pass and are captured; the injected sampler is removed again.
class PolygonSDFCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppLogSettings::setOverride(AppLogLevel::debug);
        // No grid of another test is reused.
        PolygonSDFCache::setGPUSamplerForTesting(nullptr);
    }
    // Some samplers capture a test's locals by reference. One left installed past its test would
    // be called by the next fill with references to objects that are gone.
    void TearDown() override {
        PolygonSDFCache::setGPUSamplerForTesting(nullptr);
        AppLogSettings::setOverride(std::nullopt);
    }

    // A star of 200 points between radii 6 and 8 about the origin.
    static Polygon2f starOf200Points() {
        Polygon2f star;
        for (int k = 0; k < 200; ++k) {
            // Even corners lie at radius 8 and odd ones at 6. Corners 0, 50, 100 and 150 are even
            // and fall on the axes, so the star reaches ±8 both ways and the box {-8, -8} to {8,
            // 8} used with it fits exactly.
            const float angle = 2 * 3.14159265f * k / 200, radius = k % 2 ? 6.0f : 8.0f;
            star.push_back({radius * std::cos(angle), radius * std::sin(angle)});
        }
        return star;
    }

    // The box is passed apart from the polygon and need not fit it. The degenerate cases and the
    // large grids below depend on that, the latter by placing a unit square in a box hundreds of
    // cells wide.
    std::optional<PolygonSDFCache> buildPlain(const Polygon2f& polygon, Vector2f lo, Vector2f hi, float cell,
                                              int margin) {
        return PolygonSDFCache::build(polygon, noSegments, noHoles, noHoleSegments, lo, hi, cell, margin);
    }

    // Taking the lines also removes them, so each call reports only the fills since the call
    // before. A test that skips a call carries the earlier lines into its next count.
    std::vector<std::string> buildLines() { return log.take(AppLogCategory::mesh); }

    // A cache whose samples were read once, so filled.
    static std::optional<PolygonSDFCache> filled(std::optional<PolygonSDFCache> cache) {
        // Reading the samples is what triggers the fill; the sizes and the origin can be asked for
        // without it. An empty optional passes through, so the caller's ASSERT_TRUE reports a
        // refused build.
        if (cache) cache->grid();
        return cache;
    }

    LogCapture log;
};

// Exact values at the grid's nodes, as a perfect graphics processor would give.
std::vector<float> exactGrid(const ProfileOutline& profile, const ProfileGridGeometry& g) {
    std::vector<float> grid;
    for (int j = 0; j < g.ny; ++j) {
        for (int i = 0; i < g.nx; ++i) {
            grid.push_back(profile.signedDistance(
                {g.originX + static_cast<float>(i) * g.cellSize, g.originY + static_cast<float>(j) * g.cellSize}));
        }
    }
    return grid;
}

}  // namespace

TEST_F(PolygonSDFCacheTest, SizingAndTheBuildLine) {
    const auto cache = buildPlain(rectFromCorners(2, 3, 12, 8), {2, 3}, {12, 8}, 1, 4);
    ASSERT_TRUE(cache);
    // Nodes are the cells of the box plus a margin on both sides plus one: 10 + 2·4 + 1 = 19
    // across and 5 + 2·4 + 1 = 14 up. The origin moves out by the margin, from (2, 3) to (-2, -1).
    EXPECT_EQ(cache->nx(), 19);
    EXPECT_EQ(cache->ny(), 14);
    EXPECT_EQ(cache->grid().size(), 266u);
    EXPECT_EQ(cache->originX(), -2);
    EXPECT_EQ(cache->originY(), -1);
    EXPECT_EQ(cache->cellSize(), 1);
    EXPECT_EQ(cache->invCellSize(), 1);
    // The line exists because grid() was read above; the size and origin getters alone would have
    // left the log empty.
    const auto lines = buildLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(
        lines[0],
        std::regex(R"(\[PolygonSDFCache\] built 19×14 grid \(266 cells\) over 0 segments on CPU in \d+\.\dms)")))
        << lines[0];
    EXPECT_EQ(log.entries().size(), 0u);

    // A side is capped at 1024 nodes. For width 2000 that leaves 1023 − 8 = 1015 cells for the
    // box, so the cell grows to 2000 / 1015 ≈ 1.97, and the height of 10 then needs 6 cells,
    // rounded up from 5.08: 6 + 8 + 1 = 15. The tiny box still gets one whole cell each way: 1 + 8
    // + 1 = 10.
    struct Case {
        float width, height, cell;
        int nx, ny;
        float cellSize;
    } cases[] = {
        {2000, 10, 1, 1024, 15, 2000.0f / 1015.0f},
        {100, 100, 0.1f, 1009, 1009, 0.1f},
        {2e-6f, 2e-6f, 1, 10, 10, 1},
    };
    for (const auto& c : cases) {
        const auto sized = buildPlain(rectFromCorners(0, 0, c.width, c.height), {0, 0}, {c.width, c.height}, c.cell, 4);
        ASSERT_TRUE(sized) << c.width;
        EXPECT_EQ(sized->nx(), c.nx) << c.width;
        EXPECT_EQ(sized->ny(), c.ny) << c.width;
        EXPECT_FLOAT_EQ(sized->cellSize(), c.cellSize) << c.width;
    }
    EXPECT_NEAR(2000.0f / 1015.0f, 1.970443f, 1e-6f);
    EXPECT_TRUE(buildLines().empty()) << "sized but never read: nothing is filled";
}

TEST_F(PolygonSDFCacheTest, TheSamePolygonsAtTheSamePlaceShareOneGrid) {
    const Polygon2f outline = rectFromCorners(0, 0, 10, 6);
    const std::vector<Polygon2f> holes{rectFromCorners(2, 2, 4, 4)};
    auto build = [&](const Polygon2f& polygon, const std::vector<Polygon2f>& holePolygons, float cell) {
        return PolygonSDFCache::build(polygon, noSegments, holePolygons, noHoleSegments, {0, 0}, {10, 6}, cell, 4);
    };
    // This cache lives until the end of the test, so its grid's address stays taken. Were it
    // released, a new grid could land at the same address and the comparisons below would mean
    // nothing.
    const auto first = filled(build(outline, holes, 0.5f));
    ASSERT_TRUE(first);
    ASSERT_EQ(buildLines().size(), 1u);
    const auto again = build(outline, holes, 0.5f);
    ASSERT_TRUE(again);
    EXPECT_EQ(&again->grid(), &first->grid());
    EXPECT_EQ(buildLines().size(), 0u) << "nothing was built";

    struct Case {
        const char* what;
        std::optional<PolygonSDFCache> other;
    } cases[] = {
        {"another cell size", build(outline, holes, 0.25f)},
        {"another hole", build(outline, {rectFromCorners(2, 2, 4, 5)}, 0.5f)},
        {"no hole", build(outline, noHoles, 0.5f)},
        {"another outline", build(rectFromCorners(0, 0, 10, 5.5f), holes, 0.5f)},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.other) << c.what;
        // Calling grid() here also fills the other cache, which is what produces the one line per
        // case counted after the loop.
        EXPECT_NE(&c.other->grid(), &first->grid()) << c.what;
    }
    EXPECT_EQ(buildLines().size(), std::size(cases));

    // Another sampler would give other samples: the grid is made again.
    PolygonSDFCache::setGPUSamplerForTesting([](const ProfileOutline& profile, const ProfileGridGeometry& g) {
        // The sampler returns the exact values, so its grid passes the checks and is kept. What
        // separates it from the first grid is the change of sampler, not a difference in the
        // samples.
        return std::optional(exactGrid(profile, g));
    });
    const auto sampled = build(outline, holes, 0.5f);
    ASSERT_TRUE(sampled);
    EXPECT_NE(&sampled->grid(), &first->grid());
    const auto lines = buildLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(" on GPU in "), std::string::npos) << lines[0];
}

// The samples are filled by the first read, whichever lookup it is, once
// for the cache and all its copies, however many threads read at once; a
// point outside the grid needs no samples.
TEST_F(PolygonSDFCacheTest, SamplesAreFilledOnceByTheirFirstRead) {
    const Polygon2f outline = rectFromCorners(0, 0, 10, 6);
    const auto cache = buildPlain(outline, {0, 0}, {10, 6}, 0.05f, 4);
    ASSERT_TRUE(cache);
    // The point is 20 to the right of the side x = 10 and beyond the margin, so the profile
    // answers and the samples stay unfilled, as the empty log shows next.
    EXPECT_NEAR(cache->evaluate({30, 3}), 20, 1e-4f) << "outside the grid: the exact distance";
    EXPECT_TRUE(buildLines().empty());

    constexpr int readers = 8;
    // The copy is made before anything is filled. Both objects must therefore share the place
    // where the samples will appear; copying finished samples would not be enough to get one fill.
    const PolygonSDFCache copy = *cache;
    std::vector<float> inside(readers), edge(readers);
    std::vector<std::thread> threads;
    for (int t = 0; t < readers; ++t) {
        // The index t is captured by value because the loop changes it. The rest is captured by
        // reference, which holds because the threads are joined before those locals end. Each
        // thread writes its own element of the presized vectors, so no lock is needed.
        threads.emplace_back([&, t] {
            const PolygonSDFCache& read = t % 2 == 0 ? *cache : copy;
            inside[t] = read.evaluate({5, 3});  // 3 from the long sides
            edge[t] = read.evaluateWithGradient({10, 3}).distance;
        });
    }
    // Joining comes before the results are read, since it makes the threads' writes visible here,
    // and before the vector is destroyed, since destroying a joinable std::thread ends the
    // program.
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < readers; ++t) {
        EXPECT_NEAR(inside[t], -3, 1e-4f) << t;
        EXPECT_NEAR(edge[t], 0, 1e-4f) << t;
    }
    EXPECT_EQ(buildLines().size(), 1u) << "one fill for every reader";
    EXPECT_EQ(&copy.grid(), &cache->grid());
}

TEST_F(PolygonSDFCacheTest, DegenerateRequestsBuildNothingAndLogNothing) {
    const Polygon2f square = rectFromCorners(0, 0, 1, 1);
    // The lower corner is fixed at (0, 0), so hi alone shapes the box. A side of 1e-6 is refused,
    // while 2e-6 in the sizing test still builds. A margin of 600 would need 1200 cells for the
    // margins alone, more than 1024 nodes can hold.
    struct Case {
        const char* what;
        Vector2f hi;
        float cell;
        int margin;
    } cases[] = {
        {"flat box", {1, 1e-6f}, 0.1f, 4},   {"thin box", {1e-6f, 1}, 0.1f, 4},     {"inverted box", {-1, 1}, 0.1f, 4},
        {"margin 600", {1, 1}, 0.1f, 600},   {"negative margin", {1, 1}, 0.1f, -1}, {"cell 0", {1, 1}, 0, 4},
        {"cell NaN", {1, 1}, notANumber, 4}, {"cell negative", {1, 1}, -0.5f, 4},   {"cell infinite", {1, 1}, inf, 4},
        {"infinite box", {inf, 1}, 0.1f, 4}, {"NaN box", {notANumber, 1}, 0.1f, 4},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(buildPlain(square, {0, 0}, c.hi, c.cell, c.margin)) << c.what;
    }
    EXPECT_TRUE(buildLines().empty());
    // The largest margin that leaves room for the cap still builds.
    const auto widest = buildPlain(square, {0, 0}, {1, 1}, 0.001f, 511);
    ASSERT_TRUE(widest);
    // Margins of 511 take 1022 of the 1023 cells, leaving a single cell for the box. The cell size
    // of 0.001 asked for therefore gives way to about 1.
    EXPECT_EQ(widest->nx(), 1024);
}

TEST_F(PolygonSDFCacheTest, SamplesHoldTheExactDistanceAndLookupsInterpolate) {
    const Polygon2f outline = {{0, 0}, {4, 0}, {4, 3}, {2, 4}, {0, 3}};
    const std::vector<Polygon2f> holes = {rectFromCorners(1, 1, 2, 2)};
    const auto cache = PolygonSDFCache::build(outline, noSegments, holes, noHoleSegments, {0, 0}, {4, 4}, 0.25f, 2);
    ASSERT_TRUE(cache);
    const ProfileOutline profile{outline, noSegments, holes, noHoleSegments};
    for (int j = 0; j < cache->ny(); j += 3) {
        for (int i = 0; i < cache->nx(); i += 3) {
            const Vector2f node(cache->originX() + i * cache->cellSize(), cache->originY() + j * cache->cellSize());
            EXPECT_NEAR(cache->grid()[j * cache->nx() + i], profile.signedDistance(node), 1e-5f);
            EXPECT_NEAR(cache->evaluate(node), profile.signedDistance(node), 1e-5f);
        }
    }
    // Inside the hole the distance is positive (no material).
    EXPECT_GT(cache->evaluate({1.5f, 1.5f}), 0.4f);
    // The nearest surface is the side x = 4, 0.5 away; the hole's wall at x = 2 is 1.5 away. The
    // wider tolerance leaves room for interpolation.
    EXPECT_NEAR(cache->evaluate({3.5f, 1.5f}), -0.5f, 0.02f);
    // Bilinear: the middle of a cell is the mean of its corners.
    const int ix = 7, iy = 5;
    const auto at = [&](int i, int j) { return cache->grid()[j * cache->nx() + i]; };
    // With the origin at -0.5 the middle is (1.375, 0.875), just below the hole's lower wall at y
    // = 1. The two lower corners are 0.25 from that wall inside the material and the upper two lie
    // on it, so the mean is about -0.125.
    const Vector2f middle(cache->originX() + (ix + 0.5f) * 0.25f, cache->originY() + (iy + 0.5f) * 0.25f);
    EXPECT_FLOAT_EQ(cache->evaluate(middle), (at(ix, iy) + at(ix + 1, iy) + at(ix, iy + 1) + at(ix + 1, iy + 1)) / 4);
    const auto withGradient = cache->evaluateWithGradient({3.6f, 1.5f});
    EXPECT_EQ(withGradient.distance, cache->evaluate({3.6f, 1.5f}));
    EXPECT_NEAR(withGradient.gradient.x(), 1, 1e-3f);
    EXPECT_NEAR(withGradient.gradient.norm(), 1, 1e-6f);
    // The points range over -2 to 6 while the grid covers -0.5 to 4.5, so lanes that interpolate
    // and lanes that measure the profile both occur.
    expectLanesMatchScalar(
        randomPoints(128, -2, 6, 5), [&](Float8 xs, Float8 ys) { return cache->evaluate8(xs, ys); },
        [&](float x, float y) {
            return cache->evaluate({x, y});
        },
        "grid lookups");
}

// Outside its grid the cache keeps measuring: a blend reads the value as how
// near the profile is, so a value that stopped growing at the border would
// pull faces far from the profile.
TEST_F(PolygonSDFCacheTest, PointsOutsideMeasureTheTrueDistanceAndNeverMisbehave) {
    const auto cache = buildPlain(rectFromCorners(0, 0, 2, 1), {0, 0}, {2, 1}, 0.1f, 2);
    ASSERT_TRUE(cache);
    // The x of the last column of nodes, where interpolation ends: -0.2 + 24 · 0.1 = 2.2, which is
    // 0.2 beyond the rectangle.
    const float right = cache->originX() + (cache->nx() - 1) * cache->cellSize();
    struct Case {
        Vector2f p;
        float distance;  // to the rectangle [0, 2] × [0, 1]
        Vector2f gradient;
    };
    // The slanted cases have a corner as their nearest point and use whole-number triangles: (-3,
    // -4) is 5 from (0, 0), and (14, 6) is 12 and 5 away from (2, 1), hence 13. The expected
    // gradient is that offset divided by its length.
    for (const auto& [p, distance, gradient] : {
             Case{{1000, 0.5f}, 998, {1, 0}}, Case{{right + 0.01f, 0.5f}, right + 0.01f - 2, {1, 0}},
             Case{{1, -50}, 50, {0, -1}}, Case{{-3, -4}, 5, {-0.6f, -0.8f}}, Case{{14, 6}, 13, {12.0f / 13, 5.0f / 13}},
             Case{{-1e20f, 0.5f}, 1e15f, {-1, 0}},  // measured from 1e15 beyond the grid at most
         }) {
        // Float spacing grows with the value, so the tolerance is relative: about 0.001 at 998 and
        // 1e9 at 1e15. Below a distance of 1 it stays at 1e-6.
        const float tolerance = 1e-6f * std::max(1.0f, distance);
        EXPECT_NEAR(cache->evaluate(p), distance, tolerance) << p.transpose();
        const auto withGradient = cache->evaluateWithGradient(p);
        EXPECT_NEAR(withGradient.distance, distance, tolerance) << p.transpose();
        EXPECT_NEAR((withGradient.gradient - gradient).norm(), 0, 1e-5f) << p.transpose();
        EXPECT_NEAR(cache->evaluate8(p.x(), p.y())[5], distance, tolerance) << p.transpose();
    }
    // Across the border the value runs on without a step.
    const float atBorder = cache->evaluate({right, 0.5f});
    EXPECT_NEAR(cache->evaluate({right + 1e-4f, 0.5f}) - atBorder, 1e-4f, 1e-5f);
    // Opposite infinities and huge values of opposite sign are the inputs most likely to turn into
    // NaN through inf − inf or an overflowing square. The answer need not be meaningful for them,
    // but it must be finite.
    for (const Vector2f& p : {Vector2f(notANumber, 0), Vector2f(0, notANumber), Vector2f(inf, -inf),
                              Vector2f(-inf, inf), Vector2f(1e30f, -1e30f)}) {
        EXPECT_TRUE(std::isfinite(cache->evaluate(p))) << p.transpose();
        EXPECT_TRUE(std::isfinite(cache->evaluateWithGradient(p).distance)) << p.transpose();
        EXPECT_TRUE(std::isfinite(cache->evaluate8(p.x(), p.y())[3])) << p.transpose();
    }
    EXPECT_EQ(cache->evaluate({notANumber, notANumber}), cache->grid()[0]) << "NaN reads the origin corner";
    // Lanes inside and outside the grid in one call each take their own rule.
    expectLanesMatchScalar(
        randomPoints(256, -40, 40, 11), [&](Float8 xs, Float8 ys) { return cache->evaluate8(xs, ys); },
        [&](float x, float y) {
            return cache->evaluate({x, y});
        },
        "lookups inside and outside");
}

// A star of 200 points with a hole: outside the grid the value and gradient
// are the exact ones of the whole profile, near the grid and far from it.
TEST_F(PolygonSDFCacheTest, OutsideALargeOutlineTheValueIsTheExactOne) {
    const Polygon2f star = starOf200Points();
    const std::vector<Polygon2f> holes = {rectFromCorners(-2, -2, 2, 2)};
    const auto cache = PolygonSDFCache::build(star, noSegments, holes, noHoleSegments, {-8, -8}, {8, 8}, 0.25f, 4);
    ASSERT_TRUE(cache);
    const ProfileOutline profile{star, noSegments, holes, noHoleSegments};
    // The grid runs from -9 to 9 both ways, the box of ±8 plus a margin of 4 cells of 0.25. Being
    // symmetric about the origin, it needs just this one number to tell inside from outside in the
    // loop.
    const float edge = cache->originX() + (cache->nx() - 1) * cache->cellSize();
    std::size_t outside = 0;
    for (const auto& [x, y] : randomPoints(2000, -60, 60, 5)) {
        const Vector2f p(x, y);
        if (std::max(std::fabs(x), std::fabs(y)) <= edge) continue;
        ++outside;
        const float exact = profile.signedDistance(p);
        EXPECT_NEAR(cache->evaluate(p), exact, 1e-5f * std::max(1.0f, exact)) << p.transpose();
        const auto withGradient = cache->evaluateWithGradient(p);
        const auto exactGradient = profile.signedDistanceWithGradient(p);
        EXPECT_NEAR(withGradient.distance, exact, 1e-5f * std::max(1.0f, exact)) << p.transpose();
        EXPECT_NEAR((withGradient.gradient - exactGradient.gradient).norm(), 0, 1e-3f) << p.transpose();
    }
    // Keeps the loop from passing by skipping its points: the grid covers only about 2% of the
    // sampled square, so nearly the whole 2000 should count.
    EXPECT_GT(outside, 1500u);
    // Rows of eight neighbours, as a mesher samples, across the grid's edge.
    std::vector<std::array<float, 2>> rows;
    for (int row = 0; row < 40; ++row) {
        // Each row spans 2.1 in x, and successive rows move right and up. Row 10, for example,
        // runs from x = -10 to -7.9 at y = -8, so its eight lanes straddle the border at x = -9
        // within one call.
        for (int i = 0; i < 8; ++i) rows.push_back({-20 + row + 0.3f * i, -15 + 0.7f * row});
    }
    expectLanesMatchScalar(
        rows, [&](Float8 xs, Float8 ys) { return cache->evaluate8(xs, ys); },
        [&](float x, float y) {
            return cache->evaluate({x, y});
        },
        "rows across the grid's edge");
}

TEST_F(PolygonSDFCacheTest, FlatCellsKeepTheirUnscaledGradient) {
    // A polygon of two points is everywhere outside at the greatest float.
    const auto cache = buildPlain({{0, 0}, {1, 1}}, {0, 0}, {1, 1}, 0.5f, 1);
    ASSERT_TRUE(cache);
    // All samples hold the same value, so the slope across the cell is zero. Scaling it to unit
    // length would divide by zero and give NaN, so the zero gradient must come back as it is. The
    // distance must also survive interpolation without overflowing to infinity.
    const auto result = cache->evaluateWithGradient({0.3f, 0.3f});
    EXPECT_EQ(result.distance, greatestFloat);
    EXPECT_EQ(result.gradient, Vector2f(0, 0));
}

TEST_F(PolygonSDFCacheTest, CurvedOutlineHolesFallBackToTheirPolygons) {
    const Polygon2f outerPolygon = rectFromCorners(0, 0, 10, 10);
    const std::optional<std::vector<CurveSegment2D>> outerCurves = rectangleLoop(0, 0, 10, 10);
    const std::vector<Polygon2f> holePolygons = {
        rectFromCorners(1, 1, 3, 3), rectFromCorners(5, 5, 7, 7), rectFromCorners(1, 6, 2, 9)};
    // Hole 0 exact, hole 1 empty (its polygon serves), hole 2 beyond the lists.
    const std::optional<std::vector<std::vector<CurveSegment2D>>> holeCurves =
        std::vector<std::vector<CurveSegment2D>>{rectangleLoop(1, 1, 3, 3), {}};
    const ProfileOutline profile{outerPolygon, outerCurves, holePolygons, holeCurves};
    EXPECT_FLOAT_EQ(profile.signedDistance({2, 2}), 1) << "curved hole";
    EXPECT_FLOAT_EQ(profile.signedDistance({6, 6}), 1) << "empty list: hole polygon";
    EXPECT_FLOAT_EQ(profile.signedDistance({1.5f, 7}), 0.5f) << "polygon beyond the lists";
    EXPECT_FLOAT_EQ(profile.signedDistance({8.5f, 2}), -1.5f) << "material";

    // Without a curved outline the hole lists are ignored: all three polygons count.
    const ProfileOutline plain{outerPolygon, noSegments, holePolygons, holeCurves};
    EXPECT_FLOAT_EQ(plain.signedDistance({6, 6}), 1);
    // A present but empty outline list still selects the curved distance.
    const std::optional<std::vector<CurveSegment2D>> emptyCurves = std::vector<CurveSegment2D>{};
    // The polygon alone would give -5 at this point. The greatest float shows that the empty curve
    // list was used and that the polygon did not step in, unlike for a hole with an empty list.
    EXPECT_EQ(
        (ProfileOutline{outerPolygon, emptyCurves, noHoles, noHoleSegments}.signedDistance({5, 5})), greatestFloat);

    // The box needs 20 + 2·2 + 1 = 25 nodes a row, three groups of eight and one left over, so
    // both ways of filling take part.
    const auto cache =
        filled(PolygonSDFCache::build(outerPolygon, outerCurves, holePolygons, holeCurves, {0, 0}, {10, 10}, 0.5f, 2));
    ASSERT_TRUE(cache);
    const auto lines = buildLines();
    ASSERT_EQ(lines.size(), 1u);
    // Four segments of the outline and four of hole 0. The holes measured through their polygons
    // add nothing to the count.
    EXPECT_NE(lines[0].find(" over 8 segments on CPU in "), std::string::npos) << lines[0];
    // Every sample, whether filled eight at a time or singly, holds the exact value.
    const auto exact =
        exactGrid(profile, {cache->originX(), cache->originY(), cache->cellSize(), cache->nx(), cache->ny()});
    ASSERT_EQ(cache->grid().size(), exact.size());
    for (std::size_t c = 0; c < exact.size(); ++c) ASSERT_NEAR(cache->grid()[c], exact[c], 1e-5f) << c;
}

TEST_F(PolygonSDFCacheTest, GraphicsProcessorGridIsUsedOnlyWhenItPassesBothChecks) {
    const Polygon2f square = rectFromCorners(0, 0, 1, 1);
    struct Case {
        const char* what;
        // Sample 5000 is node (95, 45) at about (0.91, 0.41), where the distance is -0.09. Raised
        // by 0.045 it stays within 0.05 of the exact value, but it becomes -0.045 beside a left
        // neighbour of -0.10. That difference of 0.055 exceeds the 0.04 allowed, so only the
        // neighbour check catches it.
        std::function<void(std::vector<float>&)> corrupt;
        const char* method;
    } cases[] = {
        {"exact", [](std::vector<float>&) {}, "GPU"},
        {"within tolerance", [](std::vector<float>& g) { g[500] += 0.005f; }, "GPU"},
        {"one sample off by more than 0.05", [](std::vector<float>& g) { g[5000] += 0.06f; }, "CPU"},
        {"neighbours four cells apart", [](std::vector<float>& g) { g[5000] += 0.045f; }, "CPU"},
        {"NaN sample", [](std::vector<float>& g) { g[77] = notANumber; }, "CPU"},
        {"short grid", [](std::vector<float>& g) { g.pop_back(); }, "CPU"},
    };
    // Each round asks for the same square and geometry. Setting a sampler anew makes the round
    // build its own grid instead of sharing an earlier one.
    for (const auto& c : cases) {
        std::vector<float> delivered;
        PolygonSDFCache::setGPUSamplerForTesting([&](const ProfileOutline& profile, const ProfileGridGeometry& g) {
            auto grid = exactGrid(profile, g);
            c.corrupt(grid);
            // A copy of what the sampler handed over, kept so that an accepted grid can be
            // compared with it exactly. The accepted error of 0.005 must still be there: the
            // checks judge the samples and do not correct them.
            delivered = grid;
            return std::optional(grid);
        });
        // 109 × 109 samples 0.01 apart: every cell is checked, and 4 cells is 0.04.
        const auto cache = filled(buildPlain(square, {0, 0}, {1, 1}, 0.01f, 4));
        ASSERT_TRUE(cache) << c.what;
        ASSERT_EQ(cache->nx(), 109);
        const auto lines = buildLines();
        ASSERT_EQ(lines.size(), 1u) << c.what;
        EXPECT_NE(lines[0].find(std::string(" on ") + c.method + " in "), std::string::npos)
            << c.what << ": " << lines[0];
        if (std::string(c.method) == "GPU") {
            EXPECT_EQ(cache->grid(), delivered) << c.what;
        } else {
            // Looked at in each rejected case, not just the NaN one. The short grid shows the same
            // rule: a missing last sample makes the processor compute the whole grid again.
            EXPECT_FALSE(std::isnan(cache->grid()[77])) << "a rejected grid is dropped whole";
            const auto exact =
                exactGrid({square, noSegments, noHoles, noHoleSegments},
                          {cache->originX(), cache->originY(), cache->cellSize(), cache->nx(), cache->ny()});
            EXPECT_NEAR(cache->grid()[5000], exact[5000], 1e-6f);
        }
    }
    // A sampler with no answer: the processor build.
    PolygonSDFCache::setGPUSamplerForTesting(
        [](const ProfileOutline&, const ProfileGridGeometry&) { return std::optional<std::vector<float>>(); });
    ASSERT_TRUE(filled(buildPlain(square, {0, 0}, {1, 1}, 0.1f, 4)));
    EXPECT_NE(buildLines()[0].find(" on CPU in "), std::string::npos);
}

TEST_F(PolygonSDFCacheTest, LargeGraphicsProcessorGridsAreCheckedAtEvenlyStridedCells) {
    // Cells of size 1: a sample off by 0.5 keeps the neighbour check and
    // fails the exact comparison wherever that comparison looks.
    struct Case {
        // With cell 1 and margin 0 a side has one node more than its length: 151 × 217 = 32767 and
        // 128 × 256 = 32768. The strides 1, 2 and 64 are the sample count divided by 16384 and
        // rounded down. Index 1 is thus skipped at stride 2 and 63 at stride 64, while 2 and 6400
        // are visited.
        const char* what;
        float width, height;
        std::size_t corrupted;
        const char* method;
    } cases[] = {
        {"32767 cells: every cell", 150, 216, 1, "CPU"},
        {"32768 cells: every second, odd cell unseen", 127, 255, 1, "GPU"},
        {"32768 cells: every second, even cell seen", 127, 255, 2, "CPU"},
        {"1024 × 1024: every 64th, unseen", 1023, 1023, 63, "GPU"},
        {"1024 × 1024: every 64th, seen", 1023, 1023, 64 * 100, "CPU"},
    };
    const Polygon2f square = rectFromCorners(0, 0, 1, 1);
    for (const auto& c : cases) {
        PolygonSDFCache::setGPUSamplerForTesting([&](const ProfileOutline& profile, const ProfileGridGeometry& g) {
            // Any value within the neighbour limit serves: the profile is small,
            // so most of the grid is a plain distance to the square.
            auto grid = exactGrid(profile, g);
            grid[c.corrupted] += 0.5f;
            return std::optional(grid);
        });
        ASSERT_TRUE(filled(buildPlain(square, {0, 0}, {c.width, c.height}, 1, 0))) << c.what;
        const auto lines = buildLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(std::string(" on ") + c.method + " in "), std::string::npos)
            << c.what << ": " << lines[0];
    }
}

TEST_F(PolygonSDFCacheTest, BuildLineUsesAPointUnderADecimalCommaLocale) {
    struct CommaPunctuation : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    // The locale takes ownership of the facet, so the bare new needs no delete. The fill must
    // happen while this locale is global, which is why filled() is called before it is restored.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaPunctuation));
    const auto cache = filled(buildPlain(rectFromCorners(0, 0, 1, 1), {0, 0}, {1, 1}, 0.1f, 4));
    // Restored before the first assertion, since a failing ASSERT returns from the test at once
    // and would leave the comma in force for the tests after it.
    std::locale::global(previous);
    ASSERT_TRUE(cache);
    const auto lines = buildLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_search(lines[0], std::regex(R"( in \d+\.\dms$)"))) << lines[0];
}

// An outline traced from a drawing, a wavy ring of 6,000 corners with wavy
// holes of 2,000 and 300: its long polygons are measured through bins, each
// sample bit for bit what measuring every edge gives.
TEST_F(PolygonSDFCacheTest, LongOutlinesSampleAsEveryEdgeWouldGiveThem) {
    // The radius swings seven times around the ring, between radius − wave and radius + wave. The
    // outline thus stays within 37 to 43 of the origin, which is why the box below reaches 43.
    // Clockwise rings simply negate the angle.
    const auto wavyRing = [](int count, float radius, float wave, Vector2f center, bool clockwise) {
        Polygon2f ring;
        for (int k = 0; k < count; ++k) {
            const float angle = (clockwise ? -2.0f : 2.0f) * singlePi * static_cast<float>(k) / count;
            const float r = radius + wave * std::sin(7 * angle);
            ring.push_back(center + r * Vector2f(std::cos(angle), std::sin(angle)));
        }
        return ring;
    };
    const Polygon2f outline = wavyRing(6000, 40, 3, {0, 0}, false);
    const std::vector<Polygon2f> holes = {
        wavyRing(2000, 10, 1, {-12, 3}, true), wavyRing(300, 6, 0.5f, {15, -8}, true)};
    const auto cache =
        PolygonSDFCache::build(outline, noSegments, holes, noHoleSegments, {-43, -43}, {43, 43}, 0.5f, 2);
    ASSERT_TRUE(cache);
    const ProfileOutline profile{outline, noSegments, holes, noHoleSegments};
    const Float8 laneOffsets(0, 1, 2, 3, 4, 5, 6, 7);
    std::size_t differing = 0;
    for (int j = 0; j < cache->ny(); ++j) {
        const float y = cache->originY() + static_cast<float>(j) * cache->cellSize();
        float every[8];
        int i = 0;
        for (; i + 8 <= cache->nx(); i += 8) {
            // A match to the last bit needs the same node coordinates as the fill, so the column
            // number is added up first, exactly for such small whole numbers, and then scaled
            // once. Stepping x by the cell size would gather rounding errors and make samples
            // differ.
            const Float8 xs =
                Float8(cache->originX()) + (Float8(static_cast<float>(i)) + laneOffsets) * cache->cellSize();
            profile.signedDistance8(xs, Float8(y)).store(every);
            for (int lane = 0; lane < 8; ++lane) {
                // Comparing bytes is stricter than ==, which would take 0 and -0 for equal.
                if (std::memcmp(&every[lane], &cache->grid()[j * cache->nx() + i + lane], sizeof(float)) != 0)
                    ++differing;
            }
        }
        // A row has 172 + 2·2 + 1 = 177 nodes, 22 groups of eight and one more, which is compared
        // with the single-point distance.
        for (; i < cache->nx(); ++i) {
            const float one = profile.signedDistance({cache->originX() + static_cast<float>(i) * cache->cellSize(), y});
            if (std::memcmp(&one, &cache->grid()[j * cache->nx() + i], sizeof(float)) != 0) ++differing;
        }
    }
    EXPECT_EQ(differing, 0u);
    // Inside the ring's material, in a hole and outside.
    EXPECT_LT(cache->evaluate({30, 0}), -1);
    EXPECT_GT(cache->evaluate({-12, 3}), 5);
    EXPECT_GT(cache->evaluate({42, 42}), 10);
}

// Asked only whether a point is at least so far, the grid may answer with a
// bound outside its samples: never above the distance, never below what was
// asked, and the exact distance wherever the bound does not reach.
TEST_F(PolygonSDFCacheTest, BoundsOutsideNeverExceedTheDistance) {
    const Polygon2f star = starOf200Points();
    const std::vector<Polygon2f> holes = {rectFromCorners(-2, -2, 2, 2)};
    const auto cache = PolygonSDFCache::build(star, noSegments, holes, noHoleSegments, {-8, -8}, {8, 8}, 0.25f, 4);
    ASSERT_TRUE(cache);
    const auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    // An answer equal to the exact distance is fine whatever was asked, even if it is less than
    // enough. Any other answer must lie between the two. For a NaN request the comparison with
    // enough fails, so only the exact distance passes there, and the same holds for an infinite
    // request.
    const auto expectAnswers = [&](float answer, float exact, float enough, const Vector2f& p) {
        if (same(answer, exact)) return;
        EXPECT_GE(answer, enough) << p.transpose() << " asked " << enough;
        EXPECT_LE(answer, exact) << p.transpose() << " asked " << enough;
    };
    std::vector<std::array<float, 2>> points = randomPoints(400, -60, 60, 7);
    for (const float far : {1e3f, 1e6f, 1e20f}) points.push_back({far, -0.5f * far});
    const float enoughs[] = {-INFINITY, -1, 0, 1, 5, 20, 1e6f, INFINITY, NAN};
    std::size_t bounded = 0;
    for (const float enough : enoughs) {
        for (const auto& [x, y] : points) {
            const Vector2f p(x, y);
            const float exact = cache->evaluate(p);
            const float answer = cache->evaluateAtLeast(p, enough);
            expectAnswers(answer, exact, enough, p);
            bounded += !same(answer, exact);
            const auto pair = cache->evaluateWithGradientAtLeast(p, enough);
            EXPECT_TRUE(same(pair.distance, answer)) << "the pair's value is the value's at " << p.transpose();
            EXPECT_TRUE(pair.gradient.allFinite()) << p.transpose();
        }
        // Takes whole groups of eight: the 403 points give 50 groups, which are the random points.
        // The three far ones at the end go through the single-point calls above.
        for (std::size_t row = 0; row + 8 <= points.size(); row += 8) {
            alignas(32) float xs[8], ys[8], exact[8], answer[8];
            for (int i = 0; i < 8; ++i) xs[i] = points[row + i][0], ys[i] = points[row + i][1];
            cache->evaluate8(Float8::load(xs), Float8::load(ys)).store(exact);
            cache->evaluateAtLeast8(Float8::load(xs), Float8::load(ys), Float8(enough)).store(answer);
            for (int i = 0; i < 8; ++i) expectAnswers(answer[i], exact[i], enough, {xs[i], ys[i]});
        }
    }
    // Shows that the shortcut is really taken. If each query fell back to the exact distance, the
    // checks above would pass without having tested a bound.
    EXPECT_GT(bounded, 1000u) << "far points are bounded, not measured";
    // Within the samples the grid is read as ever, whatever is asked.
    EXPECT_TRUE(same(cache->evaluateAtLeast({5, 1}, -INFINITY), cache->evaluate({5, 1})));
}
