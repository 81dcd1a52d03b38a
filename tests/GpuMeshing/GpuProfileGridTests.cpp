/*
 * Distances to a 2D profile are sampled on the device and held against the processor's distance,
 * against an independent measurement of the geometry, and through the distance cache that uses
 * them. A fixture describes a profile by polygons or by curve segments, and a grid spec says where
 * to sample it. The block that packs a profile for the kernel is checked first and without a
 * device, including the inputs it refuses. The reference geometry is built by breaking arcs into
 * dense points and measuring to the resulting polylines.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <Eigen/Geometry>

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

// For a positive side the corners run counter-clockwise from the lower left, and the first point
// is not repeated at the end.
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
    // The arc sweeps 0.7 radians about the ellipse's lowest region and dips to about y = −0.2. The
    // lines on either side take its computed ends, so the outline closes without a gap.
    const CurveSegment2D bottom = ellipseArc({3, 4.4f}, 5, 4.6f, 0.1f, -profilePi / 2 - 0.35f, -profilePi / 2 + 0.35f);
    SegmentList outer;
    outer.push_back(line({0, 0}, bottom.from));
    outer.push_back(bottom);
    outer.push_back(line(bottom.to, {6, 0}));
    // Runs counter-clockwise from (6, 0) through (8, 2) to (6, 4).
    outer.push_back(circleArc({6, 2}, 2, -profilePi / 2, profilePi / 2, false));
    // The end of the previous record is used instead of a typed (6, 4), because the arc's end
    // comes from rounded trigonometry and the chain has to join exactly.
    outer.push_back(line(outer.back().to, {4, 4}));
    // Clockwise from angle 0 to π means going down: from (4, 4) through (3, 3) to (2, 4), which
    // cuts a dent into the top.
    outer.push_back(circleArc({3, 4}, 1, 0, profilePi, true));
    outer.push_back(bezier(outer.back().to, {1.5f, 5}, {0.5f, 3}, {0, 4}));
    outer.push_back(line({0, 4}, {0, 0}));
    f.segments = outer;
    // Two half turns make the circle. The angles fall from π to 0 and then from 0 to −π, so the
    // second half starts where the first one ends.
    const SegmentList clockwiseCircle = {
        circleArc({2, 1.5f}, 0.6f, profilePi, 0, true), circleArc({2, 1.5f}, 0.6f, 0, -profilePi, true)};
    const SegmentList circle = {
        circleArc({6, 2}, 0.7f, 0, profilePi, false), circleArc({6, 2}, 0.7f, profilePi, 2 * profilePi, false)};
    f.holeSegments = std::vector<SegmentList>{clockwiseCircle, circle};
    // The polygons are empty because the segments describe the holes, but there must still be one
    // for each hole: a block with fewer segment lists than hole polygons is refused.
    f.holePolygons = {Polygon2f{}, Polygon2f{}};
    return f;
}

// Here nx and ny count sample points, not cells. The last point along x lies at originX + (nx − 1)
// × cellSize, and a 1 × 1 grid is a single sample at the origin.
struct GridSpec {
    float originX, originY, cellSize;
    int nx, ny;
};

// The result is empty when the device gives no grid, for example when a point count is zero.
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
            // Samples run along x first. The index is widened before multiplying so that the
            // product is not formed in int.
            const float difference =
                std::fabs(grid[i + static_cast<std::size_t>(g.nx) * j] - outline.signedDistance(p));
            // std::max(largest, NaN) would return largest and hide a bad sample, so a NaN becomes
            // infinity and fails any limit.
            largest = std::max(largest, std::isnan(difference) ? INFINITY : difference);
        }
    }
    return largest;
}

// Where a record's curve runs, as dense points from `from` towards `to`.
std::vector<Eigen::Vector2d> densePoints(const CurveSegment2D& s) {
    std::vector<Eigen::Vector2d> points;
    const auto kind = s.decodedKind();
    // Other kinds contribute just their start point, which is exact for a line because the next
    // record's start completes it. The profiles measured this way contain lines and arcs only; a
    // Bezier curve would be reduced to its chord.
    if (kind != CurveSegment2D::Kind::circleArc && kind != CurveSegment2D::Kind::ellipseArc) {
        return {s.from.cast<double>()};
    }
    // The flag is stored as a float, so it is compared with one half and not tested for equality.
    const bool clockwise = s.params2.y() > 0.5f;
    const double start = s.params.w(), end = s.params2.x();
    // The sweep is measured in the direction of travel and raised by full turns until it is not
    // negative. The clockwise arc from 0 to π starts as 0 − π = −π and becomes π, so its halfway
    // angle is −π/2, the bottom of the circle.
    double sweep = clockwise ? start - end : end - start;
    while (sweep < 0) sweep += 2 * M_PI;
    // A circle has one radius and no rotation; the second radius and the rotation are read for
    // ellipses only.
    const double a = s.params.x(), b = kind == CurveSegment2D::Kind::circleArc ? a : s.params.y();
    const double rotation = kind == CurveSegment2D::Kind::circleArc ? 0 : s.params.z();
    // For a radius of 3 and a half turn, a chord strays from the arc by about 0.000001, far below
    // the 0.001 that the test allows.
    constexpr int count = 2000;
    // The end point is left out because the next record starts there. Repeating it would create an
    // edge of length zero and a division by zero in trueDistance.
    for (int k = 0; k < count; ++k) {
        const double t = start + (clockwise ? -1 : 1) * sweep * k / count;
        const Eigen::Vector2d local(a * std::cos(t), b * std::sin(t));
        points.push_back(s.center.cast<double>() + Eigen::Rotation2Dd(rotation) * local);
    }
    return points;
}

// A loop's dense outline.
std::vector<Eigen::Vector2d> denseOutline(const SegmentList& loop) {
    std::vector<Eigen::Vector2d> outline;
    for (const auto& s : loop) {
        const auto points = densePoints(s);
        outline.insert(outline.end(), points.begin(), points.end());
    }
    return outline;
}

// The geometry's own signed distance: to the loops' dense outlines, inside
// by the even-odd rule over all of them (holes lie inside the outline).
double trueDistance(const std::vector<std::vector<Eigen::Vector2d>>& outlines, const Eigen::Vector2d& p) {
    double best = INFINITY;
    bool inside = false;
    for (const auto& outline : outlines) {
        // j trails i by one and starts at the last point, so the first pass handles the closing
        // edge. With an empty outline the loop body never runs, and the wrapped value of j is not
        // used.
        for (std::size_t i = 0, j = outline.size() - 1; i < outline.size(); j = i++) {
            const Eigen::Vector2d a = outline[j], e = outline[i] - a;
            // Projects the point onto the edge and limits the result to the edge itself; beyond an
            // end, the nearest point is that end.
            const double h = std::clamp((p - a).dot(e) / e.dot(e), 0.0, 1.0);
            best = std::min(best, (p - a - h * e).norm());
            // Counts edges crossed by a ray towards +x. The comparison is strict at both ends, so
            // a corner exactly at the ray's height is not counted twice. It must come before the
            // division, because it rules out horizontal edges, for which e.y() is zero.
            if ((a.y() > p.y()) != (outline[i].y() > p.y()) && p.x() < a.x() + (p.y() - a.y()) * e.x() / e.y()) {
                // One flag serves all loops. A point in a hole toggles it for the outline and
                // again for the hole, and so ends up outside.
                inside = !inside;
            }
        }
    }
    return inside ? -best : best;
}

}  // namespace

// Needs no device, since it looks only at the packed block. Offsets and counts are in records,
// whichever kind of record the mode selects.
TEST(ProfileGridBlock, CountsRecordsAndRefusesWhatTheKernelCannotServe) {
    const ProfileFixture polygons = polygonProfile();
    const auto block = ProfileGridBlock::make(std::nullopt, {{0, 0}, {4, 0}, {4, 4}, {2, 5}, {0, 4}}, std::nullopt,
                                              {squareLoop(1, 1, 1), {{2.5f, 1}, {3, 1}, {3, 2}}}, -1, -2, 0.5f, 7, 9);
    ASSERT_TRUE(block);
    const ProfileGridBlock::Params& p = block->params;
    EXPECT_EQ(p.mode, 0u);
    EXPECT_EQ(p.outerCount, 5u);
    EXPECT_EQ(p.holeCount, 2u);
    // Holes follow the outline in one array: the outline takes records 0 to 4, the first hole 5 to
    // 8 and the second 9 to 11.
    EXPECT_EQ(p.holeOffsets[0], 5u);
    EXPECT_EQ(p.holeOffsets[1], 9u);
    EXPECT_EQ(p.holeCounts[0], 4u);
    EXPECT_EQ(p.holeCounts[1], 3u);
    // Entries past the last hole stay zero.
    EXPECT_EQ(p.holeCounts[2], 0u);
    // Twelve points of two floats each, which makes 8 bytes a point.
    EXPECT_EQ(block->geometry.size(), 12u * 8u);
    EXPECT_EQ(p.nx, 7u);
    EXPECT_EQ(p.ny, 9u);
    EXPECT_EQ(p.originY, -2.0f);

    const ProfileFixture curves = segmentProfile();
    const auto segmentBlock =
        ProfileGridBlock::make(curves.segments, {}, curves.holeSegments, curves.holePolygons, 0, 0, 1, 1, 1);
    ASSERT_TRUE(segmentBlock);
    EXPECT_EQ(segmentBlock->params.mode, 1u);
    // The outline has 8 segments and the first hole 2, so the second hole starts at 10. With its
    // own 2 the total is 12 records of 64 bytes.
    EXPECT_EQ(segmentBlock->params.holeOffsets[1], 10u);
    EXPECT_EQ(segmentBlock->geometry.size(), 12u * 64u);

    const std::vector<Polygon2f> thirtyThree(33, squareLoop(1, 1, 1));
    const std::vector<Polygon2f> twoHoles(2, squareLoop(1, 1, 1));
    const std::vector<SegmentList> oneList = {(*curves.holeSegments)[0]};
    const std::vector<SegmentList> withEmpty = {(*curves.holeSegments)[0], {}};
    // Each refusal is an empty result. In the last case a segment list that is present but empty
    // is refused even though a polygon is supplied, so the choice of mode depends on the list
    // being there and not on its length.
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
    // The limit itself is accepted; together with the refusal of 33 holes this fixes it at exactly
    // 32.
    const std::vector<Polygon2f> thirtyTwo(32, squareLoop(1, 1, 1));
    EXPECT_TRUE(ProfileGridBlock::make(std::nullopt, polygons.polygon, std::nullopt, thirtyTwo, 0, 0, 1, 4, 4));
}

// The kernel gives the processor's distances, up to float rounding, in both
// modes, over grids that cross every boundary and extend beyond the profile.
TEST(GpuProfileGrid, SamplesTheProcessorsDistances) {
    const auto mesher = gputest::forcedMesher();
    BRENMOOR_REQUIRE_GPU(mesher);
    std::vector<Polygon2f> manyHoles;
    // The holes form 8 columns and 4 rows, and k / 8 has to stay an integer division to give the
    // row. Hole 31 starts at (1.88, 3.8) and ends at (1.98, 3.9), inside the 2.2 × 5 outline.
    for (int k = 0; k < 32; ++k) manyHoles.push_back(squareLoop(0.2f + 0.24f * (k % 8), 0.2f + 1.2f * (k / 8), 0.1f));
    ProfileFixture thirtyTwoHoles;
    thirtyTwoHoles.polygon = {{0, 0}, {2.2f, 0}, {2.2f, 5}, {0, 5}};
    thirtyTwoHoles.holePolygons = manyHoles;
    // The first grid reaches from (−1.05, −0.95) to (9.15, 6.15) around an 8 × 5 polygon. The
    // single point (4, 3.5) lies in the notch above its tip at (4, 3), so it is outside although
    // it is within the bounding box.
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
        // Fatal, because largestDifference indexes the samples without checking bounds.
        ASSERT_EQ(grid->size(), static_cast<std::size_t>(c.grid.nx) * c.grid.ny) << c.name;
        EXPECT_LE(largestDifference(*grid, c.profile, c.grid), 2e-5f) << c.name;
    }
    // A grid without points along x yields no result, not an empty vector.
    EXPECT_FALSE(sampleOnDevice(*mesher, polygonProfile(), {0, 0, 0.1f, 0, 5}));
}

// Clockwise arcs, in an outline running either way and in holes, and an
// elliptical hole sampled right through its centre: the device's grid and the
// processor's distance both give the geometry's own distance.
TEST(GpuProfileGrid, ClockwiseArcsAndEllipsesGiveTheGeometrysDistance) {
    using namespace curverecords;
    const auto mesher = gputest::forcedMesher();
    BRENMOOR_REQUIRE_GPU(mesher);
    const float pi = profilePi;
    // A 6 × 4 block whose top is a clockwise half circle dipping to y = 1.
    const SegmentList notch = {
        line({0, 0}, {6, 0}), line({6, 0}, {6, 4}), circleArc({3, 4}, 3, 0, pi, true), line({0, 4}, {0, 0})};
    // The same block run clockwise, its top a clockwise dome up to y = 7.
    const SegmentList dome = {
        line({0, 0}, {0, 4}), circleArc({3, 4}, 3, -pi, -2 * pi, true), line({6, 4}, {6, 0}), line({6, 0}, {0, 0})};
    SegmentList clockwiseCircle;
    // Four quarter turns with falling angles, from 2π to 3π/2 and so on down to 0, so that
    // consecutive records share an end.
    for (int q = 4; q > 0; --q) clockwiseCircle.push_back(circleArc({3, 2}, 1, q * pi / 2, (q - 1) * pi / 2, true));
    auto clockwiseEllipse =
        SegmentList{ellipseArc({3, 2}, 2, 0.8f, 0.2f, 0, pi), ellipseArc({3, 2}, 2, 0.8f, 0.2f, pi, 2 * pi)};
    // To reverse an arc, its end points, its two angles and its direction flag must change
    // together; changing only some of them would describe a different curve.
    for (auto& half : clockwiseEllipse) {
        std::swap(half.from, half.to);
        std::swap(half.params.w(), half.params2.x());
        half.params2.y() = 1;
    }
    // The halves now run from π to 0 and from 2π to π. Swapping their order lets the loop run from
    // 2π through π to 0 without a jump.
    std::reverse(clockwiseEllipse.begin(), clockwiseEllipse.end());
    const SegmentList block = {
        line({-1, -1}, {7, -1}), line({7, -1}, {7, 5}), line({7, 5}, {-1, 5}), line({-1, 5}, {-1, -1})};
    const struct {
        const char* name;
        SegmentList outline;
        std::vector<SegmentList> holes;
    } cases[] = {
        {"a clockwise notch", notch, {}},
        {"a clockwise outline with a clockwise dome", dome, {}},
        {"a clockwise circular hole", block, {clockwiseCircle}},
        {"a clockwise elliptical hole", block, {clockwiseEllipse}},
    };
    // Through (3, 2), the centre of the holes, at 0.1 spacing.
    const GridSpec g{-1.5f, -1.5f, 0.1f, 96, 96};
    // Sample (45, 35) lands on (3, 2) up to rounding, since −1.5 + 4.5 = 3 and −1.5 + 3.5 = 2.
    // That is the hardest place for a nearest-point search on the ellipse.
    for (const auto& c : cases) {
        ProfileFixture f;
        f.segments = c.outline;
        f.holeSegments = c.holes;
        // Gives one empty polygon for each hole, as the segment lists need, while the outline's
        // own polygon stays empty.
        f.holePolygons.resize(c.holes.size());
        std::vector<std::vector<Eigen::Vector2d>> outlines{denseOutline(c.outline)};
        for (const auto& hole : c.holes) outlines.push_back(denseOutline(hole));
        const auto grid = sampleOnDevice(*mesher, f, g);
        ASSERT_TRUE(grid) << c.name;
        float deviceWorst = 0, processorWorst = 0;
        for (int j = 0; j < g.ny; ++j) {
            for (int i = 0; i < g.nx; ++i) {
                const Vector2f p(
                    g.originX + static_cast<float>(i) * g.cellSize, g.originY + static_cast<float>(j) * g.cellSize);
                // The reference is computed in double precision and rounded once at the end, so
                // its own error stays well below the limit.
                const auto truth = static_cast<float>(trueDistance(outlines, p.cast<double>()));
                deviceWorst =
                    std::max(deviceWorst, std::fabs(grid->at(i + static_cast<std::size_t>(g.nx) * j) - truth));
                processorWorst = std::max(processorWorst, std::fabs(f.outline().signedDistance(p) - truth));
            }
        }
        // Both sides are held to the geometry, because comparing them only with each other would
        // pass if they shared the same mistake.
        EXPECT_LE(deviceWorst, 1e-3f) << c.name;
        EXPECT_LE(processorWorst, 1e-3f) << c.name;
    }
}

// Forced, the distance cache of a profile leaf takes the device's grid (it
// passes the cache's own checks) and reads as the processor-built one.
TEST(GpuProfileGrid, TheDistanceCacheTakesTheDevicesGrid) {
    const auto mesher = gputest::forcedMesher();
    BRENMOOR_REQUIRE_GPU(mesher);
    const ProfileFixture f = segmentProfile();
    // The samples are filled by their first read: read them at once.
    const auto build = [&] {
        auto cache = PolygonSDFCache::build(
            f.polygon, f.segments, f.holePolygons, f.holeSegments, {-0.0137f, -0.0213f}, {8, 6}, 0.05f, 2);
        // The read forces the samples to be filled now, while the chosen sampler and the log
        // capture are in place. A cache that could not be built is returned as it is, for the
        // caller's check.
        if (cache) cache->grid();
        return cache;
    };
    // Both objects have to exist before build runs, because the log line it writes is the evidence
    // of which route filled the samples.
    DebugLogging debug;
    LogCapture log;
    const auto cache = build();
    ASSERT_TRUE(cache);
    const auto lines = log.take(AppLogCategory::mesh);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(" on GPU in "), std::string::npos) << lines[0];

    // A sampler that returns nothing makes the cache fill its samples on the processor, which
    // gives the reference.
    PolygonSDFCache::setGPUSamplerForTesting([](const auto&, const auto&) { return std::nullopt; });
    const auto processorCache = build();
    // The override is static state, so it is removed before the next assertion can leave the test
    // and pass it on to later ones.
    PolygonSDFCache::setGPUSamplerForTesting(nullptr);
    ASSERT_TRUE(processorCache);
    // The first line must be the new one, which relies on the earlier take having removed the
    // device's line.
    EXPECT_NE(log.take(AppLogCategory::mesh)[0].find(" on CPU in "), std::string::npos);
    // The points lie in the material, in the hole about (6, 2), above the dent in the top and just
    // outside the left edge, so both signs are read.
    for (const Vector2f& p : {Vector2f(1, 1), Vector2f(6.3f, 2.1f), Vector2f(3, 4.5f), Vector2f(-0.05f, 2)}) {
        EXPECT_NEAR(cache->evaluate(p), processorCache->evaluate(p), 2e-5f);
    }
}
