#pragma once

#include <array>
#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "Utilities/FlatHashSet.hpp"
#include "Utilities/ObjectId.hpp"

namespace brenmoor {

class Point2D;
class Line2D;
class Circle2D;
class Ellipse2D;
class Spline2D;
class Arc2D;

// Constant-time bookkeeping beside a sketch model's lists, so that adding to a
// large sketch neither scans nor copies them: which points a point list holds
// (the duplicate guard of point storage), and which of the active plane's
// stored lists still mirror their published list entry for entry (an add then
// appends to both). A write that bypasses the storage operations calls
// invalidate(); what is then asked again is rebuilt from the lists.
class SketchListBookkeeping {
public:
    using PointList = std::vector<std::shared_ptr<Point2D>>;
    // The published point list; a plane's stored list is named by its index.
    static constexpr std::size_t publishedList = std::numeric_limits<std::size_t>::max();

    // Whether `points`, the list named `list`, holds the point.
    bool holds(std::size_t list, const PointList& points, const Point2D& point);
    // After the point was appended to, or erased from, the list named `list`.
    void added(std::size_t list, const PointList& points, const Point2D& point);
    void removed(std::size_t list, const PointList& points, const Point2D& point);

    // Whether the active plane's stored list of that element kind is known to
    // mirror the published one.
    template <typename Element>
    bool mirrors() const {
        return mirrors_[kindOf<Element>()];
    }
    template <typename Element>
    void setMirrors(bool mirrored) {
        mirrors_[kindOf<Element>()] = mirrored;
    }

    void invalidate();

private:
    struct Membership {
        // None while the list's identities ascend, as they do when points are
        // appended as they are made: a newer point is then not in the list
        // and an older one is found by bisection, so that a long sketch keeps
        // no index and each add touches no table. Built once they do not.
        std::optional<FlatHashSet<ObjectId>> ids;
        ObjectId newest = 0;
        // The size of the list described: a list that grew or shrank behind
        // the bookkeeping's back is described anew.
        std::size_t listSize = 0;
    };

    template <typename Element>
    static constexpr std::size_t kindOf() {
        if constexpr (std::is_same_v<Element, Point2D>)
            return 0;
        else if constexpr (std::is_same_v<Element, Line2D>)
            return 1;
        else if constexpr (std::is_same_v<Element, Circle2D>)
            return 2;
        else if constexpr (std::is_same_v<Element, Ellipse2D>)
            return 3;
        else if constexpr (std::is_same_v<Element, Spline2D>)
            return 4;
        else {
            static_assert(std::is_same_v<Element, Arc2D>, "a kind of element the sketch lists keep");
            return 5;
        }
    }

    std::optional<Membership>& slot(std::size_t list);
    Membership& membership(std::size_t list, const PointList& points);
    static void index(Membership& entry, const PointList& points);

    std::optional<Membership> published_;
    std::vector<std::optional<Membership>> stored_;
    std::array<bool, 6> mirrors_{};
};

}  // namespace brenmoor
