/*
 * Builds a document's use cases over the same shared design, sketch model and scene, so a change
 * made through one is seen by the others; only mating points also takes the script executor.
 */
#include "UseCases/DocumentUseCases.hpp"

#include "UseCases/BodyOperationUseCases.hpp"
#include "UseCases/MatePointsUseCase.hpp"
#include "UseCases/SectionProjectionUseCases.hpp"
#include "UseCases/SketchPlaneCreationUseCase.hpp"

namespace brenmoor {

DocumentUseCases::DocumentUseCases(const std::shared_ptr<Design>& design,
                                   const std::shared_ptr<SketchModel>& sketchModel,
                                   const std::shared_ptr<UseCaseScene>& scene,
                                   const std::shared_ptr<CADScriptExecutor>& executor)
    : bodyOperations(std::make_unique<BodyOperationUseCases>(design, sketchModel, scene)),
      matePoints(std::make_unique<MatePointsUseCase>(sketchModel, scene, executor)),
      sectionProjection(SectionProjectionUseCases::create(design, sketchModel, scene)),
      sketchPlaneCreation(std::make_unique<SketchPlaneCreationUseCase>(design, sketchModel, scene)) {}

// Defined here because the unique_ptr members need their complete types, which the header only
// declares.
DocumentUseCases::~DocumentUseCases() = default;

}  // namespace brenmoor
