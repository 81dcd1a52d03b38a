#pragma once

#include <string>
#include <vector>

namespace brenmoor {

// What a script run's meshing needs of the 3D scene: a full rebuild, the
// "meshing in progress" state and a refresh of single body nodes. The
// window's scene model implements it; a headless run has none.
class CADScriptSceneModel {
public:
    virtual ~CADScriptSceneModel() = default;

    virtual void rebuildScene() = 0;
    virtual void setIsGeneratingMesh(bool generating) = 0;
    // Redraws the named bodies' nodes; their topology nodes only when asked.
    virtual void refreshBodyNodes(const std::vector<std::string>& names, bool refreshTopology) = 0;
};

}  // namespace brenmoor
