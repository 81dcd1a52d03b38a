// "project_vertices": each mesh vertex moved onto a packed leaf's zero level
// (its distance as LeafFields.cl evaluates it, through the leaf's tail) by at
// most two Newton steps along the field's gradient, as the processor
// projection does, and given the unit gradient there as its normal.

// Central differences, one thousandth apart, as the processor takes them
// where it has no closed form.
static float3 projectionGradient(__global const LeafBlock* leaf, __global const float* vertices, float3 p) {
    const float h = 0.001f;
    const float3 dx = (float3)(h, 0.0f, 0.0f), dy = (float3)(0.0f, h, 0.0f), dz = (float3)(0.0f, 0.0f, h);
    const float gx = packedLeafDistance(leaf, vertices, p + dx) - packedLeafDistance(leaf, vertices, p - dx);
    const float gy = packedLeafDistance(leaf, vertices, p + dy) - packedLeafDistance(leaf, vertices, p - dy);
    const float gz = packedLeafDistance(leaf, vertices, p + dz) - packedLeafDistance(leaf, vertices, p - dz);
    return (float3)(gx, gy, gz) / (2.0f * h);
}

__kernel void project_vertices(__global const LeafBlock* leaf, __global const float* vertices,
                               __global float4* positions, __global float4* normals, __global const uint* count) {
    const uint i = get_global_id(0);
    if (i >= *count) return;
    float3 x = positions[i].xyz;
    float3 g = projectionGradient(leaf, vertices, x);
    for (int step = 0; step < 2; ++step) {
        const float value = packedLeafDistance(leaf, vertices, x);
        if (fabs(value) < 1e-6f) break;
        const float g2 = dot(g, g);
        if (g2 < 1e-10f) break;
        const float3 next = x - g * (value / g2);
        if (!isfinite(next.x) || !isfinite(next.y) || !isfinite(next.z)) break;
        x = next;
        g = projectionGradient(leaf, vertices, x);
    }
    const float length = sqrt(dot(g, g));
    const float3 n = length > 1e-10f ? g / length : (float3)(0.0f, 1.0f, 0.0f);
    positions[i] = (float4)(x, 0.0f);
    normals[i] = (float4)(n, 0.0f);
}
