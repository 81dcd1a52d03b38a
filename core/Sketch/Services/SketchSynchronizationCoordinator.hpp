#pragma once

#include <memory>
#include <vector>

namespace brenmoor {

class Element3D;
class Point2D;
class Line2D;
class Circle2D;
class Ellipse2D;
class Spline2D;
class Arc2D;

// Merges a plane's displayed elements with its stored ones after the stored
// ones were read back from 3D. A displayed element that still exists, as the
// same object or through the same 3D element, keeps its object (and so its
// place in selections and drags) and takes over the stored geometry; the
// stored object takes the displayed one's UUID. Only elements new to the
// display appear as new objects.
//
// Each merge returns a list in the order and length of `with`; displayed
// elements that match nothing are dropped. Fields that are not geometry
// (construction flag, a spline's closedness, a point's kind and drag start)
// keep the displayed object's values, and a displayed name is never replaced.
class SketchSynchronizationCoordinator {
public:
    std::vector<std::shared_ptr<Point2D>> syncPointsArray(const std::vector<std::shared_ptr<Point2D>>& existing,
                                                          const std::vector<std::shared_ptr<Point2D>>& with) const;
    std::vector<std::shared_ptr<Line2D>> syncLinesArray(const std::vector<std::shared_ptr<Line2D>>& existing,
                                                        const std::vector<std::shared_ptr<Line2D>>& with) const;
    std::vector<std::shared_ptr<Circle2D>> syncCirclesArray(const std::vector<std::shared_ptr<Circle2D>>& existing,
                                                            const std::vector<std::shared_ptr<Circle2D>>& with) const;
    std::vector<std::shared_ptr<Ellipse2D>> syncEllipsesArray(const std::vector<std::shared_ptr<Ellipse2D>>& existing,
                                                              const std::vector<std::shared_ptr<Ellipse2D>>& with) const;
    std::vector<std::shared_ptr<Spline2D>> syncSplinesArray(const std::vector<std::shared_ptr<Spline2D>>& existing,
                                                            const std::vector<std::shared_ptr<Spline2D>>& with) const;
    std::vector<std::shared_ptr<Arc2D>> syncArcsArray(const std::vector<std::shared_ptr<Arc2D>>& existing,
                                                      const std::vector<std::shared_ptr<Arc2D>>& with) const;

    // The first existing object that is the fresh one, or that shares a 3D
    // element with it (both must have one). Nothing else is compared.
    template <typename Element, typename BackingOf>
    static std::shared_ptr<Element> matchExisting(const std::vector<std::shared_ptr<Element>>& existing,
                                                  const Element& fresh, BackingOf backing) {
        const Element3D* freshBacking = backing(fresh);
        for (const auto& candidate : existing) {
            if (candidate.get() == &fresh) return candidate;
            if (freshBacking && backing(*candidate) == freshBacking) return candidate;
        }
        return nullptr;
    }
};

}  // namespace brenmoor
