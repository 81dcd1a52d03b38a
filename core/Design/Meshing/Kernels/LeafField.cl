// The field of one packed profile leaf (the 608-byte leaf block and its
// vertex data), as the processor evaluates the leaf. Extruded leaves only;
// the host refuses the other kinds before it dispatches.

#define BRENMOOR_HOLE_TABLE_SIZE 32

typedef struct {
    float4 columns[4];
} GpuMatrix4;

typedef struct {
    uint kind;
    uint headerWords[3];
    float4 bboxMin;
    float4 bboxMax;
    GpuMatrix4 matrices[2];
    float4 kindParams[6];
    uint holeOffsets[BRENMOOR_HOLE_TABLE_SIZE];
    uint holeCounts[BRENMOOR_HOLE_TABLE_SIZE];
    GpuMatrix4 worldToChild;
    float distanceScale;
    float preTransformEnabled;
    float reserved[2];
} GpuLeafBlock;

// (m × (p, 1)).xyz, summed in the processor's order.
static float3 transformPoint(__global const GpuMatrix4* m, float3 p) {
    return m->columns[0].xyz * p.x + m->columns[1].xyz * p.y + m->columns[2].xyz * p.z + m->columns[3].xyz;
}

static float smoothMaxOf(float a, float b, float k) {
    const float u = fmax(a + k, 0.0f), w = fmax(b + k, 0.0f);
    return fmin(fmax(a, b), -k) + sqrt(u * u + w * w);
}

// Kind 0: the profile's distance in the sketch plane (curves when the
// outline has curve records, else polygons; holes through the table) met
// with the caps at bottomZ and topZ, rounded by edgeRadius.
static float extrudedLeafValue(__global const GpuLeafBlock* leaf, __global const float* vertices, float3 sketch) {
    const uint outerCount = leaf->headerWords[0];
    const uint holeCount = min(leaf->headerWords[1], (uint)BRENMOOR_HOLE_TABLE_SIZE);
    const uint outerSegmentCount = leaf->headerWords[2];
    const float2 p = sketch.xy;
    float d;
    if (outerSegmentCount > 0) {
        __global const CurveSegment2D* segments = (__global const CurveSegment2D*)vertices;
        d = signedDistanceToCurvedBoundary(p, segments, outerSegmentCount);
        for (uint h = 0; h < holeCount; ++h) {
            if (leaf->holeCounts[h] == 0) continue;
            d = fmax(d, -signedDistanceToCurvedBoundary(p, segments + leaf->holeOffsets[h], leaf->holeCounts[h]));
        }
    } else {
        __global const float2* points = (__global const float2*)vertices;
        d = signedDistanceToPolygon(p, points, outerCount);
        for (uint h = 0; h < holeCount; ++h) {
            d = fmax(d, -signedDistanceToPolygon(p, points + leaf->holeOffsets[h], leaf->holeCounts[h]));
        }
    }
    const float4 heights = leaf->kindParams[0];
    const float caps = fmax(sketch.z - heights.y, heights.x - sketch.z);
    return heights.z > 0.0f ? smoothMaxOf(d, caps, heights.z) : fmax(d, caps);
}

static float leafValue(__global const GpuLeafBlock* leaf, __global const float* vertices, float3 p) {
    const float3 q = transformPoint(&leaf->worldToChild, p);
    const float3 sketch = transformPoint(&leaf->matrices[0], q);
    return extrudedLeafValue(leaf, vertices, sketch) * leaf->distanceScale;
}

// Central differences, one thousandth apart, as the processor takes them
// where it has no closed form.
static float3 leafGradient(__global const GpuLeafBlock* leaf, __global const float* vertices, float3 p) {
    const float h = 0.001f;
    const float3 dx = (float3)(h, 0.0f, 0.0f), dy = (float3)(0.0f, h, 0.0f), dz = (float3)(0.0f, 0.0f, h);
    const float gx = leafValue(leaf, vertices, p + dx) - leafValue(leaf, vertices, p - dx);
    const float gy = leafValue(leaf, vertices, p + dy) - leafValue(leaf, vertices, p - dy);
    const float gz = leafValue(leaf, vertices, p + dz) - leafValue(leaf, vertices, p - dz);
    return (float3)(gx, gy, gz) / (2.0f * h);
}
