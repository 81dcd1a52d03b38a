#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include <Eigen/Core>

namespace brenmoor {

// The records the graphics-processor kernels read, laid out byte for byte as
// the kernels' OpenCL C declares them: a `float4` (and a struct holding one)
// is 16-byte aligned there, `float2` 8-byte, `uint` and `float` 4-byte, and a
// 4×4 matrix is four `float4` columns. Every record below is plain data
// whose in-memory form is the buffer's bytes, so the host fills a struct and
// uploads it as it stands; the static_asserts hold the layout to the format.

static_assert(std::endian::native == std::endian::little, "the field buffers are little-endian");

struct alignas(16) GpuFloat4 {
    float x = 0, y = 0, z = 0, w = 0;
};

struct alignas(16) GpuUInt4 {
    std::uint32_t x = 0, y = 0, z = 0, w = 0;
};

// Column-major, the translation in the fourth column.
struct alignas(16) GpuFloat4x4 {
    GpuFloat4 columns[4];
};

struct alignas(8) GpuFloat2 {
    float x = 0, y = 0;
};

static_assert(sizeof(GpuFloat4) == 16 && alignof(GpuFloat4) == 16);
static_assert(sizeof(GpuUInt4) == 16 && alignof(GpuUInt4) == 16);
static_assert(sizeof(GpuFloat4x4) == 64 && alignof(GpuFloat4x4) == 16);
static_assert(sizeof(GpuFloat2) == 8 && alignof(GpuFloat2) == 8);

// A float3 as the buffers store it: (x, y, z, w).
inline GpuFloat4 gpuFloat4(const Eigen::Vector3f& v, float w = 0) { return {v.x(), v.y(), v.z(), w}; }

inline GpuFloat4x4 gpuFloat4x4(const Eigen::Matrix4f& m) {
    GpuFloat4x4 result;
    for (int c = 0; c < 4; ++c) result.columns[c] = {m(0, c), m(1, c), m(2, c), m(3, c)};
    return result;
}

inline GpuFloat4x4 gpuIdentity() { return gpuFloat4x4(Eigen::Matrix4f::Identity()); }

// The last 80 bytes of every leaf block: the leaf is evaluated at
// (worldToChild × (p, 1)).xyz and its distance multiplied by distanceScale.
// A disabled tail holds the identity and 1, so a kernel may apply it always.
struct alignas(16) GpuPreTransformTail {
    GpuFloat4x4 worldToChild = gpuIdentity();
    float distanceScale = 1;
    // 1 when a pre-transform applies, 0 when not.
    float enabled = 0;
    float reserved[2] = {0, 0};
};

static_assert(sizeof(GpuPreTransformTail) == 80 && alignof(GpuPreTransformTail) == 16);
static_assert(offsetof(GpuPreTransformTail, distanceScale) == 64);
static_assert(offsetof(GpuPreTransformTail, enabled) == 68);

inline constexpr std::size_t gpuHoleTableSize = 32;

// Entry i describes hole i: the index of its first element in the leaf's
// vertex data and its element count. Entries past the last hole are 0.
struct GpuHoleTables {
    std::uint32_t offsets[gpuHoleTableSize] = {};
    std::uint32_t counts[gpuHoleTableSize] = {};
};

static_assert(sizeof(GpuHoleTables) == 256);

enum class GpuLeafKind : std::uint32_t { extruded = 0, revolved = 1, lofted = 2, multiLofted = 3 };

// The 608-byte frame every leaf kind shares, so a tree's blocks are one array
// addressed by leaf index. The kind decides what the header words, the two
// matrices and the six parameters mean (the kind blocks below).
struct alignas(16) GpuLeafBlock {
    GpuLeafKind kind = GpuLeafKind::extruded;
    std::uint32_t headerWords[3] = {};
    GpuFloat4 bboxMin;
    GpuFloat4 bboxMax;
    GpuFloat4x4 matrices[2];
    GpuFloat4 kindParams[6];
    GpuHoleTables holes;
    GpuPreTransformTail tail;
};

static_assert(sizeof(GpuLeafBlock) == 608 && alignof(GpuLeafBlock) == 16);
static_assert(offsetof(GpuLeafBlock, headerWords) == 4);
static_assert(offsetof(GpuLeafBlock, bboxMin) == 16 && offsetof(GpuLeafBlock, bboxMax) == 32);
static_assert(offsetof(GpuLeafBlock, matrices) == 48 && offsetof(GpuLeafBlock, kindParams) == 176);
static_assert(offsetof(GpuLeafBlock, holes) == 272 && offsetof(GpuLeafBlock, tail) == 528);

// Kind 0. The vertex data is the outline's points followed by each hole's
// (GpuFloat2) when outerSegmentCount is 0, else the outline's curve records
// followed by each hole's (GpuCurveSegment); hole offsets count elements.
struct alignas(16) GpuExtrudedBlock {
    GpuLeafKind kind = GpuLeafKind::extruded;
    std::uint32_t outerCount = 0;
    // Every hole of the leaf, also those past the table's 32.
    std::uint32_t holeCount = 0;
    std::uint32_t outerSegmentCount = 0;
    // The leaf's box grown by 2.
    GpuFloat4 bboxMin;
    GpuFloat4 bboxMax;
    GpuFloat4x4 w2s;
    GpuFloat4x4 s2w;
    // (bottomZ, topZ, edgeRadius, 0).
    GpuFloat4 heights;
    GpuFloat4 unusedParams[5];
    GpuHoleTables holes;
    GpuPreTransformTail tail;
};

// Kind 1. The vertex data is the profile's points (axial, radial) followed by
// each hole's, as GpuFloat2.
struct alignas(16) GpuRevolvedBlock {
    GpuLeafKind kind = GpuLeafKind::revolved;
    std::uint32_t outerCount = 0;
    std::uint32_t holeCount = 0;
    std::uint32_t unusedWord = 0;
    // The leaf's box grown by 2.
    GpuFloat4 bboxMin;
    GpuFloat4 bboxMax;
    GpuFloat4x4 unusedMatrices[2];
    // (axisTolerance, 0, 0, 0): edges within it of the axis are not measured;
    // all zero when no edge lies on the axis.
    GpuFloat4 axisEdges;
    GpuFloat4 axisOrigin;
    GpuFloat4 axisDir;
    GpuFloat4 radialBase;
    GpuFloat4 tangentBase;
    // (startAngle, endAngle, 1 for a full turn else 0, edgeRadius).
    GpuFloat4 sweep;
    GpuHoleTables holes;
    GpuPreTransformTail tail;
};

// Kind 2. The vertex data is records of six floats, a start point then its
// end point: the outerCount outer records, then each hole pair's; hole
// offsets count floats.
struct alignas(16) GpuLoftBlock {
    GpuLeafKind kind = GpuLeafKind::lofted;
    std::uint32_t outerCount = 0;
    // Hole pairs written, at most 32.
    std::uint32_t holeCount = 0;
    std::uint32_t unusedWord = 0;
    GpuFloat4 bboxMin;
    GpuFloat4 bboxMax;
    GpuFloat4x4 unusedMatrices[2];
    // (0, edgeRadius, 0, 0).
    GpuFloat4 rounding;
    GpuFloat4 startNormal;
    GpuFloat4 startOrigin;
    GpuFloat4 endNormal;
    GpuFloat4 endOrigin;
    GpuFloat4 startU;
    GpuHoleTables holes;
    GpuPreTransformTail tail;
};

// Kind 3. The vertex data is floats: params (S), segTanA (S − 1), segTanB
// (S − 1), the section origins and normals (3S each), then every section's
// points (3·S·M), sections in order.
struct alignas(16) GpuMultiLoftBlock {
    GpuLeafKind kind = GpuLeafKind::multiLofted;
    std::uint32_t pointsPerSection = 0;
    std::uint32_t unusedWord = 0;
    std::uint32_t sectionCount = 0;
    GpuFloat4 bboxMin;
    GpuFloat4 bboxMax;
    GpuFloat4x4 unusedMatrices[2];
    // (0, edgeRadius, 0, 0).
    GpuFloat4 rounding;
    GpuFloat4 firstNormal;
    GpuFloat4 firstOrigin;
    GpuFloat4 lastNormal;
    GpuFloat4 lastOrigin;
    GpuFloat4 firstU;
    GpuHoleTables unusedTables;
    GpuPreTransformTail tail;
};

static_assert(sizeof(GpuExtrudedBlock) == 608 && offsetof(GpuExtrudedBlock, heights) == 176);
static_assert(offsetof(GpuExtrudedBlock, w2s) == 48 && offsetof(GpuExtrudedBlock, s2w) == 112);
static_assert(sizeof(GpuRevolvedBlock) == 608 && offsetof(GpuRevolvedBlock, axisOrigin) == 192);
static_assert(offsetof(GpuRevolvedBlock, tangentBase) == 240 && offsetof(GpuRevolvedBlock, sweep) == 256);
static_assert(sizeof(GpuLoftBlock) == 608 && offsetof(GpuLoftBlock, rounding) == 176);
static_assert(offsetof(GpuLoftBlock, startU) == 256 && offsetof(GpuLoftBlock, holes) == 272);
static_assert(sizeof(GpuMultiLoftBlock) == 608 && offsetof(GpuMultiLoftBlock, sectionCount) == 12);
static_assert(offsetof(GpuMultiLoftBlock, firstU) == 256 && offsetof(GpuMultiLoftBlock, tail) == 528);

// Any kind block seen through the shared frame.
template <class KindBlock>
GpuLeafBlock asLeafBlock(const KindBlock& block) {
    return std::bit_cast<GpuLeafBlock>(block);
}

// The frame read as the block of its kind (the caller checked the kind).
template <class KindBlock>
KindBlock asKindBlock(const GpuLeafBlock& block) {
    return std::bit_cast<KindBlock>(block);
}

// One record of an extruded leaf's curved outline: CurveSegment2D's fields,
// copied field for field.
struct alignas(16) GpuCurveSegment {
    std::uint32_t kind = 0;
    std::uint32_t pad0 = 0;
    GpuFloat2 from;
    GpuFloat2 to;
    GpuFloat2 center;
    GpuFloat4 params;
    GpuFloat4 params2;
};

static_assert(sizeof(GpuCurveSegment) == 64 && offsetof(GpuCurveSegment, from) == 8);
static_assert(offsetof(GpuCurveSegment, to) == 16 && offsetof(GpuCurveSegment, center) == 24);
static_assert(offsetof(GpuCurveSegment, params) == 32 && offsetof(GpuCurveSegment, params2) == 48);

}  // namespace brenmoor
