#pragma once

namespace brenmoor::SceneShaders {

// GLSL 3.30 core sources, compiled into the program.
extern const char* const surfaceVertex;
extern const char* const blinnFragment;
extern const char* const physicallyBasedFragment;
extern const char* const previewFragment;
extern const char* const flatFragment;
extern const char* const markerVertex;
extern const char* const markerFragment;

}  // namespace brenmoor::SceneShaders
