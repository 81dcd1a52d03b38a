#pragma once

namespace brenmoor::SceneShaders {

// GLSL 3.30 core sources, compiled into the program.
extern const char* const surfaceVertex;
extern const char* const surfaceFragment;
extern const char* const previewFragment;

}  // namespace brenmoor::SceneShaders
