#pragma once

#include <string>

namespace brenmoor::SceneShaders {

// GLSL 3.30 core sources, compiled into the program.
extern const char* const surfaceVertex;
// A lit surface's fragment shader: lighting model 1 Blinn, 2 metal-rough;
// `lightCount` directional lights (at most 4). With `normalsNeverCancel`,
// for meshes whose interpolated normals are never zero, the normal is taken
// as interpolated; otherwise a pixel without one takes its face's.
std::string surfaceFragment(int lightingModel, int lightCount, bool normalsNeverCancel);
extern const char* const previewFragment;
extern const char* const flatFragment;
extern const char* const markerVertex;
extern const char* const markerFragment;

}  // namespace brenmoor::SceneShaders
