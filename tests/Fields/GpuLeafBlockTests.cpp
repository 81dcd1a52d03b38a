#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <variant>
#include <vector>

#include "Design/Fields/SDFDataPacker.hpp"
#include "Design/Fields/SDFExtrudedPolygon.hpp"
#include "Design/Fields/SDFLoftedPolygon.hpp"
#include "Design/Fields/SDFMultiLoftedPolygon.hpp"
#include "Design/Fields/SDFRevolvedPolygon.hpp"
#include "LogCapture.hpp"
#include "ProfileBodies.hpp"

using namespace brenmoor;
using namespace profilebodies;
using Eigen::Vector2d;
using Eigen::Vector3f;

namespace {

// A block is read back through byte offsets, as a kernel reads it, so the
// expectations below follow the buffer format rather than the struct names.
using Bytes = std::vector<std::byte>;

Bytes blockBytes(const GpuLeafBlock& block) {
    Bytes bytes(sizeof block);
    std::memcpy(bytes.data(), &block, sizeof block);
    return bytes;
}

std::uint32_t wordAt(const Bytes& bytes, std::size_t offset) {
    std::uint32_t value;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

float floatAt(const Bytes& bytes, std::size_t offset) {
    float value;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

using Float4 = std::array<float, 4>;
using Words4 = std::array<std::uint32_t, 4>;

// One expectation on a block: four words, or a float4, at a byte offset.
struct BlockRow {
    std::size_t offset;
    std::variant<Words4, Float4> value;
};

constexpr Float4 zero4{0, 0, 0, 0};

// The 16-byte rows of a column-major 4×4 matrix at `offset`.
std::vector<BlockRow> matrixRows(std::size_t offset, const Eigen::Matrix4f& m) {
    std::vector<BlockRow> rows;
    for (int c = 0; c < 4; ++c) rows.push_back({offset + 16 * c, Float4{m(0, c), m(1, c), m(2, c), m(3, c)}});
    return rows;
}

std::vector<BlockRow> zeroRange(std::size_t from, std::size_t to) {
    std::vector<BlockRow> rows;
    for (std::size_t at = from; at < to; at += 16) rows.push_back({at, zero4});
    return rows;
}

// The disabled tail: identity, then (1, 0, 0, 0).
std::vector<BlockRow> disabledTail() {
    auto rows = matrixRows(528, Eigen::Matrix4f::Identity());
    rows.push_back({592, Float4{1, 0, 0, 0}});
    return rows;
}

void expectFields(const GpuLeafBlock& block, const std::vector<std::vector<BlockRow>>& groups, const char* what) {
    const Bytes bytes = blockBytes(block);
    ASSERT_EQ(bytes.size(), 608u) << what;
    for (const auto& group : groups) {
        for (const auto& field : group) {
            for (int lane = 0; lane < 4; ++lane) {
                const std::size_t at = field.offset + 4 * lane;
                if (const auto* words = std::get_if<Words4>(&field.value)) {
                    EXPECT_EQ(wordAt(bytes, at), (*words)[lane]) << what << ", byte " << at;
                } else {
                    EXPECT_NEAR(floatAt(bytes, at), std::get<Float4>(field.value)[lane], 1e-5f)
                        << what << ", byte " << at;
                }
            }
        }
    }
}

std::vector<float> floatsOf(const Bytes& bytes) {
    std::vector<float> floats(bytes.size() / 4);
    std::memcpy(floats.data(), bytes.data(), floats.size() * 4);
    return floats;
}

std::vector<std::uint32_t> wordsOf(const Bytes& bytes, std::size_t offset, std::size_t count) {
    std::vector<std::uint32_t> words(count);
    for (std::size_t i = 0; i < count; ++i) words[i] = wordAt(bytes, offset + 4 * i);
    return words;
}

void expectFloats(const std::vector<float>& actual, std::size_t from, const std::vector<float>& expected,
                  const char* what) {
    ASSERT_GE(actual.size(), from + expected.size()) << what;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(actual[from + i], expected[i], 1e-5f) << what << ", float " << from + i;
    }
}

// Arcs of a circle each cut from its own element: the outline keeps its
// curves instead of falling back to the polygon.
Segments separateArcs(Eigen::Vector2d center, double radius, int pieces) {
    Segments arcs = circleArcs(center, radius, pieces);
    for (auto& arc : arcs) arc.sourceElementID = nextObjectId();
    return arcs;
}

class GpuLeafBlockTest : public ::testing::Test {
protected:
    std::shared_ptr<Design> design = Design::create();
    LogCapture log;
};

}  // namespace

// ---- The four kinds of block, against the geometry the fixtures mean ----

TEST_F(GpuLeafBlockTest, ExtrudedRectangleBlockHoldsItsFrameHeightsAndPoints) {
    // A 4 × 3 rectangle on the XY plane, extruded 5 up, sharp.
    const SDFExtrudedPolygon leaf(*extrusion(design, rectangle(0, 0, 4, 3), 5), *design, std::nullopt, 0);
    const auto packed = SDFDataPacker::packExtruded(leaf);
    expectFields(packed.params,
                 {{{0, Words4{0, 4, 0, 0}}, {16, Float4{-2, -2, -2, 0}}, {32, Float4{6, 5, 7, 0}}},
                  matrixRows(48, Eigen::Matrix4f::Identity()),
                  matrixRows(112, Eigen::Matrix4f::Identity()),
                  {{176, Float4{0, 5, 0, 0}}},
                  zeroRange(192, 528),
                  disabledTail()},
                 "extruded rectangle");
    expectFloats(floatsOf(packed.vertices), 0, {0, 0, 4, 0, 4, 3, 0, 3}, "extruded rectangle points");
    EXPECT_EQ(packed.vertices.size(), 32u);
}

TEST_F(GpuLeafBlockTest, ExtrudedBlockOnTheZXPlaneCarriesBothMatrices) {
    // The ZX plane: sketch x along world −x, sketch y along world z, the
    // normal along +y. A 1 × 2 rectangle extruded 3 fills x ∈ [−1, 0],
    // y ∈ [0, 3], z ∈ [0, 2]; the frame is a swap of axes, its own inverse.
    const int planeZX = 2;
    const SDFExtrudedPolygon leaf(
        *extrusion(design, rectangle(0, 0, 1, 2), 3, ExtrusionDirection::positive, planeZX), *design, std::nullopt, 0);
    Eigen::Matrix4f frame;
    frame << -1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1;
    expectFields(SDFDataPacker::packExtruded(leaf).params,
                 {{{0, Words4{0, 4, 0, 0}}, {16, Float4{-3, -2, -2, 0}}, {32, Float4{2, 5, 4, 0}}},
                  matrixRows(48, frame),
                  matrixRows(112, frame),
                  {{176, Float4{0, 3, 0, 0}}}},
                 "extrusion on ZX");
}

TEST_F(GpuLeafBlockTest, RevolvedBlocksHoldAxisBasesSweepAndProfile) {
    // The square x ∈ [1, 2], y ∈ [0, 1] about the y axis: a ring of square
    // section, outer radius 2. Profile points are (along the axis, from it).
    const struct {
        const char* what;
        double degrees;
        Float4 sweep;
    } cases[] = {
        {"full turn", 360, {0, 6.283185f, 1, 0}},
        {"quarter turn", 90, {0, 1.5707963f, 0, 0}},
    };
    for (const auto& c : cases) {
        const SDFRevolvedPolygon leaf(
            *revolution(design, rectangle(1, 0, 1, 1), {0, 0}, {0, 1}, c.degrees), *design, std::nullopt, 0);
        const auto packed = SDFDataPacker::packRevolved(leaf);
        // The leaf's box is the axis segment grown by the largest radius on
        // every axis, for a wedge as for a full turn; packed grown by 2.
        expectFields(packed.params,
                     {{{0, Words4{1, 4, 0, 0}}, {16, Float4{-4, -4, -4, 0}}, {32, Float4{4, 5, 4, 0}}},
                      zeroRange(48, 192),
                      {{192, zero4},
                       {208, Float4{0, 1, 0, 0}},
                       {224, Float4{1, 0, 0, 0}},
                       {240, Float4{0, 0, -1, 0}},
                       {256, c.sweep}},
                      zeroRange(272, 528),
                      disabledTail()},
                     c.what);
        expectFloats(floatsOf(packed.vertices), 0, {0, 1, 0, 2, 1, 2, 1, 1}, c.what);
    }
}

TEST_F(GpuLeafBlockTest, LoftBlockHoldsPlanesAxisRoundingAndCorrespondingRecords) {
    // A square of half-width 2 at z = 0 lofted to one of half-width 1 at z = 4.
    const int top = horizontalPlane(design, 4);
    const SDFLoftedPolygon leaf(*loft(0, square(2), top, square(1)), *design, std::nullopt, 0.25f);
    const auto packed = SDFDataPacker::packLofted(leaf);
    ASSERT_TRUE(packed);
    expectFields(packed->params,
                 {{{0, Words4{2, 4, 0, 0}}, {16, Float4{-2, -2, 0, 0}}, {32, Float4{2, 2, 4, 0}}},
                  zeroRange(48, 176),
                  {{176, Float4{0, 0.25f, 0, 0}},
                   {192, Float4{0, 0, 1, 0}},
                   {208, zero4},
                   {224, Float4{0, 0, 1, 0}},
                   {240, Float4{0, 0, 4, 0}},
                   {256, Float4{1, 0, 0, 0}}},
                  zeroRange(272, 528),
                  disabledTail()},
                 "loft");
    // Record i: start corner i, then the end corner it joins.
    expectFloats(floatsOf(packed->vertices), 0,
                 {-2, -2, 0, -1, -1, 4, 2, -2, 0, 1, -1, 4, 2, 2, 0, 1, 1, 4, -2, 2, 0, -1, 1, 4}, "loft records");
    EXPECT_EQ(packed->vertices.size(), 4u * 24u);
}

TEST_F(GpuLeafBlockTest, MultiLoftBlockHoldsEndPlanesAndTheSectionData) {
    // Squares of half-width 1, 2 and 1 on z = 0, 1 and 3.
    const int middle = horizontalPlane(design, 1), top = horizontalPlane(design, 3);
    const SDFMultiLoftedPolygon leaf(
        *multiLoft({0, middle, top}, {square(1), square(2), square(1)}), *design, std::nullopt, 0);
    const auto packed = SDFDataPacker::packMultiLofted(leaf);
    ASSERT_TRUE(packed);
    const Vector3f boxMin = leaf.bboxMin, boxMax = leaf.bboxMax;
    expectFields(packed->params,
                 {{{0, Words4{3, 4, 0, 3}},
                   {16, Float4{boxMin.x(), boxMin.y(), boxMin.z(), 0}},
                   {32, Float4{boxMax.x(), boxMax.y(), boxMax.z(), 0}}},
                  zeroRange(48, 176),
                  {{176, zero4},
                   {192, Float4{0, 0, 1, 0}},
                   {208, zero4},
                   {224, Float4{0, 0, 1, 0}},
                   {240, Float4{0, 0, 3, 0}},
                   {256, Float4{1, 0, 0, 0}}},
                  zeroRange(272, 528),
                  disabledTail()},
                 "multi-section loft");
    // 9·3 − 2 + 3·3·4 floats: params, tangent factors, origins, normals, points.
    const auto floats = floatsOf(packed->vertices);
    ASSERT_EQ(floats.size(), 61u);
    expectFloats(floats, 0, {0, 1.0f / 3, 1}, "params");
    expectFloats(floats, 3, {leaf.segTanA[0], leaf.segTanA[1], leaf.segTanB[0], leaf.segTanB[1]}, "tangent factors");
    expectFloats(floats, 7, {0, 0, 0, 0, 0, 1, 0, 0, 3}, "origins");
    expectFloats(floats, 16, {0, 0, 1, 0, 0, 1, 0, 0, 1}, "normals");
    expectFloats(floats, 25, {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0}, "first section");
    expectFloats(floats, 37, {-2, -2, 1, 2, -2, 1, 2, 2, 1, -2, 2, 1}, "second section");
}

// ---- Hole tables ----

TEST_F(GpuLeafBlockTest, HoleTablesIndexTheElementsAfterTheOutline) {
    auto body = extrusion(design, square(10), 2);
    body->holes = std::vector<Outline>{regularPolygon(3, 1, {-4, 0}), regularPolygon(5, 1, {4, 0})};
    const auto packed = SDFDataPacker::packExtruded(SDFExtrudedPolygon(*body, *design, std::nullopt, 0));
    const Bytes bytes = blockBytes(packed.params);
    EXPECT_EQ(wordsOf(bytes, 0, 4), (std::vector<std::uint32_t>{0, 4, 2, 0}));
    EXPECT_EQ(wordsOf(bytes, 272, 3), (std::vector<std::uint32_t>{4, 7, 0}));
    EXPECT_EQ(wordsOf(bytes, 400, 3), (std::vector<std::uint32_t>{3, 5, 0}));
    EXPECT_EQ(packed.vertices.size(), 96u);
}

TEST_F(GpuLeafBlockTest, CurvedOutlinePacksItsCurveRecordsFieldForField) {
    // A circle of six arcs with a hole of two arcs: the curved form.
    auto body = extrusion(design, regularPolygon(6, 10), 2);
    body->curvedBoundary = separateArcs({0, 0}, 10, 6);
    body->holes = std::vector<Outline>{regularPolygon(8, 2, {3, 0})};
    body->curvedHoles = std::vector<Segments>{circleArcs({3, 0}, 2, 2, true)};
    const SDFExtrudedPolygon leaf(*body, *design, std::nullopt, 0);
    ASSERT_TRUE(leaf.segments);
    const auto packed = SDFDataPacker::packExtruded(leaf);
    const Bytes bytes = blockBytes(packed.params);
    EXPECT_EQ(wordAt(bytes, 8), 1u);
    EXPECT_EQ(wordAt(bytes, 12), 6u);
    EXPECT_EQ(wordAt(bytes, 272), 6u);
    EXPECT_EQ(wordAt(bytes, 400), 2u);
    ASSERT_EQ(packed.vertices.size(), 8u * 64u);
    // Record 1 is the arc from 60° to 120° of radius 10 about the origin.
    const auto floats = floatsOf(packed.vertices);
    const std::size_t r = 16;
    EXPECT_EQ(wordAt(packed.vertices, 64), static_cast<std::uint32_t>(CurveSegment2D::Kind::circleArc));
    expectFloats(
        floats, r + 2, {5, 8.660254f, -5, 8.660254f, 0, 0, 10, 0, 0, 1.0471976f, 2.0943951f, 0, 0, 0}, "arc record");
    // The hole's records run clockwise: lane 1 of params2.
    expectFloats(floats, 7 * 16 + 13, {1}, "clockwise flag");
}

TEST_F(GpuLeafBlockTest, CurvedFormPacksHolesWithoutCurvesAsTheirPolygonsLines) {
    // The processor subtracts a hole without curves by its polygon; the
    // kernels read one kind of record per leaf, so that polygon goes as
    // line records rather than being left out (which would fill the hole).
    const struct {
        const char* what;
        std::optional<std::vector<Segments>> curvedHoles;
        std::vector<std::uint32_t> offsets, counts;
    } cases[] = {
        {"no curved holes", std::nullopt, {6, 14}, {8, 8}},
        {"second hole without curves", std::vector<Segments>{circleArcs({3, 0}, 1, 2, true), {}}, {6, 8}, {2, 8}},
    };
    for (const auto& c : cases) {
        auto body = extrusion(design, regularPolygon(6, 10), 2);
        body->curvedBoundary = separateArcs({0, 0}, 10, 6);
        const Outline second = regularPolygon(8, 1, {-3, 0});
        body->holes = std::vector<Outline>{regularPolygon(8, 1, {3, 0}), second};
        body->curvedHoles = c.curvedHoles;
        const SDFExtrudedPolygon leaf(*body, *design, std::nullopt, 0);
        ASSERT_TRUE(leaf.segments) << c.what;
        const auto packed = SDFDataPacker::packExtruded(leaf);
        const Bytes bytes = blockBytes(packed.params);
        EXPECT_EQ(wordAt(bytes, 8), 2u) << c.what;
        EXPECT_EQ(wordsOf(bytes, 272, 3), (std::vector<std::uint32_t>{c.offsets[0], c.offsets[1], 0})) << c.what;
        EXPECT_EQ(wordsOf(bytes, 400, 3), (std::vector<std::uint32_t>{c.counts[0], c.counts[1], 0})) << c.what;
        ASSERT_EQ(packed.vertices.size(), 64u * (6 + c.counts[0] + c.counts[1])) << c.what;
        // The second hole's first record: a line from its first corner to its second.
        const auto floats = floatsOf(packed.vertices);
        const std::size_t first = 16 * c.offsets[1];
        EXPECT_EQ(wordAt(packed.vertices, 4 * first), static_cast<std::uint32_t>(CurveSegment2D::Kind::line));
        expectFloats(floats, first + 2,
                     {float(second[0].x()), float(second[0].y()), float(second[1].x()), float(second[1].y())}, c.what);
        // The leaf's own value inside the hole: outside the solid.
        EXPECT_GT(leaf.evaluate({-3, 0, 1}), 0) << c.what;
    }
}

TEST_F(GpuLeafBlockTest, HolesPastTheTableStayInTheDataWithOneWarning) {
    const struct {
        int holes;
        bool warned;
    } cases[] = {{32, false}, {33, true}};
    for (const auto& c : cases) {
        log.clear();
        auto body = extrusion(design, square(100), 2);
        std::vector<Outline> holes;
        for (int k = 0; k < c.holes; ++k) holes.push_back(square(1, -90 + 5 * k, 0));
        body->holes = holes;
        const auto packed = SDFDataPacker::packExtruded(SDFExtrudedPolygon(*body, *design, std::nullopt, 0));
        const Bytes bytes = blockBytes(packed.params);
        EXPECT_EQ(wordAt(bytes, 8), static_cast<std::uint32_t>(c.holes));
        EXPECT_EQ(wordAt(bytes, 272 + 4 * 31), 4u + 4 * 31) << "the 32nd hole's offset";
        EXPECT_EQ(wordAt(bytes, 400 + 4 * 31), 4u);
        EXPECT_EQ(packed.vertices.size(), 8u * (4 + 4 * c.holes)) << "every hole's points";
        const std::string warning =
            "[SDFDataPacker] 33 extrude holes exceed GPU cap 32; extras dropped from GPU mesh/preview.";
        EXPECT_EQ(log.contains(warning), c.warned) << c.holes << " holes";
    }
}

TEST_F(GpuLeafBlockTest, LoftHolePairsAreIndexedInFloats) {
    const int top = horizontalPlane(design, 5);
    const std::vector<Outline> holes{regularPolygon(10, 1, {-4, 0}), regularPolygon(12, 1, {4, 0})};
    const SDFLoftedPolygon leaf(
        *loft(0, regularPolygon(40, 10), top, regularPolygon(40, 10), holes, holes), *design, std::nullopt, 0);
    const auto packed = SDFDataPacker::packLofted(leaf);
    ASSERT_TRUE(packed);
    const Bytes bytes = blockBytes(packed->params);
    EXPECT_EQ(wordsOf(bytes, 4, 2), (std::vector<std::uint32_t>{40, 2}));
    EXPECT_EQ(wordsOf(bytes, 272, 3), (std::vector<std::uint32_t>{240, 300, 0}));
    EXPECT_EQ(wordsOf(bytes, 400, 3), (std::vector<std::uint32_t>{10, 12, 0}));
    EXPECT_EQ(packed->vertices.size(), 62u * 24u);
}

// ---- The tail ----

TEST_F(GpuLeafBlockTest, ApplyingAPreTransformRewritesOnlyTheTail) {
    const SDFExtrudedPolygon leaf(*extrusion(design, rectangle(0, 0, 4, 3), 5), *design, std::nullopt, 0);
    GpuLeafBlock block = SDFDataPacker::packExtruded(leaf).params;
    const Bytes before = blockBytes(block);
    Eigen::Matrix4f m = Eigen::Matrix4f::Identity();
    m.block<3, 1>(0, 3) = Vector3f(-1, 2, -3);
    m(0, 0) = 0.5f;
    SDFDataPacker::applyPreTransform(block, m, 2);
    const Bytes after = blockBytes(block);
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + 528, after.begin()));
    auto tail = matrixRows(528, m);
    tail.push_back({592, Float4{2, 1, 0, 0}});
    expectFields(block, {tail}, "enabled tail");
}
