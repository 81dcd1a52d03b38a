#include "Sketch/SketchListBookkeeping.hpp"

#include "Sketch/Elements/Point2D.hpp"

namespace brenmoor {

std::optional<SketchListBookkeeping::Membership>& SketchListBookkeeping::slot(std::size_t list) {
    if (list == publishedList) return published_;
    if (list >= stored_.size()) stored_.resize(list + 1);
    return stored_[list];
}

SketchListBookkeeping::Membership& SketchListBookkeeping::membership(std::size_t list, const PointList& points) {
    auto& entry = slot(list);
    if (!entry || entry->listSize != points.size()) {
        entry.emplace();
        entry->ids.reserve(points.size());
        for (const auto& point : points) entry->ids.insert(point->objectId());
        entry->listSize = points.size();
    }
    return *entry;
}

bool SketchListBookkeeping::holds(std::size_t list, const PointList& points, const Point2D& point) {
    return membership(list, points).ids.contains(point.objectId());
}

void SketchListBookkeeping::added(std::size_t list, const PointList& points, const Point2D& point) {
    auto& entry = slot(list);
    if (!entry) return;
    entry->ids.insert(point.objectId());
    ++entry->listSize;
    // Built lazily: a list that was not what the index knew is indexed anew.
    if (entry->listSize != points.size()) entry.reset();
}

void SketchListBookkeeping::removed(std::size_t list, const PointList& points, const Point2D& point) {
    auto& entry = slot(list);
    if (!entry) return;
    entry->ids.erase(point.objectId());
    entry->listSize = points.size();
}

void SketchListBookkeeping::invalidate() {
    published_.reset();
    stored_.clear();
    mirrors_.fill(false);
}

}  // namespace brenmoor
