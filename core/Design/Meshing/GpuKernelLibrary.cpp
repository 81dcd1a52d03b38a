#include "Design/Meshing/GpuKernelLibrary.hpp"

namespace brenmoor {

std::span<const char* const> GpuKernelLibrary::kernelNames() {
    static constexpr const char* names[] = {"sdf_sample_profile_2d", "project_vertices"};
    return names;
}

}  // namespace brenmoor
