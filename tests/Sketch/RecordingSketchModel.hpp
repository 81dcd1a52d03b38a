#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "Design/Design.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "Sketch/SketchAreaRefresh.hpp"
#include "Sketch/SketchEdits.hpp"
#include "Sketch/SketchModel.hpp"

// A coordinator for sketch models under test; nothing is meshed through it.
inline std::shared_ptr<brenmoor::BodyMeshGenerationCoordinator> testMeshCoordinator() {
    return brenmoor::BodyMeshGenerationCoordinator::create("test meshing", 1);
}

// A sketch model over the design as a document window makes it, with a logger,
// a coordinator and a cache of its own.
inline std::shared_ptr<brenmoor::SketchModel> makeSketchModel(const std::shared_ptr<brenmoor::Design>& design) {
    return brenmoor::SketchModel::create(design, nullptr, testMeshCoordinator());
}

// A sketch model that records the follow-ups asked of it: area refreshes (with
// their force flag), point merges and full-sync area detections, which a test
// may also hook. It observes the requests through the facets' signals, sent
// as each request arrives.
class RecordingSketchModel : public brenmoor::SketchModel {
public:
    static std::shared_ptr<RecordingSketchModel> create(const std::shared_ptr<brenmoor::Design>& design) {
        std::shared_ptr<RecordingSketchModel> model(new RecordingSketchModel(design));
        auto* recorder = model.get();
        model->areaRefresh().activePlaneDetectionRequested.connect(
            [recorder](bool force) { recorder->areaRefreshes.push_back(force); });
        model->areaRefresh().allPlanesDetectionRequested.connect([recorder] {
            ++recorder->fullDetections;
            if (recorder->onDetectAreasForAllPlanes) recorder->onDetectAreasForAllPlanes();
        });
        model->edits().autoMergeRequested.connect([recorder](double) { ++recorder->mergeRequests; });
        model->completeConstruction();
        model->areaRefreshes.clear();  // the first plane's publication asks for one
        return model;
    }
    std::vector<bool> areaRefreshes;
    int mergeRequests = 0;
    int fullDetections = 0;
    std::function<void()> onDetectAreasForAllPlanes;

private:
    explicit RecordingSketchModel(const std::shared_ptr<brenmoor::Design>& design)
        : SketchModel(design, nullptr, testMeshCoordinator(), nullptr) {}
};
