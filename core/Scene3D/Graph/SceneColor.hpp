#pragma once

namespace brenmoor {

// A colour of the scene as the view draws it: red, green, blue and alpha from
// 0 to 1, in the platform's ordinary colour space.
struct SceneColor {
    float red = 0;
    float green = 0;
    float blue = 0;
    float alpha = 1;

    static constexpr SceneColor grey(float white, float alpha = 1) { return {white, white, white, alpha}; }
    constexpr SceneColor withAlpha(float newAlpha) const { return {red, green, blue, newAlpha}; }
    bool operator==(const SceneColor&) const = default;
};

}  // namespace brenmoor
