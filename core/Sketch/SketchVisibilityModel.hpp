#pragma once

#include <memory>

#include "Utilities/Signal.hpp"

namespace brenmoor {

class Design;
class SketchModel;

// Which other sketches and bodies the sketch editor projects into the active
// plane. So far it holds its design and sketch model and announces
// recomputations; the projections themselves come with the editor view.
class SketchVisibilityModel {
public:
    // Over a design, with nothing visible and no sketch model bound yet.
    explicit SketchVisibilityModel(const std::shared_ptr<Design>& design) : design_(design) {}
    SketchVisibilityModel(const SketchVisibilityModel&) = delete;
    SketchVisibilityModel& operator=(const SketchVisibilityModel&) = delete;

    std::shared_ptr<Design> design() const { return design_.lock(); }
    std::shared_ptr<SketchModel> sketchModel() const { return sketchModel_.lock(); }
    void setSketchModel(const std::weak_ptr<SketchModel>& model) { sketchModel_ = model; }

    // Recomputes the projections into the current plane and tells observers.
    void invalidateAll() { objectWillChange.send(); }

    Signal<> objectWillChange;

private:
    std::weak_ptr<Design> design_;
    std::weak_ptr<SketchModel> sketchModel_;
};

}  // namespace brenmoor
