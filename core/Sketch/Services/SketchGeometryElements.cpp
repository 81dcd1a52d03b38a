/*
 * Flattens a sketch's typed element lists into one list, indexes that list by object identity, and
 * maps script names to identities. The storage overloads and the overloads taking separate lists
 * end in the same code, so order and construction filtering are decided in one place. The results
 * share ownership of the elements and copy none of them.
 */
#include "Sketch/Services/SketchGeometryElements.hpp"

#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"

namespace brenmoor::SketchGeometryElements {

namespace {

// A template because every list has its own element type; push_back converts each pointer to the
// common base. List entries must not be null, since the construction flag may be read from them.
template <typename Element>
void appendGeometry(Elements& elements, const std::vector<std::shared_ptr<Element>>& list, bool includeConstruction) {
    for (const auto& element : list) {
        if (includeConstruction || !element->isConstruction) elements.push_back(element);
    }
}

}  // namespace

Elements geometryElements(const SketchModel::SketchStorage& storage, bool includeConstruction) {
    return geometryElements(
        storage.lines, storage.circles, storage.ellipses, storage.splines, storage.arcs, includeConstruction);
}

Elements geometryElements(const std::vector<std::shared_ptr<Line2D>>& lines,
                          const std::vector<std::shared_ptr<Circle2D>>& circles,
                          const std::vector<std::shared_ptr<Ellipse2D>>& ellipses,
                          const std::vector<std::shared_ptr<Spline2D>>& splines,
                          const std::vector<std::shared_ptr<Arc2D>>& arcs, bool includeConstruction) {
    Elements elements;
    // An upper bound: construction elements are counted here even when they are filtered out
    // below.
    elements.reserve(lines.size() + circles.size() + ellipses.size() + splines.size() + arcs.size());
    appendGeometry(elements, lines, includeConstruction);
    appendGeometry(elements, circles, includeConstruction);
    appendGeometry(elements, ellipses, includeConstruction);
    appendGeometry(elements, splines, includeConstruction);
    appendGeometry(elements, arcs, includeConstruction);
    return elements;
}

ElementsByID elementMapByID(const SketchModel::SketchStorage& storage, bool includeConstruction) {
    return elementMapByID(geometryElements(storage, includeConstruction));
}

ElementsByID elementMapByID(const std::vector<std::shared_ptr<Line2D>>& lines,
                            const std::vector<std::shared_ptr<Circle2D>>& circles,
                            const std::vector<std::shared_ptr<Ellipse2D>>& ellipses,
                            const std::vector<std::shared_ptr<Spline2D>>& splines,
                            const std::vector<std::shared_ptr<Arc2D>>& arcs, bool includeConstruction) {
    return elementMapByID(geometryElements(lines, circles, ellipses, splines, arcs, includeConstruction));
}

ElementsByID elementMapByID(const Elements& elements) {
    ElementsByID byID;
    byID.reserve(elements.size());
    // Assignment through the index is what lets a later entry replace an earlier one; emplace
    // would keep the first.
    for (const auto& element : elements) byID[element->objectId()] = element;
    return byID;
}

// Several names bound to one element each get their own entry with the same identity. The
// variables come in no fixed order, but the returned map is sorted by name.
NameMap nameToElementID(const ContextVariables& contextVariables,
                        const std::function<std::optional<ObjectId>(const Element2D&)>& resolveID) {
    NameMap names;
    for (const auto& [name, value] : contextVariables) {
        const auto* element = std::get_if<std::shared_ptr<Element2D>>(&value);
        // A variable can hold an element pointer that is null; it is skipped before the resolver
        // receives a reference.
        if (!element || !*element) continue;
        if (auto id = resolveID(**element)) names[name] = *id;
    }
    return names;
}

}  // namespace brenmoor::SketchGeometryElements
