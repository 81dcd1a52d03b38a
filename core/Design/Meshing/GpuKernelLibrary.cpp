/*
 * Hands out the fixed list of kernel names as a span over a static constexpr array, so the view
 * stays valid for the whole run and callers need not copy it.
 */
#include "Design/Meshing/GpuKernelLibrary.hpp"

namespace brenmoor {

std::span<const char* const> GpuKernelLibrary::kernelNames() {
    static constexpr const char* names[] = {
        "sdf_sample_profile_2d", "project_vertices",   "sdf_sample_grid",    "sdf_sample_grid_csg", "edge_detect_x",
        "edge_detect_y",         "edge_detect_z",      "edge_detect_x_csg",  "edge_detect_y_csg",   "edge_detect_z_csg",
        "edge_detect_x_grid",    "edge_detect_y_grid", "edge_detect_z_grid", "qef_solve",           "compact_vertices",
        "generate_quads",        "accumulate_normals", "normalize_normals"};
    return names;
}

}  // namespace brenmoor
