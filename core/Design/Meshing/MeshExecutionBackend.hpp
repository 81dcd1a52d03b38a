#pragma once

#include <string_view>

namespace brenmoor {

// Where a dual-contouring mesh was made; its label travels with the mesh
// into results, the cache and the logs.
enum class MeshExecutionBackend { gpuDirect, gpuBooleanGrid, cpuFallback };

// "GPU (direct)", "GPU (boolean grid)", "CPU (fallback)".
std::string_view debugLabel(MeshExecutionBackend backend);

}  // namespace brenmoor
