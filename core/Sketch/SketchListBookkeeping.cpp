/*
 * Answers whether a sketch's point list already holds a point, from a small record per list
 * instead of a scan. membership() makes a record the first time holds() asks; added() and
 * removed() only keep an existing record in step, and are called once the list itself has changed.
 * After invalidate() the next holds() reads the list again.
 */
#include "Sketch/SketchListBookkeeping.hpp"

#include <algorithm>

#include "Sketch/Elements/Point2D.hpp"

namespace brenmoor {

std::optional<SketchListBookkeeping::Membership>& SketchListBookkeeping::slot(std::size_t list) {
    // Tested first because publishedList is the largest std::size_t: list + 1 in the resize below
    // would wrap to 0.
    if (list == publishedList) return published_;
    if (list >= stored_.size()) stored_.resize(list + 1);
    return stored_[list];
}

void SketchListBookkeeping::index(Membership& entry, const PointList& points) {
    entry.ids.emplace();
    entry.ids->reserve(points.size());
    for (const auto& point : points) entry.ids->insert(point->objectId());
}

SketchListBookkeeping::Membership& SketchListBookkeeping::membership(std::size_t list, const PointList& points) {
    auto& entry = slot(list);
    if (!entry || entry->listSize != points.size()) {
        entry.emplace();
        entry->listSize = points.size();
        for (const auto& point : points) {
            // With identities 3, 7, 5 newest becomes 3, then 7, and 5 sends the whole list to
            // index(). An equal identity does the same.
            if (point->objectId() <= entry->newest) {
                index(*entry, points);
                break;
            }
            entry->newest = point->objectId();
        }
    }
    return *entry;
}

bool SketchListBookkeeping::holds(std::size_t list, const PointList& points, const Point2D& point) {
    const auto& entry = membership(list, points);
    const ObjectId id = point.objectId();
    if (entry.ids) return entry.ids->contains(id);
    if (id > entry.newest) return false;
    const auto found = std::lower_bound(
        points.begin(), points.end(), id, [](const auto& held, ObjectId wanted) { return held->objectId() < wanted; });
    return found != points.end() && (*found)->objectId() == id;
}

void SketchListBookkeeping::added(std::size_t list, const PointList& points, const Point2D& point) {
    auto& entry = slot(list);
    if (!entry) return;
    // Described lazily: a list that was not what the bookkeeping knew is
    // described anew when next asked.
    if (++entry->listSize != points.size()) return entry.reset();
    const ObjectId id = point.objectId();
    if (entry->ids) {
        entry->ids->insert(id);
    } else if (id > entry->newest) {
        entry->newest = id;
    } else {
        index(*entry, points);
    }
}

void SketchListBookkeeping::removed(std::size_t list, const PointList& points, const Point2D& point) {
    auto& entry = slot(list);
    if (!entry) return;
    // Erasing keeps the others in their order.
    if (entry->ids) entry->ids->erase(point.objectId());
    // newest is left as it was and may exceed what remains: after 9 is erased from 3, 5, 9, asking
    // for 7 bisects and finds nothing.
    entry->listSize = points.size();
}

void SketchListBookkeeping::invalidate() {
    published_.reset();
    stored_.clear();
    mirrors_.fill(false);
}

}  // namespace brenmoor
