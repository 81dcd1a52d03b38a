#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "Design/VarRef.hpp"

namespace brenmoor {

class Arc2D;
class Circle2D;
class Element2D;
class Ellipse2D;
class Line2D;
class Point2D;
class Spline2D;

// Which sketch elements read each design variable back from 3D, so that after
// a solve of one group of variables only that group's elements are read
// back: reading every sketch after every replayed constraint made a replay
// quadratic. Points (also a line's ends, a circle's centre, an arc's points)
// are found by their twin's coordinates, circles by their twin's variables.
// Lists are expected to grow at their ends; any other change (a shorter list,
// a different element where the last one was) rebuilds the index.
class SketchVariableReaders {
public:
    struct Reader {
        std::shared_ptr<Element2D> element;
        std::size_t plane = 0;
    };

    // One plane's lists, as the model holds them.
    struct PlaneLists {
        std::size_t plane = 0;
        const std::vector<std::shared_ptr<Point2D>>* points = nullptr;
        const std::vector<std::shared_ptr<Line2D>>* lines = nullptr;
        const std::vector<std::shared_ptr<Circle2D>>* circles = nullptr;
        const std::vector<std::shared_ptr<Ellipse2D>>* ellipses = nullptr;
        const std::vector<std::shared_ptr<Spline2D>>* splines = nullptr;
        const std::vector<std::shared_ptr<Arc2D>>* arcs = nullptr;
    };

    // Brings the index up to the lists, given in the same order each time.
    // `removals` counts the design's element removals: a point's twin
    // changes only after its old twin was removed. False when a list holds
    // elements the index does not cover (ellipses, splines): then every
    // element must be read back.
    bool refresh(const std::vector<PlaneLists>& lists, std::uint64_t removals);
    // The live elements reading one of `refs`, each once per plane.
    std::vector<Reader> readers(const std::vector<VarRef>& refs) const;

private:
    struct Extent {
        std::size_t size = 0;
        const void* last = nullptr;
    };
    struct Entry {
        std::weak_ptr<Element2D> element;
        std::size_t plane = 0;
    };
    void reset(std::size_t slots);
    bool refreshLists(std::size_t slot, const PlaneLists& lists);
    template <typename Element, typename Add>
    bool refreshList(Extent& extent, const std::vector<std::shared_ptr<Element>>& list, Add add);
    // A point or circle without its twin yet waits for the next refresh.
    void addPoint(const std::shared_ptr<Element2D>& point, std::size_t plane);
    void addCircle(const std::shared_ptr<Element2D>& circle, std::size_t plane);

    std::unordered_map<VarRef, std::vector<Entry>> byRef_;
    // Per slot (the planes, then the active lists) and kind, how far the
    // index has read.
    std::vector<std::vector<Extent>> extents_;
    std::uint64_t removals_ = 0;
    // Points met before their twin existed, tried again on each refresh.
    std::vector<Entry> pending_;
};

}  // namespace brenmoor
