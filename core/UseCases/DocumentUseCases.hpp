#pragma once

#include <memory>

namespace brenmoor {

class BodyOperationUseCases;
class CADScriptExecutor;
class Design;
class MatePointsUseCase;
class SectionProjectionUseCases;
class SketchModel;
class SketchPlaneCreationUseCase;
class UseCaseScene;

// The operations a document applies to its 3D selection, made once per
// document over its design, sketch model, scene and script executor, and
// kept for the window's life.
struct DocumentUseCases {
    DocumentUseCases(const std::shared_ptr<Design>& design, const std::shared_ptr<SketchModel>& sketchModel,
                     const std::shared_ptr<UseCaseScene>& scene, const std::shared_ptr<CADScriptExecutor>& executor);
    ~DocumentUseCases();
    DocumentUseCases(const DocumentUseCases&) = delete;
    DocumentUseCases& operator=(const DocumentUseCases&) = delete;

    std::unique_ptr<BodyOperationUseCases> bodyOperations;
    std::unique_ptr<MatePointsUseCase> matePoints;
    std::shared_ptr<SectionProjectionUseCases> sectionProjection;
    std::unique_ptr<SketchPlaneCreationUseCase> sketchPlaneCreation;
};

}  // namespace brenmoor
