/*
 * Carries out a trim in a fixed order: compute the pieces, note which 3D elements lose their
 * owner, remove the original, then add the pieces and constrain the cut points. Cut points that
 * fall on existing points are swapped for those before anything is stored, and the same swaps are
 * used again for the constraints. Area detection is updated last, when the sketch holds its final
 * elements.
 */
#include "Sketch/Services/SketchTrimWorkflowService.hpp"

#include <mutex>
#include <unordered_map>

#include "Design/Design.hpp"
#include "Design/Elements/Circle3D.hpp"
#include "Design/Elements/Line3D.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"

namespace brenmoor {

namespace {

// The 3D elements a trim leaves without a 2D owner: a line's Line3D always
// (the pieces get their own), a circle's or arc's circle only when nothing
// of it remains (the pieces share it otherwise).
std::vector<std::shared_ptr<Element3D>> trimOrphans(const Element2D& element, const TrimResult& result) {
    std::vector<std::shared_ptr<Element3D>> orphans;
    if (const auto* line = elementAs<Line2D>(&element)) {
        if (auto twin = line->line3D.lock()) orphans.push_back(twin);
    }
    // With pieces left, only a line's 3D element can be in the list; the circle stays because the
    // pieces go on using it.
    if (!result.fragments.empty()) return orphans;
    if (const auto* circle = elementAs<Circle2D>(&element); circle && circle->circle3D) {
        orphans.push_back(circle->circle3D);
    }
    if (const auto* arc = elementAs<Arc2D>(&element); arc && arc->arc3D) orphans.push_back(arc->arc3D);
    return orphans;
}

void removeTrimOrphans(const std::vector<std::shared_ptr<Element3D>>& orphans, Design& design) {
    for (const auto& orphan : orphans) {
        // The state lock is taken anew for each element, not held over the whole list.
        std::lock_guard lock(design.stateLock());
        design.removeElementWithDirectConstraints(orphan);
    }
}

using PointSubstitutions = std::unordered_map<ObjectId, std::shared_ptr<Point2D>>;

// Maps the id of a cut point to the existing point that takes its place. A cut at (1, 0) with a
// point at (1.003, 0) is 0.003 away, within the default 0.005, so the piece will end at that
// point. Cuts with nothing near get no entry.
PointSubstitutions trimPointSubstitutions(const std::vector<TrimIntersectionInfo>& intersections,
                                          const SketchTrimWorkflowService::Context& context) {
    PointSubstitutions map;
    for (const auto& info : intersections) {
        if (auto existing = context.findNearbyExistingPoint(info.point->p, context.pointReuseTolerance)) {
            map[info.point->objectId()] = existing;
        }
    }
    return map;
}

void substituteTrimPoint(std::shared_ptr<Point2D>& point, const PointSubstitutions& map) {
    // Pieces and cuts are linked by the point's id alone. An end that is not a cut, such as the
    // untouched end of a line, is not in the map and stays as it is.
    if (auto found = map.find(point->objectId()); found != map.end()) point = found->second;
}

void applyTrimPointSubstitutions(const PointSubstitutions& map,
                                 const std::vector<std::shared_ptr<Element2D>>& fragments) {
    for (const auto& fragment : fragments) {
        if (auto arc = elementAs<Arc2D>(fragment)) {
            substituteTrimPoint(arc->startPoint, map);
            substituteTrimPoint(arc->endPoint, map);
        } else if (auto line = elementAs<Line2D>(fragment)) {
            substituteTrimPoint(line->point1, map);
            substituteTrimPoint(line->point2, map);
        }
    }
}

}  // namespace

void SketchTrimWorkflowService::trim(const std::shared_ptr<Element2D>& element, const Point2& nearPoint,
                                     const Context& context) const {
    auto result = trimService_.trim(element, nearPoint, context.allElements);
    // Nothing has been changed up to here, so an element that cannot be trimmed leaves the sketch
    // as it was.
    if (!result) return;
    // Must come before the removal: a line refers to its 3D element weakly, and the strong
    // pointers collected here keep that element alive until it is taken out of the design.
    const auto orphans = trimOrphans(*element, *result);
    context.removeElement(element);

    if (result->fragments.empty()) {
        if (context.design) removeTrimOrphans(orphans, *context.design);
    } else {
        const auto substitutions = trimPointSubstitutions(result->intersections, context);
        // Has to run before the pieces are added, since adding converts their ends to 3D and
        // stores them. Done later, the replaced cut points would already be in the sketch.
        applyTrimPointSubstitutions(substitutions, result->fragments);
        addRemainingFragments(result->fragments, element, context);
        // Only a line's own Line3D can be orphaned while pieces remain.
        if (context.design) removeTrimOrphans(orphans, *context.design);
        for (const auto& info : result->intersections) {
            // A copy, because the substitution below may redirect it; the constraint must name the
            // point the pieces really end at, not the cut point it replaced.
            auto point = info.point;
            substituteTrimPoint(point, substitutions);
            context.addTrimConstraint(point, info.intersectedElement);
        }
    }
    if (context.shouldLogUIOperations) context.logTrim(context.elementName, nearPoint);
    context.updateAreaDetection();
}

void SketchTrimWorkflowService::addRemainingFragments(const std::vector<std::shared_ptr<Element2D>>& fragments,
                                                      const std::shared_ptr<Element2D>& original,
                                                      const Context& context) const {
    const auto toWorld = [&](Element2D& element) {
        element.convert2Dto3D(context.design, context.plane, context.sketch2world);
    };
    for (std::size_t i = 0; i < fragments.size(); ++i) {
        const auto& fragment = fragments[i];
        if (auto line = elementAs<Line2D>(fragment)) {
            // The ends are converted first, so the line's own conversion runs with both of them
            // already done.
            toWorld(*line->point1);
            toWorld(*line->point2);
            toWorld(*line);
            // An end swapped for an existing point is one the sketch already has, so this callback
            // must cope with points it knows.
            context.addPointToStorage(line->point1);
            context.addPointToStorage(line->point2);
            context.addLineToStorage(line);
        } else if (auto arc = elementAs<Arc2D>(fragment)) {
            // Every piece shares the trimmed curve's circle, and with it the
            // constraints on that circle (a radius dimension).
            if (auto circle = elementAs<Circle2D>(original); circle && circle->circle3D) {
                // Set before the arc is converted below, so that the conversion starts with the
                // shared circle in place.
                arc->arc3D = circle->circle3D;
            } else if (auto trimmedArc = elementAs<Arc2D>(original); trimmedArc && trimmedArc->arc3D) {
                arc->arc3D = trimmedArc->arc3D;
            }
            toWorld(*arc->center);
            toWorld(*arc->startPoint);
            toWorld(*arc->endPoint);
            toWorld(*arc);
            context.addPointToStorage(arc->center);
            context.addPointToStorage(arc->startPoint);
            context.addPointToStorage(arc->endPoint);
            context.addArcToStorage(arc);
            // Comes after the arc and its points have been stored, so the callback can rely on
            // finding them there.
            context.ensurePointOnArc(arc->startPoint, arc);
            context.ensurePointOnArc(arc->endPoint, arc);
        } else {
            continue;
        }
        // The number is the position in the fragment list, counted from 0. A piece of another kind
        // is skipped without a name but still uses up its number.
        context.assignFragmentName(fragment, static_cast<int>(i));
    }
}

}  // namespace brenmoor
