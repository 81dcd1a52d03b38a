// Dual contouring of a packed leaf or tree, or of values sampled
// beforehand, on the grid of a DCGridParams block, as the processor mesher
// does it: crossings by linear interpolation of the sampled values with the
// field's normal there (the values' own gradient without a field), one vertex per
// surface patch of a cell placed by the quadratic error of its crossings,
// two triangles per crossing edge. Inside is value <= 0.
//
// Edge slot of the edge from grid vertex v along axis a: 3·v + a. Cell
// (i, j, k) is i + nx·(j + ny·k); it keeps four 16-byte vertex records.

#define MESH_MAX_TRIANGLES 10000000u

static uint gridIndex(__global const DCGridParams* g, uint i, uint j, uint k) { return i + g->vx * (j + g->vy * k); }

// The field's unit gradient by central differences, the processor's default:
// step max(0.001, 0.0005·|p|∞), (0, 1, 0) where no direction can be formed.
#define FIELD_GRADIENT(distanceAt, p, out)                                                                          \
    do {                                                                                                          \
        const float h = fmax(0.001f, 0.0005f * fmax(fabs((p).x), fmax(fabs((p).y), fabs((p).z))));                 \
        const float3 g = (float3)(distanceAt((p) + (float3)(h, 0, 0)) - distanceAt((p) - (float3)(h, 0, 0)),      \
                                  distanceAt((p) + (float3)(0, h, 0)) - distanceAt((p) - (float3)(0, h, 0)),      \
                                  distanceAt((p) + (float3)(0, 0, h)) - distanceAt((p) - (float3)(0, 0, h)));     \
        const float len = length(g);                                                                              \
        (out) = len > 1e-10f ? g / len : (float3)(0.0f, 1.0f, 0.0f);                                              \
    } while (0)

// The edge of this thread, from grid vertex (i, j, k) along `axis`. False
// when it leaves the grid (its slot is left alone) or its ends are on one
// side (its slot is marked so); else its slot, start vertex, crossing point
// (still to receive its normal) and fraction of the edge.
static bool threadEdgeCrossing(__global const DCGridParams* g, __global const float* values,
                               __global uint* edgeExists, uint axis, uint* slot, uint3* vertex, float3* point,
                               float* fraction) {
    const uint i = get_global_id(0), j = get_global_id(1), k = get_global_id(2);
    const uint di = axis == 0, dj = axis == 1, dk = axis == 2;
    if (i + di >= g->vx || j + dj >= g->vy || k + dk >= g->vz) return false;
    *slot = 3 * gridIndex(g, i, j, k) + axis;
    *vertex = (uint3)(i, j, k);
    const float a = values[gridIndex(g, i, j, k)], b = values[gridIndex(g, i + di, j + dj, k + dk)];
    if ((a <= 0.0f) == (b <= 0.0f)) {
        edgeExists[*slot] = 0;
        return false;
    }
    const float sum = fabs(a) + fabs(b);
    const float t = sum > 1e-10f ? fabs(a) / sum : 0.5f;
    float3 p = gridVertex(g, i, j, k);
    const float3 end = gridVertex(g, i + di, j + dj, k + dk);
    if (axis == 0) p.x += t * (end.x - p.x);
    if (axis == 1) p.y += t * (end.y - p.y);
    if (axis == 2) p.z += t * (end.z - p.z);
    *point = p;
    *fraction = t;
    return true;
}

static void markCrossing(__global float4* edgePos, __global float4* edgeNormal, __global uint* edgeExists, uint slot,
                         float3 p, float3 n) {
    edgePos[slot] = (float4)(p, 0.0f);
    edgeNormal[slot] = (float4)(n, 0.0f);
    edgeExists[slot] = 1;
}

static void edgeDetectLeaf(__global const DCGridParams* g, __global const LeafBlock* leaf,
                           __global const float* vertices, __global const float* values, __global float4* edgePos,
                           __global float4* edgeNormal, __global uint* edgeExists, uint axis) {
    uint slot;
    uint3 v;
    float3 p;
    float t;
    if (!threadEdgeCrossing(g, values, edgeExists, axis, &slot, &v, &p, &t)) return;
    float3 n;
#define LEAF_AT(q) packedLeafDistance(leaf, vertices, q)
    FIELD_GRADIENT(LEAF_AT, p, n);
#undef LEAF_AT
    markCrossing(edgePos, edgeNormal, edgeExists, slot, p, n);
}

static void edgeDetectTree(__global const DCGridParams* g, __global const LeafBlock* leaves,
                           __global const uchar* vertices, __global const uint* vertexOffsets,
                           __global const CSGNodeGPU* nodes, uint nodeCount, __global const float* values,
                           __global float4* edgePos, __global float4* edgeNormal, __global uint* edgeExists,
                           uint axis) {
    uint slot;
    uint3 v;
    float3 p;
    float t;
    if (!threadEdgeCrossing(g, values, edgeExists, axis, &slot, &v, &p, &t)) return;
    float3 n;
#define TREE_AT(q) packedTreeDistance(leaves, vertices, vertexOffsets, nodes, nodeCount, q)
    FIELD_GRADIENT(TREE_AT, p, n);
#undef TREE_AT
    markCrossing(edgePos, edgeNormal, edgeExists, slot, p, n);
}

// The values' own gradient at grid vertex (i, j, k): central differences,
// one-sided on the grid's border.
static float gridSlope(__global const float* values, uint at, uint stride, uint index, uint count, float spacing) {
    const uint lo = index > 0 ? at - stride : at, hi = index + 1 < count ? at + stride : at;
    const float steps = (float)((index > 0) + (index + 1 < count));
    return steps > 0.0f ? (values[hi] - values[lo]) / (steps * spacing) : 0.0f;
}

static float3 gridGradient(__global const DCGridParams* g, __global const float* values, uint i, uint j, uint k) {
    const uint at = gridIndex(g, i, j, k);
    return (float3)(gridSlope(values, at, 1, i, g->vx, g->cellSizeX),
                    gridSlope(values, at, g->vx, j, g->vy, g->cellSizeY),
                    gridSlope(values, at, g->vx * g->vy, k, g->vz, g->cellSizeZ));
}

// Edge detection from values sampled beforehand, without the field: the
// crossing as above, its normal the grid gradient of the two ends blended
// at the crossing. Where that has no direction (or is not finite, as next
// to a refused value) the normal is the edge's axis, pointing outwards.
static void edgeDetectGrid(__global const DCGridParams* g, __global const float* values, __global float4* edgePos,
                           __global float4* edgeNormal, __global uint* edgeExists, uint axis) {
    uint slot;
    uint3 v;
    float3 p;
    float t;
    if (!threadEdgeCrossing(g, values, edgeExists, axis, &slot, &v, &p, &t)) return;
    const float3 start = gridGradient(g, values, v.x, v.y, v.z);
    const float3 end = gridGradient(g, values, v.x + (axis == 0), v.y + (axis == 1), v.z + (axis == 2));
    const float3 blended = start + t * (end - start);
    const float len = length(blended);
    float3 n;
    if (len > 1e-10f && isfinite(len)) {
        n = blended / len;
    } else {
        const float outwards = values[gridIndex(g, v.x, v.y, v.z)] <= 0.0f ? 1.0f : -1.0f;
        n = (float3)(axis == 0 ? outwards : 0.0f, axis == 1 ? outwards : 0.0f, axis == 2 ? outwards : 0.0f);
    }
    markCrossing(edgePos, edgeNormal, edgeExists, slot, p, n);
}

#define GRID_EDGE_KERNEL(name, axis)                                                                              \
    __kernel void name(__global const DCGridParams* g, __global const float* values, __global float4* edgePos,    \
                       __global float4* edgeNormal, __global uint* edgeExists) {                                  \
        edgeDetectGrid(g, values, edgePos, edgeNormal, edgeExists, axis);                                         \
    }
GRID_EDGE_KERNEL(edge_detect_x_grid, 0)
GRID_EDGE_KERNEL(edge_detect_y_grid, 1)
GRID_EDGE_KERNEL(edge_detect_z_grid, 2)

#define LEAF_EDGE_KERNEL(name, axis)                                                                              \
    __kernel void name(__global const DCGridParams* g, __global const LeafBlock* leaf,                            \
                       __global const float* vertices, __global const float* values, __global float4* edgePos,    \
                       __global float4* edgeNormal, __global uint* edgeExists) {                                  \
        edgeDetectLeaf(g, leaf, vertices, values, edgePos, edgeNormal, edgeExists, axis);                         \
    }
LEAF_EDGE_KERNEL(edge_detect_x, 0)
LEAF_EDGE_KERNEL(edge_detect_y, 1)
LEAF_EDGE_KERNEL(edge_detect_z, 2)

#define TREE_EDGE_KERNEL(name, axis)                                                                              \
    __kernel void name(__global const DCGridParams* g, __global const LeafBlock* leaves,                          \
                       __global const uchar* vertices, __global const uint* vertexOffsets,                        \
                       __global const CSGNodeGPU* nodes, __global const uint* nodeCount,                          \
                       __global const float* values, __global float4* edgePos, __global float4* edgeNormal,       \
                       __global uint* edgeExists) {                                                               \
        edgeDetectTree(g, leaves, vertices, vertexOffsets, nodes, *nodeCount, values, edgePos, edgeNormal,        \
                       edgeExists, axis);                                                                         \
    }
TREE_EDGE_KERNEL(edge_detect_x_csg, 0)
TREE_EDGE_KERNEL(edge_detect_y_csg, 1)
TREE_EDGE_KERNEL(edge_detect_z_csg, 2)

// The twelve edges of a cell: the axis, the offset of its start from the
// cell's corner 0, and its two corners (corner c = x + 2y + 4z).
__constant uint cellEdges[12][6] = {
    {0, 0, 0, 0, 0, 1}, {0, 0, 1, 0, 2, 3}, {0, 0, 0, 1, 4, 5}, {0, 0, 1, 1, 6, 7},
    {1, 0, 0, 0, 0, 2}, {1, 1, 0, 0, 1, 3}, {1, 0, 0, 1, 4, 6}, {1, 1, 0, 1, 5, 7},
    {2, 0, 0, 0, 0, 4}, {2, 1, 0, 0, 1, 5}, {2, 0, 1, 0, 2, 6}, {2, 1, 1, 0, 3, 7},
};

// The connected groups of inside corners along cube edges, in corner order;
// two bits of patch per corner.
static uint cellPatches(uint mask, uint* packedCorner) {
    int patchOf[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    uint patches = 0;
    for (int start = 0; start < 8; ++start) {
        if (((mask >> start) & 1) == 0 || patchOf[start] >= 0) continue;
        int stack[8];
        int top = 0;
        patchOf[start] = (int)patches;
        stack[top++] = start;
        while (top > 0) {
            const int corner = stack[--top];
            for (int bit = 1; bit <= 4; bit <<= 1) {
                const int neighbour = corner ^ bit;
                if (((mask >> neighbour) & 1) != 0 && patchOf[neighbour] < 0) {
                    patchOf[neighbour] = (int)patches;
                    stack[top++] = neighbour;
                }
            }
        }
        ++patches;
    }
    uint packed = 0;
    for (int corner = 0; corner < 8; ++corner) {
        if (patchOf[corner] >= 0) packed |= (uint)patchOf[corner] << (2 * corner);
    }
    *packedCorner = packed;
    return patches;
}

typedef struct {
    float a00, a01, a02, a11, a12, a22;
    float3 atb;
    float3 massSum;
    int count;
} Qef;

// x minimising |Mx − r| for the symmetric M: Jacobi rotations, then a
// pseudo-inverse without eigenvalues below 1e-4 of the largest.
static float3 qefSolveSymmetric(float m[3][3], float3 rIn) {
    float d[3][3], v[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) d[r][c] = m[r][c];
    for (int iteration = 0; iteration < 20; ++iteration) {
        const float a01 = fabs(d[0][1]), a02 = fabs(d[0][2]), a12 = fabs(d[1][2]);
        if (fmax(a01, fmax(a02, a12)) < 1e-6f) break;
        int p = 1, q = 2;
        if (a01 >= a02 && a01 >= a12) {
            p = 0;
            q = 1;
        } else if (a02 >= a12) {
            p = 0;
            q = 2;
        }
        const int k = 3 - p - q;
        const float dpp = d[p][p], dqq = d[q][q], dpq = d[p][q];
        const float theta = (dqq - dpp) / (2 * dpq);
        const float root = sqrt(theta * theta + 1);
        const float t = theta >= 0 ? 1 / (theta + root) : -1 / (root - theta);
        const float c = 1 / sqrt(t * t + 1);
        const float s = t * c;
        d[p][p] = c * c * dpp - 2 * s * c * dpq + s * s * dqq;
        d[q][q] = s * s * dpp + 2 * s * c * dpq + c * c * dqq;
        d[p][q] = 0;
        d[q][p] = 0;
        const float dkp = d[k][p], dkq = d[k][q];
        d[k][p] = d[p][k] = c * dkp - s * dkq;
        d[k][q] = d[q][k] = s * dkp + c * dkq;
        for (int i = 0; i < 3; ++i) {
            const float vip = v[i][p], viq = v[i][q];
            v[i][p] = c * vip - s * viq;
            v[i][q] = s * vip + c * viq;
        }
    }
    const float sigma[3] = {fabs(d[0][0]), fabs(d[1][1]), fabs(d[2][2])};
    const float tau = 1e-4f * fmax(sigma[0], fmax(sigma[1], sigma[2]));
    const float r[3] = {rIn.x, rIn.y, rIn.z};
    float y[3];
    for (int i = 0; i < 3; ++i) {
        const float vr = v[0][i] * r[0] + v[1][i] * r[1] + v[2][i] * r[2];
        y[i] = sigma[i] > tau ? vr / d[i][i] : 0.0f;
    }
    return (float3)(v[0][0] * y[0] + v[0][1] * y[1] + v[0][2] * y[2], v[1][0] * y[0] + v[1][1] * y[1] + v[1][2] * y[2],
                    v[2][0] * y[0] + v[2][1] * y[1] + v[2][2] * y[2]);
}

static float3 qefVertex(const Qef* q, float3 lo, float3 hi) {
    if (q->count < 1) return (lo + hi) * 0.5f;
    const float3 mass = q->massSum / (float)q->count;
    float m[3][3] = {{q->a00, q->a01, q->a02}, {q->a01, q->a11, q->a12}, {q->a02, q->a12, q->a22}};
    const float3 mMass = (float3)(m[0][0] * mass.x + m[0][1] * mass.y + m[0][2] * mass.z,
                                  m[1][0] * mass.x + m[1][1] * mass.y + m[1][2] * mass.z,
                                  m[2][0] * mass.x + m[2][1] * mass.y + m[2][2] * mass.z);
    const float3 vertex = mass + qefSolveSymmetric(m, q->atb - mMass);
    return fmin(fmax(vertex, lo), hi);
}

__kernel void qef_solve(__global const DCGridParams* g, __global const float4* edgePos,
                        __global const float4* edgeNormal, __global const uint* edgeExists, __global float4* cellPos,
                        __global uint* cellPatchCount, __global const float* values, __global uint* cellCornerPatch) {
    const uint i = get_global_id(0), j = get_global_id(1), k = get_global_id(2);
    if (i >= g->nx || j >= g->ny || k >= g->nz) return;
    const uint cell = i + g->nx * (j + g->ny * k);
    uint mask = 0;
    for (uint corner = 0; corner < 8; ++corner) {
        if (values[gridIndex(g, i + (corner & 1), j + ((corner >> 1) & 1), k + ((corner >> 2) & 1))] <= 0.0f) {
            mask |= 1u << corner;
        }
    }
    uint packedCorner = 0;
    const uint patches = (mask == 0 || mask == 255) ? 0 : cellPatches(mask, &packedCorner);
    cellPatchCount[cell] = patches;
    cellCornerPatch[cell] = packedCorner;
    if (patches == 0) return;
    Qef solvers[4];
    for (int p = 0; p < 4; ++p) {
        solvers[p].a00 = solvers[p].a01 = solvers[p].a02 = solvers[p].a11 = solvers[p].a12 = solvers[p].a22 = 0.0f;
        solvers[p].atb = solvers[p].massSum = (float3)(0.0f);
        solvers[p].count = 0;
    }
    for (int e = 0; e < 12; ++e) {
        const uint slot = 3 * gridIndex(g, i + cellEdges[e][1], j + cellEdges[e][2], k + cellEdges[e][3]) + cellEdges[e][0];
        if (edgeExists[slot] == 0) continue;
        const uint c0 = cellEdges[e][4], c1 = cellEdges[e][5];
        const uint insideCorner = ((mask >> c0) & 1) != 0 ? c0 : c1;
        Qef* q = &solvers[(packedCorner >> (2 * insideCorner)) & 3];
        const float3 p = edgePos[slot].xyz, n = edgeNormal[slot].xyz;
        const float distance = dot(n, p);
        q->a00 += n.x * n.x;
        q->a01 += n.x * n.y;
        q->a02 += n.x * n.z;
        q->a11 += n.y * n.y;
        q->a12 += n.y * n.z;
        q->a22 += n.z * n.z;
        q->atb += n * distance;
        q->massSum += p;
        q->count += 1;
    }
    const float3 lo = gridVertex(g, i, j, k), hi = gridVertex(g, i + 1, j + 1, k + 1);
    for (uint p = 0; p < patches; ++p) cellPos[4 * cell + p] = (float4)(qefVertex(&solvers[p], lo, hi), 0.0f);
}

__kernel void compact_vertices(__global const float4* cellPos, __global const uint* cellPatchCount,
                               __global const uint* cellOffset, __global float4* vertices, __global const uint* cells) {
    const uint cell = get_global_id(0);
    if (cell >= *cells) return;
    for (uint p = 0; p < cellPatchCount[cell]; ++p) vertices[cellOffset[cell] + p] = cellPos[4 * cell + p];
}

// The vertex of the patch of cell (ci, cj, ck) holding grid point `end`.
static uint patchVertex(__global const DCGridParams* g, __global const uint* cellOffset,
                        __global const uint* cellCornerPatch, int ci, int cj, int ck, uint ei, uint ej, uint ek) {
    const uint cell = (uint)ci + g->nx * ((uint)cj + g->ny * (uint)ck);
    const uint corner = (ei - (uint)ci) + 2 * (ej - (uint)cj) + 4 * (ek - (uint)ck);
    return cellOffset[cell] + ((cellCornerPatch[cell] >> (2 * corner)) & 3);
}

__kernel void generate_quads(__global const DCGridParams* g, __global const float* values,
                             __global const uint* edgeExists, __global const uint* cellPatchCount,
                             __global const uint* cellOffset, __global uint* triangles,
                             __global volatile uint* triangleCount, __global const uint* edgeCount,
                             __global const uint* cellCornerPatch) {
    const uint slot = get_global_id(0);
    if (slot >= *edgeCount) return;
    const uint axis = slot % 3, v = slot / 3;
    const uint i = v % g->vx, j = (v / g->vx) % g->vy, k = v / (g->vx * g->vy);
    // Edges leaving the grid were never written.
    if (i + (axis == 0) >= g->vx || j + (axis == 1) >= g->vy || k + (axis == 2) >= g->vz) return;
    if (edgeExists[slot] == 0) return;
    // The four cells around the edge, in the order of a turn about its axis.
    int cells[4][3];
    const int ii = (int)i, jj = (int)j, kk = (int)k;
    if (axis == 0) {
        const int c[4][3] = {{ii, jj - 1, kk - 1}, {ii, jj, kk - 1}, {ii, jj, kk}, {ii, jj - 1, kk}};
        for (int q = 0; q < 4; ++q) cells[q][0] = c[q][0], cells[q][1] = c[q][1], cells[q][2] = c[q][2];
    } else if (axis == 1) {
        const int c[4][3] = {{ii - 1, jj, kk - 1}, {ii - 1, jj, kk}, {ii, jj, kk}, {ii, jj, kk - 1}};
        for (int q = 0; q < 4; ++q) cells[q][0] = c[q][0], cells[q][1] = c[q][1], cells[q][2] = c[q][2];
    } else {
        const int c[4][3] = {{ii - 1, jj - 1, kk}, {ii, jj - 1, kk}, {ii, jj, kk}, {ii - 1, jj, kk}};
        for (int q = 0; q < 4; ++q) cells[q][0] = c[q][0], cells[q][1] = c[q][1], cells[q][2] = c[q][2];
    }
    for (int q = 0; q < 4; ++q) {
        if (cells[q][0] < 0 || cells[q][1] < 0 || cells[q][2] < 0 || cells[q][0] >= (int)g->nx ||
            cells[q][1] >= (int)g->ny || cells[q][2] >= (int)g->nz) {
            return;
        }
        if (cellPatchCount[(uint)cells[q][0] + g->nx * ((uint)cells[q][1] + g->ny * (uint)cells[q][2])] == 0) return;
    }
    // The inside end of the edge decides the patches and the facing.
    const bool startInside = values[gridIndex(g, i, j, k)] <= 0.0f;
    const uint ei = i + (!startInside && axis == 0), ej = j + (!startInside && axis == 1),
               ek = k + (!startInside && axis == 2);
    uint quad[4];
    for (int q = 0; q < 4; ++q) {
        quad[q] = patchVertex(g, cellOffset, cellCornerPatch, cells[q][0], cells[q][1], cells[q][2], ei, ej, ek);
    }
    const uint at = atomic_add(triangleCount, 2u);
    if (at + 2 > MESH_MAX_TRIANGLES) return;
    // Faced away from the inside: the turn order above runs counter-clockwise
    // about the axis, so an inside start looks along +axis.
    __global uint* t = triangles + 3 * at;
    if (startInside) {
        t[0] = quad[0], t[1] = quad[1], t[2] = quad[2];
        t[3] = quad[0], t[4] = quad[2], t[5] = quad[3];
    } else {
        t[0] = quad[0], t[1] = quad[2], t[2] = quad[1];
        t[3] = quad[0], t[4] = quad[3], t[5] = quad[2];
    }
}

// Adds to a float in global memory through its bits.
static void atomicAddFloat(__global volatile uint* target, float value) {
    uint old = *target, assumed;
    do {
        assumed = old;
        old = atomic_cmpxchg(target, assumed, as_uint(as_float(assumed) + value));
    } while (old != assumed);
}

__kernel void accumulate_normals(__global const float4* vertices, __global const uint* triangles,
                                 __global volatile uint* sumX, __global volatile uint* sumY,
                                 __global volatile uint* sumZ, __global const uint* triangleCount) {
    const uint t = get_global_id(0);
    if (t >= *triangleCount) return;
    const uint a = triangles[3 * t], b = triangles[3 * t + 1], c = triangles[3 * t + 2];
    const float3 n = cross(vertices[b].xyz - vertices[a].xyz, vertices[c].xyz - vertices[a].xyz);
    const uint corners[3] = {a, b, c};
    for (int q = 0; q < 3; ++q) {
        atomicAddFloat(sumX + corners[q], n.x);
        atomicAddFloat(sumY + corners[q], n.y);
        atomicAddFloat(sumZ + corners[q], n.z);
    }
}

__kernel void normalize_normals(__global const float* sumX, __global const float* sumY, __global const float* sumZ,
                                __global float4* normals, __global const uint* vertexCount) {
    const uint v = get_global_id(0);
    if (v >= *vertexCount) return;
    const float3 n = (float3)(sumX[v], sumY[v], sumZ[v]);
    const float len = length(n);
    normals[v] = (float4)(len > 1e-10f ? n / len : (float3)(0.0f, 1.0f, 0.0f), 0.0f);
}
