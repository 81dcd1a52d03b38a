/*
 * Holds the GLSL text that places and colours surfaces, field previews and sphere markers. The
 * surface shaders hand world-space positions and normals to one shared lighting function, which
 * the preview calls too, so a previewed body is lit by the same formulas as a mesh. Preview and
 * markers instead follow the eye's ray to the shape, discard pixels it misses and write the depth
 * of the point found, so they sort against meshes. The text is fixed at compile time, except the
 * lit surface's fragment shader, assembled on request. Stages and uniforms meet by name, so a
 * rename must reach every source using it.
 */
#include "View3D/SceneShaders.hpp"

#include <string>

namespace brenmoor::SceneShaders {

namespace {

// A macro and not a constant, because the compiler joins neighbouring string literals into one
// source and a variable cannot take part in that. GLSL allows nothing but blanks and comments
// ahead of the version line, so this stays the first piece of each source, and its newline keeps
// the next piece off the directive's own line. The shading and surface-main pieces further down
// are macros for the same reason. All three are undefined at the end of the file, so a new source
// that uses them has to stand before that point.
#define BRENMOOR_GLSL_HEADER "#version 330 core\n"

// Shading shared by ordinary surfaces and the field preview. lightingModel:
// 0 constant (unlit, alpha shown), 1 Blinn, 2 metal-rough reflecting the
// environment grey. A surface program fixes it, so that a software
// rasterizer runs only its own branch; the preview reads it as a uniform.
// A surface program fixes lightCount too: a software rasterizer runs a loop
// to a uniform count on every pixel with its lights fetched lane by lane,
// which cost the plate's lit body nearly half its shading. It fixes whether
// the mesh's normals can be taken as interpolated: a software rasterizer
// runs both sides of a branch, so the fallback for a missing or zero normal
// (the face's own, from the position's derivatives) costs every pixel.
#define BRENMOOR_GLSL_SHADING                                                                                          \
    "uniform vec4 diffuse;\n"                                                                                          \
    "uniform vec4 emission;\n"                                                                                         \
    "uniform vec4 specular;\n"                                                                                         \
    "uniform float shininess;\n"                                                                                       \
    "uniform float metalness;\n"                                                                                       \
    "uniform float roughness;\n"                                                                                       \
    "uniform float alphaScale;\n"                                                                                      \
    "uniform vec3 ambient;\n"                                                                                          \
    "uniform vec3 environment;\n"                                                                                      \
    "uniform vec3 lightDirections[4];\n"                                                                               \
    "uniform vec3 lightColors[4];\n"                                                                                   \
    "uniform vec3 eye;\n"                                                                                              \
    "uniform vec3 forward;\n"                                                                                          \
    "uniform int orthographic;\n"                                                                                      \
    "vec3 towardsViewer(vec3 p) { return orthographic == 1 ? -forward : normalize(eye - p); }\n"                       \
    "vec4 shadeSurface(vec3 p, vec3 n) {\n"                                                                            \
    "    vec3 glow = emission.rgb * emission.a;\n"                                                                     \
    "    float alpha = diffuse.a * alphaScale;\n"                                                                      \
    "    if (lightingModel == 0) return vec4(diffuse.rgb + glow, alpha);\n"                                            \
    "    vec3 v = towardsViewer(p);\n"                                                                                 \
    "    vec3 color = glow;\n"                                                                                         \
    "    if (lightingModel == 1) {\n"                                                                                  \
    "        color += ambient * diffuse.rgb;\n"                                                                        \
    "        float exponent = max(shininess * 128.0, 1.0);\n"                                                          \
    "        for (int i = 0; i < lightCount; ++i) {\n"                                                                 \
    "            vec3 l = -lightDirections[i];\n"                                                                      \
    "            float nl = max(dot(n, l), 0.0);\n"                                                                    \
    "            color += lightColors[i] * diffuse.rgb * nl;\n"                                                        \
    "            if (nl > 0.0) {\n"                                                                                    \
    "                float nh = max(dot(n, normalize(l + v)), 0.0);\n"                                                 \
    "                color += lightColors[i] * specular.rgb * specular.a * pow(nh, exponent);\n"                       \
    "            }\n"                                                                                                  \
    "        }\n"                                                                                                      \
    "        return vec4(color, alpha);\n"                                                                             \
    "    }\n"                                                                                                          \
    "    vec3 albedo = diffuse.rgb * (1.0 - metalness);\n"                                                             \
    "    vec3 f0 = mix(vec3(0.04), diffuse.rgb, metalness);\n"                                                         \
    "    float a = max(roughness * roughness, 0.002);\n"                                                               \
    "    float nv = max(dot(n, v), 1e-4);\n"                                                                           \
    "    vec3 fresnelView = f0 + (max(vec3(1.0 - roughness), f0) - f0) * pow(1.0 - nv, 5.0);\n"                        \
    "    color += (ambient + 0.5 * environment) * albedo + environment * fresnelView * (1.0 - 0.5 * roughness);\n"     \
    "    for (int i = 0; i < lightCount; ++i) {\n"                                                                     \
    "        vec3 l = -lightDirections[i];\n"                                                                          \
    "        float nl = max(dot(n, l), 0.0);\n"                                                                        \
    "        if (nl <= 0.0) continue;\n"                                                                               \
    "        vec3 h = normalize(l + v);\n"                                                                             \
    "        float nh = max(dot(n, h), 0.0);\n"                                                                        \
    "        float d = a * a / (3.14159265 * pow(nh * nh * (a * a - 1.0) + 1.0, 2.0));\n"                              \
    "        float k = (roughness + 1.0) * (roughness + 1.0) / 8.0;\n"                                                 \
    "        float g = nl / (nl * (1.0 - k) + k) * nv / (nv * (1.0 - k) + k);\n"                                       \
    "        vec3 f = f0 + (1.0 - f0) * pow(1.0 - max(dot(h, v), 0.0), 5.0);\n"                                        \
    "        vec3 spec = d * g * f / (4.0 * nl * nv + 1e-4);\n"                                                        \
    "        color += lightColors[i] * (albedo * (1.0 - f) + spec * 3.14159265) * nl;\n"                               \
    "    }\n"                                                                                                          \
    "    return vec4(color, alpha);\n"                                                                                 \
    "}\n"

}  // namespace

// Positions pass through world space on their way to clip space, because the eye and the light
// directions are compared with them there. The normal needs its own matrix, as uneven scaling
// would tilt it: doubling x turns a plane with normal (1, 1, 0) into one with normal (0.5, 1, 0),
// not (2, 1, 0). It leaves here at whatever length it has, since interpolation changes the length
// anyway and the fragment shader normalizes it. A const pointer at namespace scope is private to
// its file by default; the extern declaration in the included header is what lets other files link
// to it.
const char* const surfaceVertex = BRENMOOR_GLSL_HEADER "layout(location = 0) in vec3 position;\n"
                                                       "layout(location = 1) in vec3 normal;\n"
                                                       "uniform mat4 model;\n"
                                                       "uniform mat4 viewProjection;\n"
                                                       "uniform mat3 normalMatrix;\n"
                                                       "out vec3 worldPosition;\n"
                                                       "out vec3 worldNormal;\n"
                                                       "void main() {\n"
                                                       "    vec4 world = model * vec4(position, 1.0);\n"
                                                       "    worldPosition = world.xyz;\n"
                                                       "    worldNormal = normalMatrix * normal;\n"
                                                       "    gl_Position = viewProjection * world;\n"
                                                       "}\n";

// Must follow the shading piece, which defines towardsViewer and shadeSurface, and the three
// constants that surfaceFragment writes. The length test comes before normalize because opposite
// normals cancel: halfway between (0, 0, 1) and (0, 0, -1) the interpolated value is zero, and
// normalizing it would give no usable direction. With normalsNeverCancel true the condition is
// settled at once and hasNormals has no effect, so that variant suits only meshes that do supply
// normals. An interpolated normal is flipped on back faces, so both sides are lit; the
// derivatives' cross product has no dependable sign, so it is turned towards the viewer instead.
#define BRENMOOR_GLSL_SURFACE_MAIN                                                                                     \
    "in vec3 worldPosition;\n"                                                                                         \
    "in vec3 worldNormal;\n"                                                                                           \
    "uniform int hasNormals;\n"                                                                                        \
    "out vec4 fragColor;\n"                                                                                            \
    "void main() {\n"                                                                                                  \
    "    vec3 n;\n"                                                                                                    \
    "    if (normalsNeverCancel || (hasNormals == 1 && dot(worldNormal, worldNormal) > 0.0)) {\n"                      \
    "        n = normalize(worldNormal);\n"                                                                            \
    "        if (!gl_FrontFacing) n = -n;\n"                                                                           \
    "    } else {\n"                                                                                                   \
    "        n = normalize(cross(dFdx(worldPosition), dFdy(worldPosition)));\n"                                        \
    "        if (dot(n, towardsViewer(worldPosition)) < 0.0) n = -n;\n"                                                \
    "    }\n"                                                                                                          \
    "    fragColor = shadeSurface(worldPosition, n);\n"                                                                \
    "}\n"

// Each different set of arguments gives a different text, and so a program of its own to compile;
// a caller that draws often should keep the program instead of asking again per frame. Nothing is
// checked here: lightCount has to lie between 0 and 4, because the loops index arrays of four
// lights with it. At 0 the loops do not run, leaving emission plus the ambient term, and for
// metal-rough the environment's share as well. A lightingModel other than 0 or 1 falls through to
// the metal-rough branch. Passing true for normalsNeverCancel is a promise about the mesh that the
// shader does not verify.
std::string surfaceFragment(int lightingModel, int lightCount, bool normalsNeverCancel) {
    // The constants come between the version line and the shading piece, because GLSL wants a name
    // declared before the functions that read it; the preview declares lightingModel and
    // lightCount as uniforms at the same place. For (1, 2, true) the text after the version line
    // starts with "const int lightingModel = 1;", "const int lightCount = 2;" and "const bool
    // normalsNeverCancel = true;", each on its own line. The first plus joins a literal to the
    // std::string from to_string, which makes the whole chain string concatenation. The choice
    // between "true" and "false" needs its parentheses, since plus binds tighter than the
    // conditional operator.
    return BRENMOOR_GLSL_HEADER "const int lightingModel = " + std::to_string(lightingModel) +
           ";\nconst int lightCount = " + std::to_string(lightCount) +
           ";\nconst bool normalsNeverCancel = " + (normalsNeverCancel ? "true" : "false") +
           ";\n" BRENMOOR_GLSL_SHADING BRENMOOR_GLSL_SURFACE_MAIN;
}

// Sphere tracing inside the preview box: the profile's distance grid read
// bilinearly, combined with the height slab (extrusion) or the axial-radial
// profile and the wedge (revolution).
const char* const previewFragment = BRENMOOR_GLSL_HEADER
    "uniform int lightingModel;\n"
    "uniform int lightCount;\n" BRENMOOR_GLSL_SHADING "in vec3 worldPosition;\n"
    "uniform mat4 viewProjection;\n"
    "uniform mat4 inverseModel;\n"
    "uniform vec3 halfSize;\n"
    "uniform int previewKind;\n"
    "uniform mat4 worldToSketch;\n"
    "uniform float bottomZ;\n"
    "uniform float topZ;\n"
    "uniform vec3 axisOrigin;\n"
    "uniform vec3 axisDirection;\n"
    "uniform vec3 radialBase;\n"
    "uniform vec3 tangentBase;\n"
    "uniform float startAngle;\n"
    "uniform float endAngle;\n"
    "uniform int fullRevolution;\n"
    "uniform sampler2D profile;\n"
    "uniform vec2 gridOrigin;\n"
    "uniform vec2 gridCount;\n"
    "uniform float cellSize;\n"
    "out vec4 fragColor;\n"
    "float profileDistance(vec2 q) {\n"
    "    vec2 gridEnd = gridOrigin + (gridCount - 1.0) * cellSize;\n"
    "    vec2 c = clamp(q, gridOrigin, gridEnd);\n"
    "    float d = texture(profile, ((c - gridOrigin) / cellSize + 0.5) / gridCount).r;\n"
    "    float outside = length(q - c);\n"
    "    return outside > 0.0 ? max(d - outside, outside) : d;\n"
    "}\n"
    "float field(vec3 p) {\n"
    "    if (previewKind == 0) {\n"
    "        vec3 s = (worldToSketch * vec4(p, 1.0)).xyz;\n"
    "        return max(profileDistance(s.xy), max(s.z - topZ, bottomZ - s.z));\n"
    "    }\n"
    "    vec3 w = p - axisOrigin;\n"
    "    float axial = dot(w, axisDirection);\n"
    "    vec3 radial = w - axial * axisDirection;\n"
    "    float d = profileDistance(vec2(axial, length(radial)));\n"
    "    if (fullRevolution == 1) return d;\n"
    "    float u = dot(radial, radialBase);\n"
    "    float v = dot(radial, tangentBase);\n"
    "    float startFace = sin(startAngle) * u - cos(startAngle) * v;\n"
    "    float endFace = cos(endAngle) * v - sin(endAngle) * u;\n"
    "    float wedge = endAngle - startAngle <= 3.14159265 ? max(startFace, endFace) : min(startFace, endFace);\n"
    "    return max(d, wedge);\n"
    "}\n"
    "void main() {\n"
    "    vec3 dir = orthographic == 1 ? forward : normalize(worldPosition - eye);\n"
    "    vec3 origin = orthographic == 1 ? worldPosition - dir * dot(worldPosition - eye, dir) : eye;\n"
    "    vec3 localOrigin = (inverseModel * vec4(origin, 1.0)).xyz;\n"
    "    vec3 localDir = (inverseModel * vec4(dir, 0.0)).xyz;\n"
    "    vec3 inv = 1.0 / localDir;\n"
    "    vec3 t0 = (-halfSize - localOrigin) * inv;\n"
    "    vec3 t1 = (halfSize - localOrigin) * inv;\n"
    "    vec3 tmin = min(t0, t1);\n"
    "    vec3 tmax = max(t0, t1);\n"
    "    float tNear = max(max(max(tmin.x, tmin.y), tmin.z), 0.0);\n"
    "    float tFar = min(min(tmax.x, tmax.y), tmax.z);\n"
    "    if (!(tFar > tNear)) discard;\n"
    "    float t = tNear;\n"
    "    float minimumStep = max(cellSize * 0.05, 1e-4);\n"
    "    bool hit = false;\n"
    "    for (int i = 0; i < 128; ++i) {\n"
    "        float d = field(origin + t * dir);\n"
    "        if (d < max(1e-3, 2e-4 * t)) { hit = true; break; }\n"
    "        t += max(d, minimumStep);\n"
    "        if (t > tFar) break;\n"
    "    }\n"
    "    if (!hit) discard;\n"
    "    vec3 p = origin + t * dir;\n"
    "    float h = max(cellSize * 0.5, 1e-3);\n"
    "    vec3 n = vec3(field(p + vec3(h, 0, 0)) - field(p - vec3(h, 0, 0)),\n"
    "                  field(p + vec3(0, h, 0)) - field(p - vec3(0, h, 0)),\n"
    "                  field(p + vec3(0, 0, h)) - field(p - vec3(0, 0, h)));\n"
    "    n = dot(n, n) > 0.0 ? normalize(n) : -dir;\n"
    "    vec4 clip = viewProjection * vec4(p, 1.0);\n"
    "    gl_FragDepth = clamp(clip.z / clip.w * 0.5 + 0.5, 0.0, 1.0);\n"
    "    fragColor = vec4(shadeSurface(p, n).rgb, 1.0);\n"
    "}\n";

// Unlit surfaces and lines: one colour, nothing to light.
const char* const flatFragment = BRENMOOR_GLSL_HEADER "uniform vec4 flatColor;\n"
                                                      "out vec4 fragColor;\n"
                                                      "void main() { fragColor = flatColor; }\n";

// Sphere markers: each a triangle through the sphere's centre facing the eye,
// holding the sphere's outline (the tangent cone's section there) as its
// inscribed circle. Its three corners are (centre, radius) and a corner of
// the triangle around the unit circle.
const char* const markerVertex = BRENMOOR_GLSL_HEADER
    "layout(location = 0) in vec4 sphere;\n"
    "layout(location = 1) in vec2 corner;\n"
    "uniform mat4 viewProjection;\n"
    "uniform vec3 eye;\n"
    "uniform vec3 forward;\n"
    "uniform int orthographic;\n"
    "out vec3 worldPosition;\n"
    "flat out vec4 markerSphere;\n"
    "void main() {\n"
    "    markerSphere = sphere;\n"
    "    float r = sphere.w;\n"
    "    vec3 axis = forward;\n"
    "    float outline = r;\n"
    "    if (orthographic == 0) {\n"
    "        vec3 toCentre = sphere.xyz - eye;\n"
    "        float d = length(toCentre);\n"
    "        if (d <= r * 1.001) { gl_Position = vec4(0.0, 0.0, 2.0, 1.0); worldPosition = eye; return; }\n"
    "        axis = toCentre / d;\n"
    "        outline = r * d / sqrt(d * d - r * r);\n"
    "    }\n"
    "    vec3 side = normalize(cross(axis, abs(axis.z) < 0.9 ? vec3(0.0, 0.0, 1.0) : vec3(1.0, 0.0, 0.0)));\n"
    "    vec3 up = cross(side, axis);\n"
    "    worldPosition = sphere.xyz + (corner.x * side + corner.y * up) * outline;\n"
    "    gl_Position = viewProjection * vec4(worldPosition, 1.0);\n"
    "}\n";

// The eye's ray through the pixel meets the sphere or the pixel is left; the
// depth is the sphere's, so markers hide and show as their meshes would.
const char* const markerFragment = BRENMOOR_GLSL_HEADER
    "in vec3 worldPosition;\n"
    "flat in vec4 markerSphere;\n"
    "uniform mat4 viewProjection;\n"
    "uniform vec3 eye;\n"
    "uniform vec3 forward;\n"
    "uniform int orthographic;\n"
    "uniform vec4 flatColor;\n"
    "out vec4 fragColor;\n"
    "void main() {\n"
    "    vec3 dir = orthographic == 1 ? forward : normalize(worldPosition - eye);\n"
    "    vec3 origin = orthographic == 1 ? worldPosition - dir * dot(worldPosition - eye, dir) : eye;\n"
    "    vec3 toOrigin = origin - markerSphere.xyz;\n"
    "    float b = dot(toOrigin, dir);\n"
    "    vec3 closest = toOrigin - b * dir;\n"
    "    float h = markerSphere.w * markerSphere.w - dot(closest, closest);\n"
    "    if (h < 0.0) discard;\n"
    "    vec3 p = origin + (-b - sqrt(h)) * dir;\n"
    "    vec4 clip = viewProjection * vec4(p, 1.0);\n"
    "    gl_FragDepth = clamp(clip.z / clip.w * 0.5 + 0.5, 0.0, 1.0);\n"
    "    fragColor = flatColor;\n"
    "}\n";

#undef BRENMOOR_GLSL_SURFACE_MAIN
#undef BRENMOOR_GLSL_SHADING
#undef BRENMOOR_GLSL_HEADER

}  // namespace brenmoor::SceneShaders
