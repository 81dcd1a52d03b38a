#pragma once

#include <Eigen/Core>
#include <memory>

namespace brenmoor {

class Element2D;
class Plane3D;
class Point2D;
class SketchModel;

// The 3D twins of the sketch model's active plane: made on demand from the
// elements' 2D values, with their defining points bound to their plane.
// Main thread only; owned by its sketch model.
//
// Owns no state: the twins belong to the design, the active plane to the
// store.
class SketchCounterparts3D {
public:
    explicit SketchCounterparts3D(SketchModel& model) : model_(model) {}
    SketchCounterparts3D(const SketchCounterparts3D&) = delete;
    SketchCounterparts3D& operator=(const SketchCounterparts3D&) = delete;

    // Gives the point its Point3D in the active frame when it has none, and
    // binds that to the active plane with one PointOnPlane.
    void ensurePointPinnedToActivePlane(const std::shared_ptr<Point2D>& point);
    // Writes the element's current 2D values into its 3D twin (making it when
    // missing) and pins its defining points; splines and areas are left alone.
    void ensure3DExists(const std::shared_ptr<Element2D>& element);
    // The same for a point of any plane, in that plane's frame.
    void pinPointToPlane(const std::shared_ptr<Point2D>& point, const std::shared_ptr<Plane3D>& plane,
                         const Eigen::Matrix4d& sketch2world);

private:
    SketchModel& model_;
};

}  // namespace brenmoor
