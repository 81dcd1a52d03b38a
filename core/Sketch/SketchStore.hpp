#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Commands/CommandSketchStore.hpp"
#include "Commands/SketchElementLists.hpp"
#include "Platform/Path2D.hpp"

namespace brenmoor {

class Arc2D;
class Area2DAdapter;
class Circle2D;
class Ellipse2D;
class Line2D;
class Plane3D;
class Point2D;
class SketchModel;
class Spline2D;

// The lists of one plane. Entries are shared with the published lists and
// with the elements that use them; membership is by identity.
struct SketchPlaneStorage : SketchElementLists {
    std::vector<std::shared_ptr<Area2DAdapter>> areas;
};

// What a sketch model's planes hold and the ways elements enter and leave
// them: the stored lists of every plane and, for the active plane, the
// model's published lists kept equal to its stored ones. Main thread only;
// owned by its sketch model.
class SketchStore : public CommandSketchStore {
public:
    explicit SketchStore(SketchModel& model) : model_(model) {}
    SketchStore(const SketchStore&) = delete;
    SketchStore& operator=(const SketchStore&) = delete;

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
    void setDimensionLabelOffset(const Size2& offset, const std::string& dimensionKey) override {
        dimensionLabelOffsets_[dimensionKey] = offset;
    }
    // Every plane's stored lists, and the active plane's published ones.
    std::vector<SketchElementLists> storedSketchElements() const override;
    SketchElementLists publishedSketchElements() const override;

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
    friend class SketchAreaRefresh;
    friend class SketchBodyEdits;
    friend class SketchEdits;
    friend class SketchModel;
    friend class SketchPlanes;
    friend class SketchReplayMode;
    friend class SketchSync;
    friend struct SketchModelTestAccess;

    template <typename Element>
    using List = std::vector<std::shared_ptr<Element>>;
    template <typename Element>
    using StoredList = List<Element> SketchElementLists::*;
    template <typename Element>
    using PublishedList = List<Element> SketchModel::*;

    // The target plane of a storage operation, or nothing when out of range.
    std::optional<std::size_t> storageTarget(std::optional<int> sketchIndex) const;
    template <typename Element>
    void addToStorage(const std::shared_ptr<Element>& element, std::optional<int> sketchIndex,
                      StoredList<Element> storedList, PublishedList<Element> publishedList);
    template <typename Element>
    void removeFromStorage(const std::shared_ptr<Element>& element, std::optional<int> sketchIndex,
                           StoredList<Element> storedList, PublishedList<Element> publishedList);

    SketchModel& model_;
    std::vector<std::shared_ptr<Plane3D>> sketches_;
    std::vector<std::string> sketchNames_;
    std::map<std::string, Size2> dimensionLabelOffsets_;
    std::vector<SketchPlaneStorage> store_;
};

}  // namespace brenmoor
