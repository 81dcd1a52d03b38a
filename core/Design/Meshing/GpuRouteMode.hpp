#pragma once

#include <optional>
#include <string_view>

namespace brenmoor {

// Which OpenCL devices the graphics-processor route may use, from the
// environment variable BRENMOOR_GPU: unset (or any other text) is
// `automatic`, a real graphics processor or accelerator only, since on a
// device that is the processor itself the processor route is faster;
// "force" also takes such a device (tests and benchmarks); "off" disables the
// route.
enum class GpuRouteMode { automatic, force, off };

namespace GpuRouteModes {

// The mode a text names ("force", "off"), or nothing.
std::optional<GpuRouteMode> fromText(std::string_view text);

// The mode of this process, read from the environment.
GpuRouteMode fromEnvironment();

}  // namespace GpuRouteModes

}  // namespace brenmoor
