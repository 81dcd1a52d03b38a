/*
 * All six public functions run the same merge and differ just in how they reach an element's 3D
 * counterpart and which geometry fields they copy. The merge first looks for the case where
 * nothing would change; otherwise it indexes the existing list and walks the new one, choosing for
 * each entry the existing object or the new one. The coordinator itself keeps no state, but
 * matched elements are changed in place, on both sides, while the result list is being built.
 */
#include "Sketch/Services/SketchSynchronizationCoordinator.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "Design/Elements/Circle3D.hpp"
#include "Design/Elements/Ellipse3D.hpp"
#include "Design/Elements/Line3D.hpp"

#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"

namespace brenmoor {

namespace {

// The answer of matchExisting for every fresh element in one pass: the first
// existing position by identity and by 3D element, the earlier of the two
// winning. Planes hold thousands of elements, so the merge may not be
// quadratic.
template <typename Element, typename BackingOf>
class ExistingIndex {
public:
    // Inserting with try_emplace leaves the first position in place when a key comes again, as a
    // search from the front would. Elements without a 3D element are entered by identity alone; a
    // null key would make all of them match one another.
    ExistingIndex(const std::vector<std::shared_ptr<Element>>& existing, BackingOf backing)
        : existing_(existing), backing_(backing) {
        byIdentity_.reserve(existing.size());
        byBacking_.reserve(existing.size());
        for (std::size_t i = 0; i < existing.size(); ++i) {
            byIdentity_.try_emplace(existing[i].get(), i);
            if (const Element3D* b = backing(*existing[i])) byBacking_.try_emplace(b, i);
        }
    }

    // The list's size stands for "no match". If the fresh element itself is at position 5 and
    // another one with its 3D element at position 2, the smaller position wins and 2 is returned,
    // as in a scan from the front.
    std::shared_ptr<Element> match(const Element& fresh) const {
        std::size_t best = existing_.size();
        if (auto it = byIdentity_.find(&fresh); it != byIdentity_.end()) best = it->second;
        if (const Element3D* b = backing_(fresh)) {
            if (auto it = byBacking_.find(b); it != byBacking_.end()) best = std::min(best, it->second);
        }
        return best < existing_.size() ? existing_[best] : nullptr;
    }

private:
    // Held by reference: the list must outlive the index and keep its order while the index is in
    // use, since the maps store positions in it.
    const std::vector<std::shared_ptr<Element>>& existing_;
    BackingOf backing_;
    std::unordered_map<const Element*, std::size_t> byIdentity_;
    std::unordered_map<const Element3D*, std::size_t> byBacking_;
};

// Whether merging a list into itself keeps every element as it is: so it
// does unless two different elements share one 3D element (the later then
// gives way to the earlier). The usual pass at the end of a run merges a
// plane's list into the same list, and an index of a million elements costs
// more time and memory than this.
template <typename Element, typename BackingOf>
bool mergesIntoItself(const std::vector<std::shared_ptr<Element>>& existing,
                      const std::vector<std::shared_ptr<Element>>& with, BackingOf backing) {
    // Compares the pointers in order, so the same elements in another order take the long way
    // through the index.
    if (existing != with) return false;
    std::vector<std::pair<const Element3D*, const Element*>> backed;
    backed.reserve(with.size());
    for (const auto& element : with) {
        if (const Element3D* b = backing(*element)) backed.emplace_back(b, element.get());
    }
    // Sorting by 3D element and then by element puts all users of one 3D element side by side, so
    // checking neighbours is enough. An element listed twice gives two equal pairs and does not
    // count as sharing: (A, x), (A, x) passes, while (A, x), (A, y) is found.
    std::sort(backed.begin(), backed.end());
    const auto shared = std::adjacent_find(backed.begin(), backed.end(), [](const auto& a, const auto& b) {
        return a.first == b.first && a.second != b.second;
    });
    return shared == backed.end();
}

template <typename Element, typename BackingOf, typename TakeOver>
std::vector<std::shared_ptr<Element>> merge(const std::vector<std::shared_ptr<Element>>& existing,
                                            const std::vector<std::shared_ptr<Element>>& with, BackingOf backing,
                                            TakeOver takeOverGeometry) {
    if (mergesIntoItself(existing, with, backing)) return with;
    // Built once, before any element changes. The geometry functions passed in below copy no 3D
    // element, so the index's keys stay valid during the walk.
    ExistingIndex<Element, BackingOf> index(existing, backing);
    std::vector<std::shared_ptr<Element>> result;
    result.reserve(with.size());
    for (const auto& fresh : with) {
        auto kept = index.match(*fresh);
        if (!kept) {
            result.push_back(fresh);
            continue;
        }
        if (kept != fresh) {
            // From here on two objects stand for the same element, the displayed one and the
            // stored one. The id goes from kept to fresh, while geometry and a missing name go the
            // other way.
            fresh->adoptId(*kept);
            takeOverGeometry(*kept, *fresh);
            if (!kept->scriptSymbolName) kept->scriptSymbolName = fresh->scriptSymbolName;
        }
        // Nothing marks an existing element as used. Two new entries that share its 3D element
        // both yield it, so it appears twice in the result and carries the geometry of the later
        // entry.
        result.push_back(std::move(kept));
    }
    return result;
}

}  // namespace

std::vector<std::shared_ptr<Point2D>> SketchSynchronizationCoordinator::syncPointsArray(
    const std::vector<std::shared_ptr<Point2D>>& existing, const std::vector<std::shared_ptr<Point2D>>& with) const {
    // The raw pointer serves only as a key and is never dereferenced, so the short life of the
    // locked pointer does no harm. A point whose 3D element is gone gives null and can then match
    // by identity only.
    return merge(
        existing, with, [](const Point2D& p) -> const Element3D* { return p.point3D.lock().get(); },
        [](Point2D& kept, const Point2D& fresh) { kept.p = fresh.p; });
}

std::vector<std::shared_ptr<Line2D>> SketchSynchronizationCoordinator::syncLinesArray(
    const std::vector<std::shared_ptr<Line2D>>& existing, const std::vector<std::shared_ptr<Line2D>>& with) const {
    return merge(
        existing, with, [](const Line2D& l) -> const Element3D* { return l.line3D.lock().get(); },
        [](Line2D& kept, const Line2D& fresh) {
            // Pointers are copied, not coordinates: the kept line now ends at the very point
            // objects of the stored line.
            kept.point1 = fresh.point1;
            kept.point2 = fresh.point2;
        });
}

std::vector<std::shared_ptr<Circle2D>> SketchSynchronizationCoordinator::syncCirclesArray(
    const std::vector<std::shared_ptr<Circle2D>>& existing, const std::vector<std::shared_ptr<Circle2D>>& with) const {
    return merge(
        existing, with, [](const Circle2D& c) -> const Element3D* { return c.circle3D.get(); },
        [](Circle2D& kept, const Circle2D& fresh) {
            kept.center = fresh.center;
            kept.radius = fresh.radius;
        });
}

std::vector<std::shared_ptr<Ellipse2D>> SketchSynchronizationCoordinator::syncEllipsesArray(
    const std::vector<std::shared_ptr<Ellipse2D>>& existing,
    const std::vector<std::shared_ptr<Ellipse2D>>& with) const {
    return merge(
        existing, with, [](const Ellipse2D& e) -> const Element3D* { return e.ellipse3D.get(); },
        [](Ellipse2D& kept, const Ellipse2D& fresh) {
            kept.focus1 = fresh.focus1;
            kept.focus2 = fresh.focus2;
            kept.point = fresh.point;
        });
}

std::vector<std::shared_ptr<Spline2D>> SketchSynchronizationCoordinator::syncSplinesArray(
    const std::vector<std::shared_ptr<Spline2D>>& existing, const std::vector<std::shared_ptr<Spline2D>>& with) const {
    // Goes through the setter rather than the fields so that the spline's segments follow the new
    // control points. The positions inside are pointers, so both splines then share their points.
    return merge(
        existing, with, [](const Spline2D& s) -> const Element3D* { return s.spline3D.get(); },
        [](Spline2D& kept, const Spline2D& fresh) { kept.setControlPoints(fresh.controlPoints()); });
}

std::vector<std::shared_ptr<Arc2D>> SketchSynchronizationCoordinator::syncArcsArray(
    const std::vector<std::shared_ptr<Arc2D>>& existing, const std::vector<std::shared_ptr<Arc2D>>& with) const {
    return merge(
        existing, with, [](const Arc2D& a) -> const Element3D* { return a.arc3D.get(); },
        [](Arc2D& kept, const Arc2D& fresh) {
            kept.center = fresh.center;
            kept.startPoint = fresh.startPoint;
            kept.endPoint = fresh.endPoint;
            // Centre and ends alone leave two possible sweeps: with the start at 0 and the end at
            // 90 degrees, the arc covers either 90 or 270 degrees. The direction must therefore
            // travel with the points.
            kept.clockwise = fresh.clockwise;
        });
}

}  // namespace brenmoor
