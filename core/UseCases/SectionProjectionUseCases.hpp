#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "Design/Bodies/AnalyticalSection.hpp"
#include "Design/Bodies/SectionContour.hpp"
#include "Utilities/ChangeSignal.hpp"
#include <cstdint>

namespace brenmoor {

class Design;
class SketchModel;
class UseCaseScene;

// Turns the first selected body into sketch geometry on a sketch plane: the
// outline where the plane cuts it (section) or its silhouette along the
// plane's normal (projection). Extruded prisms are cut exactly into fixed
// points and lines; everything else is sampled into closed corner splines
// named after the result. One "cad.section" or "cad.project" line records
// it. The computation runs on a worker; the model changes on the main
// thread, and a result that arrives while a script runs waits for the run's
// end, so a replay is never mixed with it. Main thread only otherwise.
// Observable: whether a computation is under way, announced by didChange.
class SectionProjectionUseCases : public std::enable_shared_from_this<SectionProjectionUseCases> {
public:
    enum class OperationKind { section, project };

    static std::shared_ptr<SectionProjectionUseCases> create(std::shared_ptr<Design> design,
                                                             std::shared_ptr<SketchModel> sketchModel,
                                                             std::shared_ptr<UseCaseScene> sceneModel);
    ~SectionProjectionUseCases();
    SectionProjectionUseCases(const SectionProjectionUseCases&) = delete;
    SectionProjectionUseCases& operator=(const SectionProjectionUseCases&) = delete;

    ChangeSignal didChange;
    // From a request that found its body and plane until its result is in.
    bool isComputing() const { return pendingComputations_ > 0; }

    void section(const std::string& planeName, int planeIndex) {
        perform(OperationKind::section, planeName, planeIndex);
    }
    void project(const std::string& planeName, int planeIndex) {
        perform(OperationKind::project, planeName, planeIndex);
    }
    // Nothing without a selected body with a field or with a plane index
    // outside the design's planes.
    void perform(OperationKind operation, const std::string& planeName, int planeIndex);

    // What a worker found; exactly one kind of result is filled, or none.
    struct Result {
        OperationKind operation;
        std::string resultName;
        std::string bodyName;
        std::string planeName;
        int planeIndex = 0;
        std::vector<SectionContour> contours;
        std::optional<AnalyticalSection::ProjectionResult> projection;
        std::vector<std::vector<Eigen::Vector2d>> polylines;
    };

private:
    SectionProjectionUseCases(std::shared_ptr<Design> design, std::shared_ptr<SketchModel> sketchModel,
                              std::shared_ptr<UseCaseScene> sceneModel);
    void deliver(Result result);
    void applyWaitingResults();
    void apply(const Result& result);
    void createLinesFromSectionContours(const std::vector<SectionContour>& contours, int planeIndex);
    void createLinesFromProjection(const AnalyticalSection::ProjectionResult& projection, int planeIndex);
    void createSplinesFromContours(const std::vector<std::vector<Eigen::Vector2d>>& polylines,
                                   const std::string& baseName, int planeIndex);

    std::shared_ptr<Design> design_;
    std::shared_ptr<SketchModel> sketchModel_;
    std::shared_ptr<UseCaseScene> sceneModel_;
    std::vector<Result> waiting_;
    std::optional<std::uint64_t> runEndConnection_;
    int pendingComputations_ = 0;
};

}  // namespace brenmoor
