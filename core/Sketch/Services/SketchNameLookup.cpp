/*
 * Resolves a script name to a 3D element by walking the planes in order and asking the name
 * provider about their 2D elements, then stepping from the matching one to its 3D counterpart.
 * Origin points take another path: a map from generated names to points is built from the storages
 * and the plane names, which are paired by index. Nothing is cached, so each call sees the storage
 * as it is.
 */
#include "Sketch/Services/SketchNameLookup.hpp"

#include <algorithm>
#include <cmath>

#include "Design/Elements/Circle3D.hpp"
#include "Design/Elements/Ellipse3D.hpp"
#include "Design/Elements/Line3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Design/Elements/Spline3D.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Utilities/AsciiText.hpp"

namespace brenmoor::SketchNameLookup {

namespace {

// One overload per element type lets firstNamed stay generic. Points and lines hold their 3D
// element weakly, so the result is null once that element is gone; the other types own theirs.
std::shared_ptr<Element3D> twinOf(const Point2D& p) { return p.point3D.lock(); }
std::shared_ptr<Element3D> twinOf(const Line2D& l) { return l.line3D.lock(); }
std::shared_ptr<Element3D> twinOf(const Circle2D& c) { return c.circle3D; }
std::shared_ptr<Element3D> twinOf(const Ellipse2D& e) { return e.ellipse3D; }
std::shared_ptr<Element3D> twinOf(const Spline2D& s) { return s.spline3D; }
std::shared_ptr<Element3D> twinOf(const Arc2D& a) { return a.arc3D; }

template <typename Element>
std::shared_ptr<Element3D> firstNamed(const std::vector<std::shared_ptr<Element>>& list, const std::string& name,
                                      const NameProvider& nameProvider) {
    for (const auto& element : list) {
        // An element without a name gives an empty optional, which is unequal to every string, the
        // empty one included.
        if (nameProvider(*element) != name) continue;
        if (auto twin = twinOf(*element)) return twin;
    }
    return nullptr;
}

}  // namespace

std::shared_ptr<Element3D> findElement(const std::string& name, const Storage& storage,
                                       const NameProvider& nameProvider) {
    for (const auto& plane : storage) {
        // The list is built in full before the loop looks at its first entry, so the provider is
        // also asked about a plane's lines and arcs when a point has already matched. The order in
        // the braces decides which match wins.
        for (auto found :
             {firstNamed(plane.points, name, nameProvider), firstNamed(plane.lines, name, nameProvider),
              firstNamed(plane.circles, name, nameProvider), firstNamed(plane.ellipses, name, nameProvider),
              firstNamed(plane.splines, name, nameProvider), firstNamed(plane.arcs, name, nameProvider)}) {
            if (found) return found;
        }
    }
    return nullptr;
}

bool isOriginPoint(const Point2D& point) { return std::abs(point.p.x()) < 1e-6 && std::abs(point.p.y()) < 1e-6; }

std::map<std::string, std::shared_ptr<Point2D>> allOriginPoints(const Storage& storage,
                                                                const std::vector<std::string>& sketchNames) {
    std::map<std::string, std::shared_ptr<Point2D>> origins;
    // The shorter of the two lists sets the end, so a name without a storage is passed over as
    // well.
    for (std::size_t i = 0; i < storage.size() && i < sketchNames.size(); ++i) {
        const auto& points = storage[i].points;
        auto origin = std::find_if(points.begin(), points.end(), [](const auto& p) { return isOriginPoint(*p); });
        // Planes whose names differ only in case share one name: the later one holds it.
        if (origin != points.end()) {
            // "Top" and "TOP" both become "origin_top". A later plane without an origin point
            // inserts nothing, so the earlier plane's entry then stays.
            origins.insert_or_assign("origin_" + AsciiText::lowercased(sketchNames[i]), *origin);
        }
    }
    return origins;
}

std::shared_ptr<Point2D> originPoint(const std::string& name, const Storage& storage,
                                     const std::vector<std::string>& sketchNames) {
    // Going through the full map settles clashing names just as allOriginPoints does. The name
    // must already be in its lowercase form: "origin_Top" finds nothing.
    const auto origins = allOriginPoints(storage, sketchNames);
    const auto found = origins.find(name);
    return found == origins.end() ? nullptr : found->second;
}

}  // namespace brenmoor::SketchNameLookup
