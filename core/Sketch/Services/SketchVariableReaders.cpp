/*
 * Keeps an index from variable references to the points and circles whose 3D elements use them. A
 * call to refresh brings it up to date, reading only what was appended to each list since the last
 * call where that is enough; readers then answers from the index alone, so refresh must come first
 * and return true. Elements that have no 3D element yet wait in a pending list and are tried again
 * at the next refresh. Entries hold their elements weakly, so the index keeps nothing alive.
 */
#include "Sketch/Services/SketchVariableReaders.hpp"

#include <set>
#include <utility>

#include "Design/Elements/Circle3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"

namespace brenmoor {

namespace {

// The kinds of elements the index reads, per list slot.
enum Kind : std::size_t { points, lines, circles, arcs, kindCount };

}  // namespace

bool SketchVariableReaders::refresh(const std::vector<PlaneLists>& lists, std::uint64_t removals) {
    for (const auto& plane : lists) {
        // Decided before anything is touched: on false the index still has its earlier contents
        // and does not describe these lists.
        if (!plane.ellipses->empty() || !plane.splines->empty()) return false;
    }
    // The removal count catches what size and last element cannot show: [a, b, c] turned into [b,
    // x, c] has the same size and the same end.
    if (extents_.size() != lists.size() || removals != removals_) reset(lists.size());
    removals_ = removals;
    // The list is moved out first because addPoint and addCircle append to pending_ again when the
    // 3D element is still missing, which would disturb a loop over pending_ itself.
    auto waiting = std::move(pending_);
    pending_.clear();
    for (const auto& entry : waiting) {
        auto element = entry.element.lock();
        if (!element) continue;
        // Only points and circles are ever put on the waiting list, so whatever is not a circle is
        // a point.
        if (elementAs<Circle2D>(element)) {
            addCircle(element, entry.plane);
        } else {
            addPoint(element, entry.plane);
        }
    }
    bool appended = true;
    for (std::size_t slot = 0; appended && slot < lists.size(); ++slot) appended = refreshLists(slot, lists[slot]);
    if (appended) return true;
    // Something other than an append: index everything again.
    reset(lists.size());
    // After the reset every extent is empty, so these calls cannot fail and their result is not
    // needed. Entries left by the broken-off pass were wiped with it.
    for (std::size_t slot = 0; slot < lists.size(); ++slot) refreshLists(slot, lists[slot]);
    return true;
}

void SketchVariableReaders::reset(std::size_t slots) {
    byRef_.clear();
    pending_.clear();
    extents_.assign(slots, std::vector<Extent>(kindCount));
}

bool SketchVariableReaders::refreshLists(std::size_t slot, const PlaneLists& lists) {
    auto& extents = extents_[slot];
    const std::size_t plane = lists.plane;
    const auto point = [&](const std::shared_ptr<Point2D>& p) {
        if (p) addPoint(p, plane);
    };
    return refreshList(extents[points], *lists.points, point) &&
           refreshList(extents[lines], *lists.lines,
                       [&](const std::shared_ptr<Line2D>& line) {
                           // A line is covered through its end points. A point shared by several
                           // elements is therefore entered more than once, which readers evens
                           // out.
                           point(line->point1);
                           point(line->point2);
                       }) &&
           refreshList(extents[circles], *lists.circles,
                       [&](const std::shared_ptr<Circle2D>& circle) {
                           point(circle->center);
                           addCircle(circle, plane);
                       }) &&
           refreshList(extents[arcs], *lists.arcs, [&](const std::shared_ptr<Arc2D>& arc) {
               point(arc->center);
               point(arc->startPoint);
               point(arc->endPoint);
           });
}

template <typename Element, typename Add>
bool SketchVariableReaders::refreshList(Extent& extent, const std::vector<std::shared_ptr<Element>>& list, Add add) {
    // With three elements read and c the last, [a, b, c, d, e] adds d and e, while [a, c, d] has d
    // in third place and is refused. The stored pointer is only compared, never followed.
    if (list.size() < extent.size) return false;
    if (extent.size > 0 && list[extent.size - 1].get() != extent.last) return false;
    for (std::size_t i = extent.size; i < list.size(); ++i) add(list[i]);
    extent.size = list.size();
    extent.last = list.empty() ? nullptr : list.back().get();
    return true;
}

void SketchVariableReaders::addPoint(const std::shared_ptr<Element2D>& element, std::size_t plane) {
    // The cast is unchecked, so callers must pass a real Point2D here.
    const auto* point = static_cast<const Point2D*>(element.get());
    const auto twin = point->point3D.lock();
    if (!twin) {
        pending_.push_back({element, plane});
        return;
    }
    // An element whose 3D counterpart has no references gets no entry and does not wait either.
    for (VarRef ref : twin->allRefs()) byRef_[ref].push_back({element, plane});
}

void SketchVariableReaders::addCircle(const std::shared_ptr<Element2D>& element, std::size_t plane) {
    const auto* circle = static_cast<const Circle2D*>(element.get());
    if (!circle->circle3D) {
        pending_.push_back({element, plane});
        return;
    }
    for (VarRef ref : circle->circle3D->allRefs()) byRef_[ref].push_back({element, plane});
}

std::vector<SketchVariableReaders::Reader> SketchVariableReaders::readers(const std::vector<VarRef>& refs) const {
    std::set<std::pair<const Element2D*, std::size_t>> seen;
    std::vector<Reader> found;
    for (VarRef ref : refs) {
        const auto entries = byRef_.find(ref);
        if (entries == byRef_.end()) continue;
        for (const auto& entry : entries->second) {
            auto element = entry.element.lock();
            // The element may have gone since it was indexed, or have been found already through
            // another reference or entry. The plane is part of the key, so one element used on two
            // planes is reported once for each.
            if (!element || !seen.emplace(element.get(), entry.plane).second) continue;
            found.push_back({std::move(element), entry.plane});
        }
    }
    return found;
}

}  // namespace brenmoor
