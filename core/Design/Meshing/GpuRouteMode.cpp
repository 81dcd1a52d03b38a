/*
 * Looks a mode's text up in a small table; the environment reader falls back to automatic when
 * nothing matches.
 */
#include "Design/Meshing/GpuRouteMode.hpp"

#include <cstdlib>
#include <utility>

namespace brenmoor {

namespace {

constexpr std::pair<GpuRouteMode, std::string_view> gpuRouteModeTexts[] = {
    {GpuRouteMode::force, "force"},
    {GpuRouteMode::off, "off"},
};

}  // namespace

std::optional<GpuRouteMode> GpuRouteModes::fromText(std::string_view text) {
    for (const auto& [mode, name] : gpuRouteModeTexts) {
        if (name == text) return mode;
    }
    return std::nullopt;
}

GpuRouteMode GpuRouteModes::fromEnvironment() {
    const char* value = std::getenv("BRENMOOR_GPU");
    // Null is tested first, since a string_view must not be built from it; matching is exact, so
    // "Force" gives automatic.
    return value ? fromText(value).value_or(GpuRouteMode::automatic) : GpuRouteMode::automatic;
}

}  // namespace brenmoor
