#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Commands/CADScriptSceneModel.hpp"
#include "Utilities/ChangeSignal.hpp"

namespace brenmoor {

class Design;

// The window's scene state until the 3D view exists: the design's bodies as
// a list, which of them are hidden, whether meshes are being generated, the
// projection the view would use and the selected bodies. Main thread only;
// changes are announced by didChange after the turn.
class BodyListSceneModel : public CADScriptSceneModel {
public:
    struct Row {
        std::string name;
        bool hidden = false;
    };

    explicit BodyListSceneModel(std::weak_ptr<Design> design) : design_(std::move(design)) {}

    ChangeSignal didChange;

    // Every body of the design in its order; a body is hidden when the user
    // hid it or the script does not export it.
    std::vector<Row> rows() const;
    bool isGeneratingMesh() const { return isGeneratingMesh_; }
    bool usesOrthographicProjection() const { return usesOrthographicProjection_; }
    void toggleProjection() { didChange.assign(usesOrthographicProjection_, !usesOrthographicProjection_); }
    const std::vector<std::string>& selectedBodyNames() const { return selectedBodyNames_; }

    void rebuildScene() override { didChange.markChanged(); }
    void setIsGeneratingMesh(bool generating) override { didChange.assign(isGeneratingMesh_, generating); }
    void refreshBodyNodes(const std::vector<std::string>&, bool) override { didChange.markChanged(); }
    void updateBodyVisibility() override { didChange.markChanged(); }

private:
    std::weak_ptr<Design> design_;
    bool isGeneratingMesh_ = false;
    bool usesOrthographicProjection_ = false;
    std::vector<std::string> selectedBodyNames_;
};

}  // namespace brenmoor
