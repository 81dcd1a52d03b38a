// The distances of packed leaves and trees (FieldBuffers.cl), as the
// processor's leaves compute them, and the two grid samplers:
// "sdf_sample_grid" (one packed leaf) and "sdf_sample_grid_csg" (a packed
// tree). Needs the profile distances of ProfileDistance.cl.

#define FIELD_GREATEST_FLOAT 3.402823466e+38f
#define FIELD_HALF_TURN 3.1415925f

// The 56-byte grid block of every volume-grid kernel. Grid vertex (i, j, k)
// is at origin + (i, j, k) · cellSize, its value at i + vx·(j + vy·k).
typedef struct {
    uint nx, ny, nz, pad0;
    float originX, originY, originZ;
    float cellSizeX, cellSizeY, cellSizeZ;
    uint vx, vy, vz, pad1;
} DCGridParams;

static float3 gridVertex(__global const DCGridParams* g, uint i, uint j, uint k) {
    return (float3)(g->originX + (float)i * g->cellSizeX, g->originY + (float)j * g->cellSizeY,
                    g->originZ + (float)k * g->cellSizeZ);
}

static float subtractHole(float d, float hole) { return d < -hole ? -hole : d; }

static float fieldExactIntersect(float a, float b) {
    const float u = fieldPickMax(a, 0.0f), v = fieldPickMax(b, 0.0f);
    return fieldPickMin(fieldPickMax(a, b), 0.0f) + sqrt(u * u + v * v);
}

// Outline minus holes: points (float2) or, with segments, curve records.
static float packedProfileDistance(__global const LeafBlock* block, __global const float* data, uint outerCount,
                                   uint segmentCount, float2 q) {
    const uint holes = min(block->headerWords[1], FIELD_HOLE_TABLE_SIZE);
    if (segmentCount > 0) {
        __global const CurveSegment2D* records = (__global const CurveSegment2D*)data;
        float d = signedDistanceToCurvedBoundary(q, records, segmentCount);
        for (uint h = 0; h < holes; ++h) {
            if (block->holeCounts[h] == 0) continue;
            d = subtractHole(d, signedDistanceToCurvedBoundary(q, records + block->holeOffsets[h], block->holeCounts[h]));
        }
        return d;
    }
    __global const float2* points = (__global const float2*)data;
    float d = signedDistanceToPolygon(q, points, outerCount);
    for (uint h = 0; h < holes; ++h) {
        d = subtractHole(d, signedDistanceToPolygon(q, points + block->holeOffsets[h], block->holeCounts[h]));
    }
    return d;
}

static float extrudedDistance(__global const LeafBlock* block, __global const float* data, float3 p) {
    const FieldMatrix w2s = block->matrices[0];
    const float3 q = fieldMatrixApply(&w2s, p);
    const float d = packedProfileDistance(block, data, block->headerWords[0], block->headerWords[2], q.xy);
    const float4 heights = block->kindParams[0];
    const float caps = fieldPickMax(q.z - heights.y, heights.x - q.z);
    return heights.z > 0.0f ? fieldSmoothMax(d, caps, heights.z) : fieldPickMax(d, caps);
}

static float revolvedDistance(__global const LeafBlock* block, __global const float* data, float3 p) {
    const float3 w = p - block->kindParams[1].xyz;
    const float3 axis = block->kindParams[2].xyz;
    const float axial = dot(w, axis);
    const float3 radial = w - axial * axis;
    const float2 q = (float2)(axial, length(radial));
    const float axisTolerance = block->kindParams[0].x;
    float d;
    if (axisTolerance > 0.0f) {
        __global const float2* points = (__global const float2*)data;
        d = signedDistanceOffAxis(q, points, block->headerWords[0], axisTolerance);
        const uint holes = min(block->headerWords[1], FIELD_HOLE_TABLE_SIZE);
        for (uint h = 0; h < holes; ++h) {
            d = subtractHole(d, signedDistanceOffAxis(q, points + block->holeOffsets[h], block->holeCounts[h],
                                                      axisTolerance));
        }
    } else {
        d = packedProfileDistance(block, data, block->headerWords[0], 0, q);
    }
    const float4 sweep = block->kindParams[5];
    if (sweep.z > 0.5f) return d;
    const float u = dot(radial, block->kindParams[3].xyz), v = dot(radial, block->kindParams[4].xyz);
    const float startFace = sin(sweep.x) * u - cos(sweep.x) * v;
    const float endFace = cos(sweep.y) * v - sin(sweep.y) * u;
    // Up to a half turn both half-spaces must hold; beyond it either.
    const float wedge = sweep.y - sweep.x <= FIELD_HALF_TURN ? (endFace >= startFace ? endFace : startFace)
                                                             : (endFace <= startFace ? endFace : startFace);
    return sweep.w > 0.0f ? fieldSmoothMax(d, wedge, sweep.w) : fieldPickMax(d, wedge);
}

static float3 normalizeOrZ(float3 v) {
    const float n = length(v);
    return n > 1e-8f ? v / n : (float3)(0.0f, 0.0f, 1.0f);
}

// Rodrigues' rotation of v carrying the unit direction `from` onto `to`.
static float3 rotateFromTo(float3 v, float3 from, float3 to) {
    const float c = dot(from, to);
    if (c >= 1.0f) return v;
    if (c <= -1.0f) return -v;
    const float3 axis = cross(from, to);
    const float s = length(axis);
    if (!(s > 1e-12f)) return c > 0.0f ? v : -v;
    const float3 k = axis / s;
    return v * c + cross(k, v) * s + k * dot(k, v) * (1.0f - c);
}

// One step of the polygon rule: the nearest squared distance and the sign,
// flipped when the three crossing conditions all hold or none does.
static void polygonEdge(float2 q, float2 previous, float2 current, float* best, float* sign) {
    const float2 e = previous - current, w = q - current;
    const float h = fieldPickMax(fieldPickMin((w.x * e.x + w.y * e.y) / (e.x * e.x + e.y * e.y), 1.0f), 0.0f);
    const float dx = w.x - e.x * h, dy = w.y - e.y * h;
    *best = fieldPickMin(*best, dx * dx + dy * dy);
    const bool c1 = q.y >= current.y, c2 = q.y < previous.y, c3 = e.x * w.y > e.y * w.x;
    if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) *sign = -*sign;
}

typedef struct {
    float3 origin, u, v;
} SectionFrame;

static float2 inSection(const SectionFrame* f, float3 world) {
    const float3 d = world - f->origin;
    return (float2)(dot(d, f->u), dot(d, f->v));
}

// The loop of `count` records at `first` interpolated at t.
static float loftLoopDistance(__global const float* records, uint count, float t, const SectionFrame* f, float2 q) {
    if (count < 3) return FIELD_GREATEST_FLOAT;
    const float s = 1.0f - t;
    float best = FIELD_GREATEST_FLOAT, sign = 1.0f;
    __global const float* last = records + 6 * (count - 1);
    float2 previous = inSection(f, (float3)(last[0], last[1], last[2]) * s + (float3)(last[3], last[4], last[5]) * t);
    for (uint i = 0; i < count; ++i) {
        __global const float* r = records + 6 * i;
        const float2 current = inSection(f, (float3)(r[0], r[1], r[2]) * s + (float3)(r[3], r[4], r[5]) * t);
        polygonEdge(q, previous, current, &best, &sign);
        previous = current;
    }
    return sign * sqrt(best);
}

static float joinSideAndCaps(float d, float c, float r) {
    return r > 0.0f ? fieldSmoothMax(d, c, r) : fieldExactIntersect(d, c);
}

static float loftDistance(__global const LeafBlock* block, __global const float* data, float3 p) {
    const float3 startNormal = block->kindParams[1].xyz, startOrigin = block->kindParams[2].xyz;
    const float3 endNormal = block->kindParams[3].xyz, endOrigin = block->kindParams[4].xyz;
    const float a = dot(startNormal, p - startOrigin), b = dot(endNormal, p - endOrigin);
    const float t = fabs(a - b) < 1e-9f ? 0.5f : clamp(a / (a - b), 0.0f, 1.0f);
    const float3 n = normalizeOrZ(startNormal + (endNormal - startNormal) * t);
    SectionFrame f;
    f.origin = startOrigin + (endOrigin - startOrigin) * t;
    f.u = rotateFromTo(block->kindParams[5].xyz, startNormal, n);
    f.v = cross(n, f.u);
    const float2 q = inSection(&f, p);
    float d = loftLoopDistance(data, block->headerWords[0], t, &f, q);
    const uint holes = min(block->headerWords[1], FIELD_HOLE_TABLE_SIZE);
    for (uint h = 0; h < holes; ++h) {
        if (block->holeCounts[h] < 3) continue;
        d = subtractHole(d, loftLoopDistance(data + block->holeOffsets[h], block->holeCounts[h], t, &f, q));
    }
    return joinSideAndCaps(d, fieldPickMax(-a, b), block->kindParams[0].y);
}

// The Hermite curve from p1 (tangent (p2 − p0)·tA) to p2 (tangent
// (p3 − p1)·tB), per coordinate as P1 + m0·t + c2·t² + c3·t³.
static float3 catmullRom4(float3 p0, float3 p1, float3 p2, float3 p3, float t, float tA, float tB) {
    const float3 m0 = (p2 - p0) * tA, m1 = (p3 - p1) * tB, d = p2 - p1;
    const float3 c2 = 3.0f * d - 2.0f * m0 - m1, c3 = m0 - 2.0f * d + m1;
    const float t2 = t * t, t3 = t * t * t;
    return p1 + m0 * t + c2 * t2 + c3 * t3;
}

static float3 loadPoint(__global const float* f, uint index) {
    return (float3)(f[3 * index], f[3 * index + 1], f[3 * index + 2]);
}

static float multiLoftDistance(__global const LeafBlock* block, __global const float* data, float3 p) {
    const uint m = block->headerWords[0], n = block->headerWords[2];
    __global const float* params = data;
    __global const float* tanA = data + n;
    __global const float* tanB = data + 2 * n - 1;
    __global const float* origins = data + 3 * n - 2;
    __global const float* normals = data + 6 * n - 2;
    __global const float* points = data + 9 * n - 2;
    const float3 firstNormal = block->kindParams[1].xyz, firstOrigin = block->kindParams[2].xyz;
    const float a = dot(firstNormal, p - firstOrigin);
    const float b = dot(block->kindParams[3].xyz, p - block->kindParams[4].xyz);
    const float s = fabs(a - b) < 1e-9f ? 0.5f : clamp(a / (a - b), 0.0f, 1.0f);
    // The segment of s and the local parameter in it.
    int seg = 0;
    float t = 0.0f;
    if (s > params[0]) {
        if (s >= params[n - 1]) {
            seg = (int)n - 2;
            t = 1.0f;
        } else {
            seg = (int)n - 2;
            for (int i = 0; i <= (int)n - 3; ++i) {
                if (s <= params[i + 1]) {
                    seg = i;
                    break;
                }
            }
            t = clamp((s - params[seg]) / fmax(params[seg + 1] - params[seg], 1e-6f), 0.0f, 1.0f);
        }
    }
    const int last = (int)n - 1;
    const uint i0 = (uint)clamp(seg - 1, 0, last), i1 = (uint)clamp(seg, 0, last);
    const uint i2 = (uint)clamp(seg + 1, 0, last), i3 = (uint)clamp(seg + 2, 0, last);
    const float tA = tanA[seg], tB = tanB[seg];
    const float3 normal = normalizeOrZ(catmullRom4(loadPoint(normals, i0), loadPoint(normals, i1),
                                                   loadPoint(normals, i2), loadPoint(normals, i3), t, tA, tB));
    SectionFrame f;
    f.origin = catmullRom4(loadPoint(origins, i0), loadPoint(origins, i1), loadPoint(origins, i2),
                           loadPoint(origins, i3), t, tA, tB);
    f.u = rotateFromTo(block->kindParams[5].xyz, firstNormal, normal);
    f.v = cross(normal, f.u);
    const float2 q = inSection(&f, p);
    float best = FIELD_GREATEST_FLOAT, sign = 1.0f;
    float2 previous = (float2)(0.0f, 0.0f);
    for (uint k = 0; k <= m; ++k) {
        // Vertex m − 1 first, as the edge from the last vertex to the first.
        const uint v = k == 0 ? m - 1 : k - 1;
        const float3 point = catmullRom4(loadPoint(points, i0 * m + v), loadPoint(points, i1 * m + v),
                                         loadPoint(points, i2 * m + v), loadPoint(points, i3 * m + v), t, tA, tB);
        const float2 current = inSection(&f, point);
        if (k > 0) polygonEdge(q, previous, current, &best, &sign);
        previous = current;
    }
    return joinSideAndCaps(sign * sqrt(best), fieldPickMax(-a, b), block->kindParams[0].y);
}

// The leaf's distance at world point p, through its tail.
static float packedLeafDistance(__global const LeafBlock* block, __global const float* data, float3 p) {
    const float3 q = leafPoint(block, p);
    float d;
    switch (block->kind) {
        case FIELD_LEAF_EXTRUDED: d = extrudedDistance(block, data, q); break;
        case FIELD_LEAF_REVOLVED: d = revolvedDistance(block, data, q); break;
        case FIELD_LEAF_LOFTED: d = loftDistance(block, data, q); break;
        case FIELD_LEAF_MULTI_LOFTED: d = multiLoftDistance(block, data, q); break;
        default: d = FIELD_GREATEST_FLOAT; break;
    }
    return block->tail.distanceScale * d;
}

// The packed tree's distance at p: its postfix program over a stack.
static float packedTreeDistance(__global const LeafBlock* leaves, __global const uchar* vertices,
                                __global const uint* vertexOffsets, __global const CSGNodeGPU* nodes, uint nodeCount,
                                float3 p) {
    float stack[CSG_MAX_STACK];
    int top = 0;
    for (uint i = 0; i < nodeCount; ++i) {
        const CSGNodeGPU node = nodes[i];
        if (node.op == CSG_OP_LEAF) {
            if (top >= CSG_MAX_STACK) return FIELD_GREATEST_FLOAT;
            stack[top++] = packedLeafDistance(leaves + node.leafIndex,
                                              leafVertexData(vertices, vertexOffsets, node.leafIndex), p);
        } else if (node.op == CSG_OP_OFFSET) {
            if (top < 1) return FIELD_GREATEST_FLOAT;
            stack[top - 1] -= node.blend;
        } else {
            if (top < 2) return FIELD_GREATEST_FLOAT;
            const float b = stack[--top];
            stack[top - 1] = csgCombine(node.op, stack[top - 1], b, node.blend);
        }
    }
    return top == 1 ? stack[0] : FIELD_GREATEST_FLOAT;
}

__kernel void sdf_sample_grid(__global const DCGridParams* grid, __global const LeafBlock* leaf,
                              __global const float* vertices, __global float* values) {
    const uint i = get_global_id(0), j = get_global_id(1), k = get_global_id(2);
    if (i >= grid->vx || j >= grid->vy || k >= grid->vz) return;
    values[i + grid->vx * (j + grid->vy * k)] = packedLeafDistance(leaf, vertices, gridVertex(grid, i, j, k));
}

__kernel void sdf_sample_grid_csg(__global const DCGridParams* grid, __global const LeafBlock* leaves,
                                  __global const uchar* vertices, __global const uint* vertexOffsets,
                                  __global const CSGNodeGPU* nodes, __global const uint* nodeCount,
                                  __global float* values) {
    const uint i = get_global_id(0), j = get_global_id(1), k = get_global_id(2);
    if (i >= grid->vx || j >= grid->vy || k >= grid->vz) return;
    values[i + grid->vx * (j + grid->vy * k)] =
        packedTreeDistance(leaves, vertices, vertexOffsets, nodes, *nodeCount, gridVertex(grid, i, j, k));
}
