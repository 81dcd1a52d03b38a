#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Utilities/Signal.hpp"

namespace brenmoor {

class AreaDetectionEngine;
class AreaDetectionMemo;
class Element2D;
class IntersectionInferenceService;
class RegionWordMemo;
class SketchAreaOrchestrationService;
class SketchModel;

// The sketch model's area detection: the active plane's published areas,
// the other planes' stored ones, and the holds that make it wait for the end
// of a drag. Main thread only; owned by its sketch model, which announces
// the results.
//
// Owns: the detection engine, its memo and the inference service, the drag holds and the
// detection owed to a drag's end, and the last detection's error. The
// areas themselves live with the lists in the store. Holds and releases
// pair up (a release without a hold fails a check).
class SketchAreaRefresh {
public:
    explicit SketchAreaRefresh(SketchModel& model);
    ~SketchAreaRefresh();
    SketchAreaRefresh(const SketchAreaRefresh&) = delete;
    SketchAreaRefresh& operator=(const SketchAreaRefresh&) = delete;

    // Detects the active plane's areas and publishes them with the
    // detection's error, then sends the model's areasDetected with the
    // markers (editors carry selected areas over to their successors there).
    // In script mode (owed to the end of the mode) or while an editor's drag
    // holds it (owed to the drag's end) it waits unless forced.
    void detectActivePlane(bool force);
    // Sent at every request for a detection of the active plane (with its
    // force flag) or of every plane, before the request is served or owed.
    Signal<bool> activePlaneDetectionRequested;
    Signal<> allPlanesDetectionRequested;
    // The active plane's last detection error (published by the model).
    const std::optional<std::string>& lastAreaDetectionError() const { return lastAreaDetectionError_; }
    // The active plane's areas (through the model's updateAreaDetection)
    // and, outside script mode, the stored areas of every other plane (their
    // markers and errors are not kept).
    void detectAllPlanes();
    // Whether an element may take part in area detection: finite, with a
    // length, radius or span above 1e-10 where it has one, and a spline with
    // two control points at least. Areas and unknown kinds never do.
    static bool validateElement(const Element2D& element);

    // While an editor drags a point, area detection waits for the drag's end
    // unless forced. Each drag holds it once and releases it once; the
    // release leaves the owed detection to the drag's end.
    void holdAreaDetection() { ++holds_; }
    void releaseAreaDetection();
    bool isAreaDetectionHeld() const { return holds_ > 0; }
    bool areaDetectionDeferredDuringDrag() const { return deferredDuringDrag_; }

    // The recent detections of this model's planes, shared with the
    // resolution of body regions: a run asks for one plane's areas several
    // times over.
    AreaDetectionMemo& areaDetectionMemo() const { return *areaDetectionMemo_; }
    // The boundary words recently read for those regions: each is read when
    // its body command runs and again when the bodies are re-evaluated.
    RegionWordMemo& regionWordMemo() const { return *regionWordMemo_; }

    // Snapping and the detection share the one engine and inference service.
    const std::shared_ptr<IntersectionInferenceService>& intersectionInferenceService() const {
        return intersectionInferenceService_;
    }

private:
    SketchModel& model_;
    std::shared_ptr<AreaDetectionEngine> areaDetectionEngine_;
    std::shared_ptr<AreaDetectionMemo> areaDetectionMemo_;
    std::unique_ptr<RegionWordMemo> regionWordMemo_;
    std::shared_ptr<IntersectionInferenceService> intersectionInferenceService_;
    std::unique_ptr<SketchAreaOrchestrationService> areaOrchestrationService_;
    int holds_ = 0;
    bool deferredDuringDrag_ = false;
    std::optional<std::string> lastAreaDetectionError_;
};

}  // namespace brenmoor
