#include "Design/OptimizationService.hpp"
#include "Sketch/SketchModel.hpp"
#include "Utilities/MainQueue.hpp"

namespace brenmoor {

void SketchModel::optimizeConstraintsAsync(bool syncAllSketches, std::function<void()> completion) {
    // Each request queues its own solve on the service's serial queue, so an
    // edit made while another solve runs is solved after it, never dropped.
    beginComputation();
    std::weak_ptr<SketchModel> weakModel = weak_from_this();
    optimizationService_->optimizeInBackground(
        OptimizationSettings{}, "Sketch constraints", nullptr,
        [weakModel, syncAllSketches, completion = std::move(completion)](const OptimizationService::Report&) {
            MainQueue::post([weakModel, syncAllSketches, completion] {
                auto model = weakModel.lock();
                if (!model) return;
                if (syncAllSketches) model->syncAllSketches3Dto2D();
                model->endComputation();
                if (completion) completion();
            });
        });
}

}  // namespace brenmoor
