#pragma once

#include <array>
#include <cstdint>

#include "Scene3D/Graph/SceneColor.hpp"

namespace brenmoor::ScenePalette {

// Everything drawn for a sketch plane takes its hue from the plane's index
// modulo 5: lines and points, area fills (at alpha 0.15), the plane's square
// and its outline.
inline constexpr std::array<SceneColor, 5> lineColors{{
    {0.9f, 0.2f, 0.2f, 1.0f},
    {0.2f, 0.8f, 0.2f, 1.0f},
    {0.2f, 0.2f, 0.9f, 1.0f},
    {0.9f, 0.75f, 0.1f, 1.0f},
    {0.6f, 0.2f, 0.9f, 1.0f},
}};
inline constexpr std::array<SceneColor, 5> planeFillColors{{
    {1.0f, 0.4f, 0.4f, 0.15f},
    {0.4f, 1.0f, 0.4f, 0.15f},
    {0.4f, 0.4f, 1.0f, 0.15f},
    {1.0f, 0.85f, 0.2f, 0.15f},
    {0.7f, 0.3f, 1.0f, 0.15f},
}};
inline constexpr std::array<SceneColor, 5> planeBorderColors{{
    {1.0f, 0.3f, 0.3f, 0.6f},
    {0.3f, 1.0f, 0.3f, 0.6f},
    {0.3f, 0.3f, 1.0f, 0.6f},
    {1.0f, 0.85f, 0.2f, 0.6f},
    {0.7f, 0.3f, 1.0f, 0.6f},
}};

template <std::size_t N>
constexpr const SceneColor& entryForPlane(const std::array<SceneColor, N>& colors, std::int64_t planeIndex) {
    // Plane indices are list positions; a negative one still picks an entry.
    auto n = static_cast<std::int64_t>(N);
    return colors[static_cast<std::size_t>(((planeIndex % n) + n) % n)];
}

inline constexpr float areaFillAlpha = 0.15f;
inline constexpr float selectedAreaAlpha = 0.35f;
inline constexpr SceneColor wireframeColor{1.0f, 0.6f, 0.0f, 0.8f};
inline constexpr SceneColor anchorColor{0.35f, 0.55f, 0.55f, 0.75f};
inline constexpr SceneColor defaultBodyColor{0.7f, 0.72f, 0.75f, 1.0f};
inline constexpr SceneColor cyan{0, 1, 1, 1};
inline constexpr SceneColor black{0, 0, 0, 1};
inline constexpr SceneColor selectedPointEmission{0, 0.5f, 0.5f, 1};
inline constexpr SceneColor selectedBodyDiffuse{0.3f, 0.5f, 0.9f, 1.0f};
inline constexpr SceneColor selectedBodyEmission{0.1f, 0.2f, 0.4f, 1.0f};
inline constexpr SceneColor hoveredBodyDiffuse{0.55f, 0.62f, 0.78f, 1.0f};
inline constexpr SceneColor hoveredBodyEmission{0.12f, 0.16f, 0.26f, 1.0f};
inline constexpr SceneColor systemYellow{1.0f, 0.8f, 0.0f, 1.0f};

}  // namespace brenmoor::ScenePalette
