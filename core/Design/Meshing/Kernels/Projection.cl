// "project_vertices": each mesh vertex moved onto the leaf's zero level by
// at most two Newton steps along the field's gradient, as the processor
// projection does, and given the unit gradient there as its normal.

__kernel void project_vertices(__global const GpuLeafBlock* leaf, __global const float* vertices,
                               __global float4* positions, __global float4* normals, __global const uint* count) {
    const uint i = get_global_id(0);
    if (i >= *count) return;
    float3 x = positions[i].xyz;
    float3 g = leafGradient(leaf, vertices, x);
    for (int step = 0; step < 2; ++step) {
        const float value = leafValue(leaf, vertices, x);
        if (fabs(value) < 1e-6f) break;
        const float g2 = dot(g, g);
        if (g2 < 1e-10f) break;
        const float3 next = x - g * (value / g2);
        if (!isfinite(next.x) || !isfinite(next.y) || !isfinite(next.z)) break;
        x = next;
        g = leafGradient(leaf, vertices, x);
    }
    const float length = sqrt(dot(g, g));
    const float3 n = length > 1e-10f ? g / length : (float3)(0.0f, 1.0f, 0.0f);
    positions[i] = (float4)(x, 0.0f);
    normals[i] = (float4)(n, 0.0f);
}
