#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "CurveSegmentRecords.hpp"
#include "Design/Fields/PolygonSDFCache.hpp"
#include "Design/Meshing/GpuDualContouring.hpp"
#include "Design/Meshing/ProfileGridBlock.hpp"
#include "GpuTestSupport.hpp"
#include "LogCapture.hpp"

using namespace brenmoor;
using Eigen::Vector2f;

namespace {

using SegmentList = std::vector<CurveSegment2D>;
using OptionalSegments = std::optional<SegmentList>;
using OptionalHoleSegments = std::optional<std::vector<SegmentList>>;

constexpr float profilePi = 3.14159265f;

// One profile as the distance cache receives it.
struct ProfileFixture {
    Polygon2f polygon;
    OptionalSegments segments;
    std::vector<Polygon2f> holePolygons;
    OptionalHoleSegments holeSegments;

    ProfileOutline outline() const { return {polygon, segments, holePolygons, holeSegments}; }
};

Polygon2f squareLoop(float x0, float y0, float side) {
    return {{x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}};
}

// A notched polygon with a triangular hole, an empty hole and a square hole
// running clockwise.
ProfileFixture polygonProfile() {
    ProfileFixture f;
    f.polygon = {{0, 0}, {8, 0}, {8, 5}, {5, 5}, {4, 3}, {3, 5}, {0, 5}};
    f.holePolygons = {{{1, 1}, {3, 1}, {2, 2.5f}}, {}, {{5, 1}, {5, 2}, {6, 2}, {6, 1}}};
    return f;
}

// Every record kind: lines, a shallow elliptical arc, a counter-clockwise
// and a clockwise circular arc, a Bezier curve, and two circular holes, one
// running clockwise. The ellipse is large and nearly round so that every
// point of the grids lies nearer to another record than to its centre, where
// the nearest-point iteration on an ellipse does not settle.
ProfileFixture segmentProfile() {
    using namespace curverecords;
    ProfileFixture f;
    const CurveSegment2D bottom = ellipseArc({3, 4.4f}, 5, 4.6f, 0.1f, -profilePi / 2 - 0.35f, -profilePi / 2 + 0.35f);
    SegmentList outer;
    outer.push_back(line({0, 0}, bottom.from));
    outer.push_back(bottom);
    outer.push_back(line(bottom.to, {6, 0}));
    outer.push_back(circleArc({6, 2}, 2, -profilePi / 2, profilePi / 2, false));
    outer.push_back(line(outer.back().to, {4, 4}));
    outer.push_back(circleArc({3, 4}, 1, 0, profilePi, true));
    outer.push_back(bezier(outer.back().to, {1.5f, 5}, {0.5f, 3}, {0, 4}));
    outer.push_back(line({0, 4}, {0, 0}));
    f.segments = outer;
    const SegmentList clockwiseCircle = {
        circleArc({2, 1.5f}, 0.6f, profilePi, 0, true), circleArc({2, 1.5f}, 0.6f, 0, -profilePi, true)};
    const SegmentList circle = {
        circleArc({6, 2}, 0.7f, 0, profilePi, false), circleArc({6, 2}, 0.7f, profilePi, 2 * profilePi, false)};
    f.holeSegments = std::vector<SegmentList>{clockwiseCircle, circle};
    f.holePolygons = {Polygon2f{}, Polygon2f{}};
    return f;
}

struct GridSpec {
    float originX, originY, cellSize;
    int nx, ny;
};

std::optional<std::vector<float>> sampleOnDevice(const GpuDualContouring& mesher, const ProfileFixture& f,
                                                 const GridSpec& g) {
    return mesher.sampleProfileGrid2D(
        f.segments, f.polygon, f.holeSegments, f.holePolygons, g.originX, g.originY, g.cellSize, g.nx, g.ny);
}

// The largest difference from the processor's distance over the grid.
float largestDifference(const std::vector<float>& grid, const ProfileFixture& f, const GridSpec& g) {
    const ProfileOutline outline = f.outline();
    float largest = 0;
    for (int j = 0; j < g.ny; ++j) {
        for (int i = 0; i < g.nx; ++i) {
            const Vector2f p(
                g.originX + static_cast<float>(i) * g.cellSize, g.originY + static_cast<float>(j) * g.cellSize);
            const float difference =
                std::fabs(grid[i + static_cast<std::size_t>(g.nx) * j] - outline.signedDistance(p));
            largest = std::max(largest, std::isnan(difference) ? INFINITY : difference);
        }
    }
    return largest;
}

}  // namespace

TEST(ProfileGridBlock, CountsRecordsAndRefusesWhatTheKernelCannotServe) {
    const ProfileFixture polygons = polygonProfile();
    const auto block = ProfileGridBlock::make(std::nullopt, {{0, 0}, {4, 0}, {4, 4}, {2, 5}, {0, 4}}, std::nullopt,
                                              {squareLoop(1, 1, 1), {{2.5f, 1}, {3, 1}, {3, 2}}}, -1, -2, 0.5f, 7, 9);
    ASSERT_TRUE(block);
    const ProfileGridBlock::Params& p = block->params;
    EXPECT_EQ(p.mode, 0u);
    EXPECT_EQ(p.outerCount, 5u);
    EXPECT_EQ(p.holeCount, 2u);
    EXPECT_EQ(p.holeOffsets[0], 5u);
    EXPECT_EQ(p.holeOffsets[1], 9u);
    EXPECT_EQ(p.holeCounts[0], 4u);
    EXPECT_EQ(p.holeCounts[1], 3u);
    EXPECT_EQ(p.holeCounts[2], 0u);
    EXPECT_EQ(block->geometry.size(), 12u * 8u);
    EXPECT_EQ(p.nx, 7u);
    EXPECT_EQ(p.ny, 9u);
    EXPECT_EQ(p.originY, -2.0f);

    const ProfileFixture curves = segmentProfile();
    const auto segmentBlock =
        ProfileGridBlock::make(curves.segments, {}, curves.holeSegments, curves.holePolygons, 0, 0, 1, 1, 1);
    ASSERT_TRUE(segmentBlock);
    EXPECT_EQ(segmentBlock->params.mode, 1u);
    EXPECT_EQ(segmentBlock->params.holeOffsets[1], 10u);
    EXPECT_EQ(segmentBlock->geometry.size(), 12u * 64u);

    const std::vector<Polygon2f> thirtyThree(33, squareLoop(1, 1, 1));
    const std::vector<Polygon2f> twoHoles(2, squareLoop(1, 1, 1));
    const std::vector<SegmentList> oneList = {(*curves.holeSegments)[0]};
    const std::vector<SegmentList> withEmpty = {(*curves.holeSegments)[0], {}};
    const struct {
        const char* name;
        std::optional<ProfileGridBlock> block;
    } refusals[] = {
        {"no points along x", ProfileGridBlock::make(std::nullopt, polygons.polygon, std::nullopt, {}, 0, 0, 1, 0, 4)},
        {"no points along y", ProfileGridBlock::make(std::nullopt, polygons.polygon, std::nullopt, {}, 0, 0, 1, 4, 0)},
        {"33 holes", ProfileGridBlock::make(std::nullopt, polygons.polygon, std::nullopt, thirtyThree, 0, 0, 1, 4, 4)},
        {"fewer segment lists than holes",
         ProfileGridBlock::make(curves.segments, {}, oneList, twoHoles, 0, 0, 1, 4, 4)},
        {"holes without segment lists",
         ProfileGridBlock::make(curves.segments, {}, std::nullopt, twoHoles, 0, 0, 1, 4, 4)},
        {"an empty hole segment list", ProfileGridBlock::make(curves.segments, {}, withEmpty, twoHoles, 0, 0, 1, 4, 4)},
        {"no geometry", ProfileGridBlock::make(std::nullopt, {}, std::nullopt, {}, 0, 0, 1, 4, 4)},
        {"no segments", ProfileGridBlock::make(SegmentList{}, polygons.polygon, std::nullopt, {}, 0, 0, 1, 4, 4)},
    };
    for (const auto& r : refusals) EXPECT_FALSE(r.block) << r.name;
    const std::vector<Polygon2f> thirtyTwo(32, squareLoop(1, 1, 1));
    EXPECT_TRUE(ProfileGridBlock::make(std::nullopt, polygons.polygon, std::nullopt, thirtyTwo, 0, 0, 1, 4, 4));
}

// The kernel gives the processor's distances, up to float rounding, in both
// modes, over grids that cross every boundary and extend beyond the profile.
TEST(GpuProfileGrid, SamplesTheProcessorsDistances) {
    const auto mesher = gputest::forcedMesher();
    BRENMOOR_REQUIRE_GPU(mesher);
    std::vector<Polygon2f> manyHoles;
    for (int k = 0; k < 32; ++k) manyHoles.push_back(squareLoop(0.2f + 0.24f * (k % 8), 0.2f + 1.2f * (k / 8), 0.1f));
    ProfileFixture thirtyTwoHoles;
    thirtyTwoHoles.polygon = {{0, 0}, {2.2f, 0}, {2.2f, 5}, {0, 5}};
    thirtyTwoHoles.holePolygons = manyHoles;
    const struct {
        const char* name;
        ProfileFixture profile;
        GridSpec grid;
    } cases[] = {
        {"polygons with holes", polygonProfile(), {-1.05f, -0.95f, 0.1f, 103, 72}},
        {"curve segments with curved holes", segmentProfile(), {-0.6137f, -0.5521f, 0.07f, 120, 96}},
        {"32 holes", thirtyTwoHoles, {-0.3f, -0.3f, 0.05f, 57, 113}},
        {"one point", polygonProfile(), {4, 3.5f, 0.1f, 1, 1}},
    };
    for (const auto& c : cases) {
        const auto grid = sampleOnDevice(*mesher, c.profile, c.grid);
        ASSERT_TRUE(grid) << c.name;
        ASSERT_EQ(grid->size(), static_cast<std::size_t>(c.grid.nx) * c.grid.ny) << c.name;
        EXPECT_LE(largestDifference(*grid, c.profile, c.grid), 2e-5f) << c.name;
    }
    EXPECT_FALSE(sampleOnDevice(*mesher, polygonProfile(), {0, 0, 0.1f, 0, 5}));
}

// Forced, the distance cache of a profile leaf takes the device's grid (it
// passes the cache's own checks) and reads as the processor-built one.
TEST(GpuProfileGrid, TheDistanceCacheTakesTheDevicesGrid) {
    const auto mesher = gputest::forcedMesher();
    BRENMOOR_REQUIRE_GPU(mesher);
    const ProfileFixture f = segmentProfile();
    const auto build = [&] {
        return PolygonSDFCache::build(
            f.polygon, f.segments, f.holePolygons, f.holeSegments, {-0.0137f, -0.0213f}, {8, 6}, 0.05f, 2);
    };
    DebugLogging debug;
    LogCapture log;
    const auto cache = build();
    ASSERT_TRUE(cache);
    const auto lines = log.take(AppLogCategory::mesh);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(" on GPU in "), std::string::npos) << lines[0];

    PolygonSDFCache::setGPUSamplerForTesting([](const auto&, const auto&) { return std::nullopt; });
    const auto processorCache = build();
    PolygonSDFCache::setGPUSamplerForTesting(nullptr);
    ASSERT_TRUE(processorCache);
    EXPECT_NE(log.take(AppLogCategory::mesh)[0].find(" on CPU in "), std::string::npos);
    for (const Vector2f& p : {Vector2f(1, 1), Vector2f(6.3f, 2.1f), Vector2f(3, 4.5f), Vector2f(-0.05f, 2)}) {
        EXPECT_NEAR(cache->evaluate(p), processorCache->evaluate(p), 2e-5f);
    }
}
