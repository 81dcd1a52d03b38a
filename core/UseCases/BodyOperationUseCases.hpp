#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Design/Bodies/BlendMode.hpp"
#include "Design/Bodies/CSGOperation.hpp"
#include "UseCases/AreaSelectionID.hpp"

namespace brenmoor {

class Design;
class SketchModel;
class UseCaseScene;
struct BodyMeshGenerationJob;
struct BodyTransformSpec;

// New bodies from the 3D selection: a loft between areas of two planes, an
// offset or a transformed copy of one body, a boolean of several. Each changes
// the design at once, writes its script line (none while a replay suspends
// the logger), hides what it consumed, clears the selection it used and
// meshes through the sketch model's batch path, which shares the document's
// mesh cache and coordinator. A call whose selection does not fit does
// nothing; values the script would refuse are refused first, by a
// CADCommandError in the script's words, before anything is made. Main thread only; the design, sketch model and scene
// belong to the document and outlive the use case.
class BodyOperationUseCases {
public:
    BodyOperationUseCases(std::shared_ptr<Design> design, std::shared_ptr<SketchModel> sketchModel,
                          std::shared_ptr<UseCaseScene> sceneModel);

    // Exactly two distinct plane indices, both planes of the design.
    bool areasOnDifferentPlanes(const std::vector<AreaSelectionID>& areaIDs) const;
    void loft(const std::vector<AreaSelectionID>& areaIDs);
    void offsetSelectedBody(double distance);
    void applyTransform(const BodyTransformSpec& spec, bool hideOriginal);
    void applyBoolean(CSGOperation operation, BlendMode blendMode, double blendRadius);

private:
    void generateMeshes(std::vector<BodyMeshGenerationJob> jobs, const std::string& operationLabel);
    void clearBodySelection();
    // Hides an operation's input and leaves it out of exports, in the
    // model and in the script.
    void hideInput(const std::string& name);
    std::string freshName(const std::string& prefix) const;

    std::shared_ptr<Design> design_;
    std::shared_ptr<SketchModel> sketchModel_;
    std::shared_ptr<UseCaseScene> sceneModel_;
};

}  // namespace brenmoor
