/*
 * Maps backends to string literals, so the returned views never dangle.
 */
#include "Design/Meshing/MeshExecutionBackend.hpp"

namespace brenmoor {

std::string_view debugLabel(MeshExecutionBackend backend) {
    switch (backend) {
        case MeshExecutionBackend::gpuDirect: return "GPU (direct)";
        case MeshExecutionBackend::gpuBooleanGrid: return "GPU (boolean grid)";
        case MeshExecutionBackend::cpuFallback: return "CPU (fallback)";
    }
    // Reached only by a value that is no enumerator, such as a cast integer.
    return "CPU (fallback)";
}

}  // namespace brenmoor
