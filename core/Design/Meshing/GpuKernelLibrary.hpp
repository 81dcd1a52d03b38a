#pragma once

#include <span>
#include <string_view>

namespace brenmoor {

// The graphics-processor kernels: OpenCL C sources that the program carries
// as one text (generated at build time) and compiles once per process at
// the mesher's warm-up.
namespace GpuKernelLibrary {

// The whole library, shared functions first.
std::string_view source();

// The kernels the mesher builds, by name; a name missing from the compiled
// library disables graphics-processor meshing.
std::span<const char* const> kernelNames();

}  // namespace GpuKernelLibrary

}  // namespace brenmoor
