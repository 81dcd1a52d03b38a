#pragma once

#include <Eigen/Core>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Design/VarRef.hpp"

namespace brenmoor {

class SketchModel;
class SketchSynchronizationCoordinator;
class SketchVariableReaders;

// Keeps a sketch model's planes and the design in step: the active plane's
// elements into 3D, every plane's elements back from 3D after a solve, and
// the frame checks the area detection relies on. Main thread only; owned by
// its sketch model.
//
// Owns: the pass in progress and the one owed after it, the design's value
// revision of the last full read-back, and the readers that take a script
// run's moved variables back to the elements that read them (keyed by
// variable: an edit that gives variables up forgets them).
class SketchSync {
public:
    explicit SketchSync(SketchModel& model);
    ~SketchSync();
    SketchSync(const SketchSync&) = delete;
    SketchSync& operator=(const SketchSync&) = delete;

    // Points, lines, circles and ellipses of the active plane into 3D.
    void sync2Dto3D();
    // The active plane's elements from 3D, in place; then an area refresh.
    void sync3Dto2D();
    // Every plane's stored elements from 3D under the design's lock, then the
    // published lists merged with the active plane's stored ones (keeping the
    // displayed objects), then area detection. A call during a pass repeats
    // the pass once afterwards instead of nesting.
    void syncAllSketches3Dto2D();
    // During a script only the elements reading `moved` read back (areas are
    // owed until it ends anyway); otherwise every sketch, as above.
    void syncSketches3Dto2D(const std::vector<VarRef>& moved);

    // The design's value revision when every plane was last read back; a
    // design notice at that revision has nothing new for the sketches.
    std::optional<std::uint64_t> readBackRevision() const { return readBackRevision_; }
    // A full pass runs, and a call during it owes another.
    bool isSyncInProgress() const { return syncInProgress_; }
    bool isSyncPending() const { return syncPending_; }
    // After an edit that re-keyed the elements' variables (a point merge).
    void forgetVariableReaders();

    // The active frame is invertible.
    bool validateCoordinateSystem() const;
    // The same test on any scale and frame: a positive finite scale and a
    // finite sketch-to-world determinant above 1e-12 in magnitude.
    static bool isUsableCoordinateSystem(double viewScale, const Eigen::Matrix4d& sketch2world);
    // The frame half of that test.
    static bool isUsableFrame(const Eigen::Matrix4d& sketch2world);

private:
    void syncAllPlanesOnce();

    SketchModel& model_;
    std::unique_ptr<SketchSynchronizationCoordinator> synchronizationCoordinator_;
    std::unique_ptr<SketchVariableReaders> variableReaders_;
    bool syncInProgress_ = false;
    bool syncPending_ = false;
    // The design's value revision when every plane was last read back.
    std::optional<std::uint64_t> readBackRevision_;
};

}  // namespace brenmoor
