#pragma OPENCL FP_CONTRACT OFF

// The packed field buffers as the host's packer writes them
// (Design/Fields/GpuLeafBlock.hpp, CSGNodeGPU.hpp, PackedCSG.hpp): one
// 608-byte block per leaf, the leaves' vertex data, the per-leaf start of
// that data in 8-byte units and a postfix program of 16-byte records. The
// host asserts the same offsets; the field-buffer test compiles this file
// and compares them.

#define FIELD_LEAF_EXTRUDED 0u
#define FIELD_LEAF_REVOLVED 1u
#define FIELD_LEAF_LOFTED 2u
#define FIELD_LEAF_MULTI_LOFTED 3u
#define FIELD_HOLE_TABLE_SIZE 32u

#define CSG_OP_LEAF 0u
#define CSG_OP_UNION 1u
#define CSG_OP_INTERSECTION 2u
#define CSG_OP_DIFFERENCE 3u
#define CSG_OP_SMOOTH_UNION 4u
#define CSG_OP_SMOOTH_INTERSECTION 5u
#define CSG_OP_SMOOTH_DIFFERENCE 6u
#define CSG_OP_CHAMFER_UNION 7u
#define CSG_OP_CHAMFER_INTERSECTION 8u
#define CSG_OP_CHAMFER_DIFFERENCE 9u
#define CSG_OP_OFFSET 10u
#define CSG_MAX_LEAVES 16
#define CSG_MAX_STACK 12

#define FIELD_HALF_ROOT_TWO 0.70710677f

// Column-major; the translation is the fourth column.
typedef struct {
    float4 columns[4];
} FieldMatrix;

// The leaf is evaluated at worldToChild x (p, 1) and its distance scaled by
// distanceScale; a disabled tail is the identity and 1, so it is applied
// always.
typedef struct {
    FieldMatrix worldToChild;
    float distanceScale;
    float enabled;
    float2 reserved;
} PreTransformTail;

// The frame every kind shares. Per kind:
//   extruded:  header (outerCount, holeCount, outerSegmentCount);
//              matrices w2s, s2w; kindParams[0] (bottomZ, topZ, edgeRadius)
//   revolved:  header (outerCount, holeCount, 0); kindParams[0].x the axis
//              tolerance (0: every edge measured); [1..5] axisOrigin,
//              axisDir, radialBase, tangentBase, (startAngle, endAngle,
//              full turn 1/0, edgeRadius)
//   lofted:    header (outerCount, holeCount, 0); kindParams[0].y edgeRadius,
//              [1..5] startNormal, startOrigin, endNormal, endOrigin, startU
//   multi:     header (pointsPerSection, 0, sectionCount); kindParams as the
//              loft's for the first and last sections and firstU
// Boxes: the extruded and revolved boxes are the leaf's grown by 2.
typedef struct {
    uint kind;
    uint headerWords[3];
    float4 bboxMin;
    float4 bboxMax;
    FieldMatrix matrices[2];
    float4 kindParams[6];
    uint holeOffsets[FIELD_HOLE_TABLE_SIZE];
    uint holeCounts[FIELD_HOLE_TABLE_SIZE];
    PreTransformTail tail;
} LeafBlock;

typedef struct {
    uint op;
    uint leafIndex;
    float blend;
    uint pad;
} CSGNodeGPU;

static float3 fieldMatrixApply(const FieldMatrix* m, float3 p) {
    const float4 r = m->columns[0] * p.x + m->columns[1] * p.y + m->columns[2] * p.z + m->columns[3];
    return r.xyz;
}

// The point a leaf is evaluated at, in its own frame.
static float3 leafPoint(__global const LeafBlock* block, float3 world) {
    const FieldMatrix m = block->tail.worldToChild;
    return fieldMatrixApply(&m, world);
}

// The start of leaf i's vertex data: 16-byte aligned, so float4 and curve
// records read aligned.
static __global const float* leafVertexData(__global const uchar* vertices, __global const uint* vertexOffsets,
                                            uint leaf) {
    return (__global const float*)(vertices + 8u * (size_t)vertexOffsets[leaf]);
}

// The blends as the processor's boolean nodes compute them; the comparisons
// are written as there, so NaN and ties pick the same side.
static float fieldPickMin(float a, float b) { return a < b ? a : b; }
static float fieldPickMax(float a, float b) { return a > b ? a : b; }

static float fieldSmoothMin(float a, float b, float k) {
    const float ratio = ((b - a) * 0.5f) / k + 0.5f;
    const float h = ratio < 1.0f ? (ratio >= 0.0f ? ratio : 0.0f) : 1.0f;
    return (a * h + b * (1.0f - h)) - (k * h) * (1.0f - h);
}

static float fieldSmoothMax(float a, float b, float k) {
    const float u = fieldPickMax(a + k, 0.0f), v = fieldPickMax(b + k, 0.0f);
    return fieldPickMin(fieldPickMax(a, b), -k) + sqrt(u * u + v * v);
}

static float fieldChamferMin(float a, float b, float k) {
    return fieldPickMin(fieldPickMin(a, b), ((a + b) - k) * FIELD_HALF_ROOT_TWO);
}

static float fieldChamferMax(float a, float b, float k) {
    return fieldPickMax(fieldPickMax(a, b), ((a + b) + k) * FIELD_HALF_ROOT_TWO);
}

// One two-operand record: a is the older value.
static float csgCombine(uint op, float a, float b, float k) {
    switch (op) {
        case CSG_OP_UNION: return b < a ? b : a;
        case CSG_OP_INTERSECTION: return b > a ? b : a;
        case CSG_OP_DIFFERENCE: return a >= -b ? a : -b;
        case CSG_OP_SMOOTH_UNION: return fieldSmoothMin(a, b, k);
        case CSG_OP_SMOOTH_INTERSECTION: return fieldSmoothMax(a, b, k);
        case CSG_OP_SMOOTH_DIFFERENCE: return fieldSmoothMax(a, -b, k);
        case CSG_OP_CHAMFER_UNION: return fieldChamferMin(a, b, k);
        case CSG_OP_CHAMFER_INTERSECTION: return fieldChamferMax(a, b, k);
        case CSG_OP_CHAMFER_DIFFERENCE: return fieldChamferMax(a, -b, k);
        default: return a;
    }
}
