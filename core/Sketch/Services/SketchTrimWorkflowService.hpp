#pragma once

#include <Eigen/Core>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Path2D.hpp"
#include "Sketch/Services/TrimService.hpp"

namespace brenmoor {

class Design;
class Plane3D;

// Runs one trim around the trim geometry: the element leaves the sketch, its
// remaining pieces join it with 3D twins and names, orphaned 3D elements
// leave the design, and each cut point is bound to the curve that cut it.
// It knows nothing of the sketch model: everything it changes goes through
// the callbacks of the Context. Main thread only.
class SketchTrimWorkflowService {
public:
    struct Context {
        std::shared_ptr<Design> design;
        std::shared_ptr<Plane3D> plane;
        Eigen::Matrix4d sketch2world = Eigen::Matrix4d::Identity();
        // Cut points this close (sketch units) to an existing point end at
        // that point. One fixed distance, not a screen one: a replay at
        // another zoom, or headless, must cut the same pieces.
        double pointReuseTolerance = 0.005;
        std::string elementName;
        std::vector<std::shared_ptr<Element2D>> allElements;
        bool shouldLogUIOperations = false;
        std::function<std::shared_ptr<Point2D>(const Point2&, double)> findNearbyExistingPoint;
        std::function<void(const std::shared_ptr<Element2D>&)> removeElement;
        std::function<void(const std::shared_ptr<Point2D>&)> addPointToStorage;
        std::function<void(const std::shared_ptr<Line2D>&)> addLineToStorage;
        std::function<void(const std::shared_ptr<Arc2D>&)> addArcToStorage;
        std::function<void(const std::shared_ptr<Point2D>&, const std::shared_ptr<Arc2D>&)> ensurePointOnArc;
        std::function<void(const std::shared_ptr<Point2D>&, const std::shared_ptr<Element2D>&)> addTrimConstraint;
        std::function<void(const std::shared_ptr<Element2D>&, int)> assignFragmentName;
        std::function<void(const std::string&, const Point2&)> logTrim;
        std::function<void()> updateAreaDetection;
    };

    // Nothing at all for an element that is not a line, circle or arc. A trim
    // without cuts removes the element and its 3D twin (its points stay).
    void trim(const std::shared_ptr<Element2D>& element, const Point2& nearPoint, const Context& context) const;

private:
    void addRemainingFragments(const std::vector<std::shared_ptr<Element2D>>& fragments,
                               const std::shared_ptr<Element2D>& original, const Context& context) const;

    TrimService trimService_;
};

}  // namespace brenmoor
