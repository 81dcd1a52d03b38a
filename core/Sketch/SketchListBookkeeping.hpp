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
        FlatHashSet<ObjectId> ids;
        // The size of the list the ids describe: a list that grew or shrank
        // behind the index's back is indexed anew.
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

    std::optional<Membership> published_;
    std::vector<std::optional<Membership>> stored_;
    std::array<bool, 6> mirrors_{};
};

}  // namespace brenmoor
