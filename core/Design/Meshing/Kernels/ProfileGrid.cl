// "sdf_sample_profile_2d": the profile's signed distance at every point of a
// planar grid, one thread per point, rows of constant y with x fastest.

#define BRENMOOR_MAX_PROFILE_HOLES 32

typedef struct {
    float originX;
    float originY;
    float cellSize;
    uint nx;
    uint ny;
    uint outerCount;
    uint mode;  // 0 polygons, 1 curve segments
    uint holeCount;
    uint holeOffsets[BRENMOOR_MAX_PROFILE_HOLES];
    uint holeCounts[BRENMOOR_MAX_PROFILE_HOLES];
} ProfileGridParams;

__kernel void sdf_sample_profile_2d(__global const ProfileGridParams* params, __global const float* geometry,
                                    __global float* out) {
    const uint i = get_global_id(0), j = get_global_id(1);
    if (i >= params->nx || j >= params->ny) return;
    const float2 p = (float2)(params->originX + (float)i * params->cellSize,
                              params->originY + (float)j * params->cellSize);
    float d;
    if (params->mode == 1) {
        __global const CurveSegment2D* segments = (__global const CurveSegment2D*)geometry;
        d = signedDistanceToCurvedBoundary(p, segments, params->outerCount);
        for (uint h = 0; h < params->holeCount; ++h) {
            d = fmax(d, -signedDistanceToCurvedBoundary(p, segments + params->holeOffsets[h], params->holeCounts[h]));
        }
    } else {
        __global const float2* vertices = (__global const float2*)geometry;
        d = signedDistanceToPolygon(p, vertices, params->outerCount);
        for (uint h = 0; h < params->holeCount; ++h) {
            d = fmax(d, -signedDistanceToPolygon(p, vertices + params->holeOffsets[h], params->holeCounts[h]));
        }
    }
    out[i + params->nx * j] = d;
}
