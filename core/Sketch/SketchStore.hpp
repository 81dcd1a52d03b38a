#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Commands/SketchElementLists.hpp"
#include "Platform/Path2D.hpp"
#include "Sketch/SketchListBookkeeping.hpp"
#include "Utilities/Signal.hpp"

namespace brenmoor {

class Arc2D;
class Area2DAdapter;
class CADCommandLogger;
class ChangeSignal;
class Circle2D;
class Design;
class Element2D;
class Ellipse2D;
class Line2D;
class Plane3D;
class Point2D;
class SketchReplayMode;
class Spline2D;

// The lists of one plane. Entries are shared with the published lists and
// with the elements that use them; membership is by identity.
struct SketchPlaneStorage : SketchElementLists {
    std::vector<std::shared_ptr<Area2DAdapter>> areas;
};

// What a sketch model's planes hold, and the ways elements enter and leave
// them. Main thread only; owned by its sketch model, which announces the
// changes through its didChange.
//
// Owns: the planes and their names (the design's reference system as last
// read), every plane's stored lists, the active plane (its index and
// Plane3D) with its published lists, the bookkeeping that indexes the
// point lists, and the dimension label offsets.
//
// Invariants (checkInvariants):
// - the plane and name lists are index-aligned, and every plane has stored
//   lists (a stored entry beyond the planes is tolerated: it has no plane);
// - the active index names a plane, and the active plane is that plane;
// - kept by the operations, not checked: a storage operation on the active
//   plane leaves its stored list a copy of the published one; flushes and
//   plane switches restore that copy after writes that bypass them.
class SketchStore {
public:
    // Over the design's reference system, the first plane active.
    SketchStore(const std::shared_ptr<Design>& design, CADCommandLogger& logger, const SketchReplayMode& replay,
                ChangeSignal& didChange, Signal<const Element2D&>& elementRemoved);
    SketchStore(const SketchStore&) = delete;
    SketchStore& operator=(const SketchStore&) = delete;

    // After the published lists were saved into a plane's stored lists.
    Signal<int> snapshotSaved;

    // ---- The active plane ----
    int activeIndex() const { return activeIndex_; }
    const std::shared_ptr<Plane3D>& activePlane() const { return activePlane_; }
    // The active plane's published lists (with its areas).
    const SketchPlaneStorage& published() const { return published_; }
    // Publishes the index / plane (one notification when it changes).
    void setActiveIndex(int index);
    void setActivePlane(std::shared_ptr<Plane3D> plane);
    // Publishes the lists as the active plane's, without storing them.
    void publishLists(SketchPlaneStorage lists);
    // The published lists into the plane's stored lists; an index outside
    // the planes does nothing.
    void saveSnapshot(int index);
    // Replaces the published lists whole, without a notification (the
    // caller marks its change): the point index is rebuilt when next asked.
    void replacePublishedLists(SketchPlaneStorage lists);
    // Publishes the active plane's areas and stores them with its lists.
    void publishAreas(std::vector<std::shared_ptr<Area2DAdapter>> areas);

    // ---- Planes and their stored lists ----
    // Reads the planes and names back from the design's reference system.
    void readPlanesFromDesign(const Design& design);
    // Every plane's stored lists empty, one per plane.
    void resetStoredLists();
    // Replaces a plane's stored lists whole (appending empty ones up to the
    // index); the point index is rebuilt when next asked.
    void replaceStoredLists(std::size_t index, SketchPlaneStorage lists);
    // A plane's stored areas.
    void setStoredAreas(std::size_t index, std::vector<std::shared_ptr<Area2DAdapter>> areas);
    void clearDimensionLabelOffsets() { dimensionLabelOffsets_.clear(); }

    // Fails (BRENMOOR_CHECK) when an invariant above is broken.
    void checkInvariants() const;

    // The stored lists of a plane, or nothing for an index out of range.
    const SketchPlaneStorage* sketchStorage(int index) const;
    // Every plane's stored lists, index-aligned with the model's planes.
    const std::vector<SketchPlaneStorage>& allSketchStorage() const;
    // The planes and their names, index-aligned with allSketchStorage().
    const std::vector<std::shared_ptr<Plane3D>>& sketches() const { return sketches_; }
    const std::vector<std::string>& sketchNames() const { return sketchNames_; }
    // Where the user moved a dimension's label, by dimension key.
    std::optional<Size2> dimensionLabelOffset(const std::string& dimensionKey) const;
    const std::map<std::string, Size2>& dimensionLabelOffsets() const { return dimensionLabelOffsets_; }
    void setDimensionLabelOffset(const Size2& offset, const std::string& dimensionKey) {
        dimensionLabelOffsets_[dimensionKey] = offset;
    }
    // Every plane's stored lists, and the active plane's published ones.
    std::vector<SketchElementLists> storedSketchElements() const;
    SketchElementLists publishedSketchElements() const;

    // Into (or out of) the given plane, the active one when none is given;
    // an index outside the planes changes nothing. On the active plane the
    // published list changes (one notification) and is copied into its
    // stored list; other planes change only in the store. A point is added
    // to a plane once; the other kinds are not guarded.
    void addPointToStorage(const std::shared_ptr<Point2D>& point, std::optional<int> sketchIndex = std::nullopt);
    void addLineToStorage(const std::shared_ptr<Line2D>& line, std::optional<int> sketchIndex = std::nullopt);
    void addCircleToStorage(const std::shared_ptr<Circle2D>& circle, std::optional<int> sketchIndex = std::nullopt);
    void addEllipseToStorage(const std::shared_ptr<Ellipse2D>& ellipse, std::optional<int> sketchIndex = std::nullopt);
    void addSplineToStorage(const std::shared_ptr<Spline2D>& spline, std::optional<int> sketchIndex = std::nullopt);
    void addArcToStorage(const std::shared_ptr<Arc2D>& arc, std::optional<int> sketchIndex = std::nullopt);
    void removePointFromStorage(const std::shared_ptr<Point2D>& point, std::optional<int> sketchIndex = std::nullopt);
    void removeLineFromStorage(const std::shared_ptr<Line2D>& line, std::optional<int> sketchIndex = std::nullopt);
    void removeCircleFromStorage(const std::shared_ptr<Circle2D>& circle,
                                 std::optional<int> sketchIndex = std::nullopt);
    void removeEllipseFromStorage(const std::shared_ptr<Ellipse2D>& ellipse,
                                  std::optional<int> sketchIndex = std::nullopt);
    void removeSplineFromStorage(const std::shared_ptr<Spline2D>& spline,
                                 std::optional<int> sketchIndex = std::nullopt);
    void removeArcFromStorage(const std::shared_ptr<Arc2D>& arc, std::optional<int> sketchIndex = std::nullopt);

    // Script-created elements onto a plane (the active one when none is
    // given). In script mode, or with internal logging suppressed, nothing is
    // written; otherwise the element's definition line is. When that line
    // cannot be written the error is recorded on the logger and the element
    // is taken back: out of the plane, and its own 3D element out of the
    // design (the points it was built on stay). True when the element stays.
    bool addScriptPoint(const std::shared_ptr<Point2D>& point, std::optional<int> sketchIndex = std::nullopt);
    bool addScriptLine(const std::shared_ptr<Line2D>& line, std::optional<int> sketchIndex = std::nullopt);
    bool addScriptCircle(const std::shared_ptr<Circle2D>& circle, std::optional<int> sketchIndex = std::nullopt);
    bool addScriptEllipse(const std::shared_ptr<Ellipse2D>& ellipse, std::optional<int> sketchIndex = std::nullopt);
    bool addScriptSpline(const std::shared_ptr<Spline2D>& spline, std::optional<int> sketchIndex = std::nullopt);
    bool addScriptArc(const std::shared_ptr<Arc2D>& arc, std::optional<int> sketchIndex = std::nullopt);

    // Whether a line, circle, ellipse, spline or arc of the plane (the
    // published lists for the active one) uses the point object.
    bool pointIsReferencedByGeometry(const Point2D& point, std::optional<int> sketchIndex = std::nullopt) const;
    // Removes a point nothing uses from the plane, and its Point3D from the
    // design; constraints that mention that Point3D stay.
    void removePointIfUnreferenced(const std::shared_ptr<Point2D>& point,
                                   std::optional<int> sketchIndex = std::nullopt);

private:
    template <typename Element>
    using List = std::vector<std::shared_ptr<Element>>;
    template <typename Element>
    using StoredList = List<Element> SketchElementLists::*;

    // The target plane of a storage operation, or nothing when out of range.
    std::optional<std::size_t> storageTarget(std::optional<int> sketchIndex) const;
    template <typename Element>
    void addToStorage(const std::shared_ptr<Element>& element, std::optional<int> sketchIndex,
                      StoredList<Element> list);
    template <typename Element>
    void removeFromStorage(const std::shared_ptr<Element>& element, std::optional<int> sketchIndex,
                           StoredList<Element> list);
    // What writing a script-created element's line needs.
    struct ScriptLineRoad;
    ScriptLineRoad scriptLineRoad();

    std::weak_ptr<Design> design_;
    CADCommandLogger& logger_;
    const SketchReplayMode& replay_;
    ChangeSignal& didChange_;
    Signal<const Element2D&>& elementRemoved_;
    std::vector<std::shared_ptr<Plane3D>> sketches_;
    std::vector<std::string> sketchNames_;
    std::map<std::string, Size2> dimensionLabelOffsets_;
    std::vector<SketchPlaneStorage> store_;
    int activeIndex_ = 0;
    std::shared_ptr<Plane3D> activePlane_;
    SketchPlaneStorage published_;
    // Invalidated by every write to the lists outside the storage operations.
    SketchListBookkeeping listBookkeeping_;
};

}  // namespace brenmoor
