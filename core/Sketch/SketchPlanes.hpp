#pragma once

#include <memory>
#include <string>
#include <vector>

namespace brenmoor {

class Plane3D;
class Point2D;
class SketchModel;

// A sketch model's sketch planes: the design's plane list, adding a plane
// with its fixed origin point, and switching the active plane (whose lists
// the model publishes). Main thread only; owned by its sketch model.
//
// Owns no state: the planes, their lists and the active plane are the
// store's, which this facet changes through its operations only, checking
// the store's invariants after each switch and addition.
class SketchPlanes {
public:
    explicit SketchPlanes(SketchModel& model) : model_(model) {}
    SketchPlanes(const SketchPlanes&) = delete;
    SketchPlanes& operator=(const SketchPlanes&) = delete;

    // The design's sketch planes; none once the design is gone.
    const std::vector<std::shared_ptr<Plane3D>>& allSketchPlanes() const;
    // The first plane whose name equals the given one ignoring case; the
    // active index when none does.
    int sketchIndex(const std::string& name) const;
    // Adds the plane to the design with a fixed origin point named
    // "origin_<name lowercased>" as its only stored point. The active plane
    // does not change and no script line is written. Returns the new index.
    int addSketchPlane(const std::shared_ptr<Plane3D>& plane, const std::string& name);
    // Makes the plane active: saves the outgoing plane's published lists,
    // publishes the incoming plane's stored lists (requesting an area
    // refresh), tells the script buffer and the visibility model. The same
    // index reloads. An index outside the planes only warns.
    void setCurrentSketchIndex(int index);
    // The active plane's published lists into its storage.
    void flushCurrentSketch();
    // The plane's stored lists become the published ones, then an area
    // refresh is requested. Does not change the active index.
    void restoreSketch(int index);
    // Switches to the plane, then publishes the lists the plane had stored
    // before the switch.
    void restoreSketchWithoutAreaDetection(int index);
    // Gives every plane that lacks one a fixed origin point at (0, 0), bound
    // to its plane and named after it. Idempotent.
    void ensureOriginPointExists();

private:
    std::shared_ptr<Point2D> makeOriginPoint(int index, bool logCreation);

    SketchModel& model_;
};

}  // namespace brenmoor
