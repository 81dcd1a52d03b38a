/*
 * Answers whether a point list holds a point from a set of object ids instead of walking the list.
 * A set is built at the first question about its list; added and removed then keep it current and
 * expect the list in its changed state.
 */
#include "Sketch/SketchStorageIndex.hpp"

#include "Sketch/Elements/Point2D.hpp"

namespace brenmoor {

std::optional<SketchStorageIndex::Membership>& SketchStorageIndex::slot(std::size_t list) {
    if (list == publishedList) return published_;
    if (list >= stored_.size()) stored_.resize(list + 1);
    return stored_[list];
}

SketchStorageIndex::Membership& SketchStorageIndex::membership(std::size_t list, const PointList& points) {
    auto& entry = slot(list);
    // Only sizes are compared, so a list swapped for another of equal length passes as known until
    // invalidate runs.
    if (!entry || entry->listSize != points.size()) {
        entry.emplace();
        entry->ids.reserve(points.size());
        for (const auto& point : points) entry->ids.insert(point->objectId());
        entry->listSize = points.size();
    }
    return *entry;
}

bool SketchStorageIndex::holds(std::size_t list, const PointList& points, const Point2D& point) {
    return membership(list, points).ids.contains(point.objectId());
}

void SketchStorageIndex::added(std::size_t list, const PointList& points, const Point2D& point) {
    auto& entry = slot(list);
    if (!entry) return;
    entry->ids.insert(point.objectId());
    ++entry->listSize;
    // Built lazily: a list that was not what the index knew is indexed anew.
    if (entry->listSize != points.size()) entry.reset();
}

void SketchStorageIndex::removed(std::size_t list, const PointList& points, const Point2D& point) {
    auto& entry = slot(list);
    if (!entry) return;
    entry->ids.erase(point.objectId());
    // Taken from the list itself, so removing an absent point leaves the count right.
    entry->listSize = points.size();
}

void SketchStorageIndex::invalidate() {
    published_.reset();
    stored_.clear();
    mirrors_.fill(false);
}

}  // namespace brenmoor
