#pragma once

#include <Eigen/Core>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Sketch/ProjectedPoint.hpp"
#include "Utilities/ChangeSignal.hpp"
#include "Utilities/Signal.hpp"

namespace brenmoor {

class Design;
class SketchModel;
class WorkerPool;
struct SketchElementLists;

// Which other sketches and bodies a sketch editor shows under the current
// plane, their projections into it, and the projected points the selection
// tool can pick: the editor's choice, owned by its SketchEditorState. The
// stores are snapshots: they change only through the operations below, and
// are computed again whenever the sketch model reports its planes' contents
// replaced (a plane switch, a read-back after a script run). Main thread only,
// except the sampling of a body outline, which runs on a worker and comes back
// through the main queue.
//
// Observable: every change is announced by didChange after the main-queue
// turn that made it.
class SketchVisibilityModel : public std::enable_shared_from_this<SketchVisibilityModel> {
public:
    using Polyline = std::vector<Eigen::Vector2d>;

    // Over the sketch model (required) and its design, with nothing visible.
    static std::shared_ptr<SketchVisibilityModel> create(const std::shared_ptr<SketchModel>& model);
    // Stops following the sketch model.
    ~SketchVisibilityModel();
    SketchVisibilityModel(const SketchVisibilityModel&) = delete;
    SketchVisibilityModel& operator=(const SketchVisibilityModel&) = delete;

    std::shared_ptr<Design> design() const { return design_.lock(); }
    std::shared_ptr<SketchModel> sketchModel() const { return sketchModel_.lock(); }
    // Where body outlines are sampled; the shared pool when none is set.
    void setWorkerPool(std::shared_ptr<WorkerPool> pool) { workerPool_ = std::move(pool); }

    const std::set<std::string>& visibleBodyNames() const { return visibleBodyNames_; }
    const std::set<int>& visibleSketchIndices() const { return visibleSketchIndices_; }
    // Bodies whose outline is being computed.
    const std::set<std::string>& isProjectingBody() const { return isProjectingBody_; }
    // In current-sketch coordinates.
    const std::map<std::string, std::vector<Polyline>>& bodyProjectionPolylines() const {
        return bodyProjectionPolylines_;
    }
    const std::map<int, std::vector<Polyline>>& sketchProjectionPaths() const { return sketchProjectionPaths_; }
    const std::vector<ProjectedPoint>& projectedPoints() const { return projectedPoints_; }

    // Shows a hidden sketch (projecting it at once) or hides a shown one.
    void toggleSketch(int index);
    // Shows a hidden body (starting its outline) or hides a shown one.
    void toggleBody(const std::string& name);
    // Empties the stores, recomputes what is shown and tells observers.
    void invalidateAll();
    // The projected point nearest to a location in current-sketch
    // coordinates, strictly closer than the tolerance; the earlier one on a
    // tie.
    std::optional<ProjectedPoint> hitTestProjectedPoint(const Eigen::Vector2d& location, double tolerance) const;

    ChangeSignal didChange;

private:
    explicit SketchVisibilityModel(const std::shared_ptr<SketchModel>& model);
    void recomputeSketchProjection(int index);
    void recomputeBodyProjection(const std::string& name);
    void rebuildProjectedPoints();
    void applyBodyOutline(const std::string& name, std::uint64_t request, std::vector<Polyline> polylines);

    std::weak_ptr<Design> design_;
    std::weak_ptr<SketchModel> sketchModel_;
    std::shared_ptr<WorkerPool> workerPool_;
    std::set<std::string> visibleBodyNames_;
    std::set<int> visibleSketchIndices_;
    std::set<std::string> isProjectingBody_;
    std::map<std::string, std::vector<Polyline>> bodyProjectionPolylines_;
    std::map<int, std::vector<Polyline>> sketchProjectionPaths_;
    std::vector<ProjectedPoint> projectedPoints_;
    // The newest outline request per body: an older result arriving later is
    // dropped.
    std::map<std::string, std::uint64_t> latestBodyRequest_;
    std::uint64_t nextBodyRequest_ = 1;
    Signal<>::ConnectionId replacedConnection_ = 0;
};

}  // namespace brenmoor
