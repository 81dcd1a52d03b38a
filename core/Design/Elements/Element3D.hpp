#pragma once

#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "Design/VariableTable.hpp"
#include "Utilities/KindCast.hpp"
#include "Utilities/ObjectId.hpp"
#include "Utilities/SharedInPlace.hpp"

namespace brenmoor {

class Design;

// The closed set of construction element kinds, one per concrete class (each
// names its own as `elementKind`). Code that treats kinds differently visits
// the element (visitElement, Element3DKinds.hpp) or asks elementAs for one
// kind; no cast decides a kind.
enum class Element3DKind {
    point,
    vector,
    line,
    plane,
    circle,
    ellipse,
    spline,
    sphere,
    segment,
    lineSegment,
    circleSegment,
    ellipseSegment,
};

// An element of `kind` is also one of `family` where its class derives from
// the family's: a vector is a point, and the line, circle and ellipse
// segments are segments. Element3DKinds.hpp holds this to the classes.
constexpr bool isElement3DKindOf(Element3DKind kind, Element3DKind family) {
    if (kind == family) return true;
    switch (kind) {
        case Element3DKind::vector: return family == Element3DKind::point;
        case Element3DKind::lineSegment:
        case Element3DKind::circleSegment:
        case Element3DKind::ellipseSegment: return family == Element3DKind::segment;
        case Element3DKind::point:
        case Element3DKind::line:
        case Element3DKind::plane:
        case Element3DKind::circle:
        case Element3DKind::ellipse:
        case Element3DKind::spline:
        case Element3DKind::sphere:
        case Element3DKind::segment: return false;
    }
    std::abort();  // every enumerator returns above
}

// Base of the world-space construction elements. An element holds variable
// references, never values: every read goes to its design's table (0 when
// absent) and every write back to it. The design owns its elements; an
// element refers to its design without owning it.
class Element3D : public std::enable_shared_from_this<Element3D> {
public:
    virtual ~Element3D() = default;
    Element3D(const Element3D&) = delete;
    Element3D& operator=(const Element3D&) = delete;

    // The class name, exactly as messages and the registry use it.
    virtual std::string typeName() const = 0;
    virtual Element3DKind kind() const = 0;

    // The references this element reads, in the element's fixed order.
    virtual std::vector<VarRef> allRefs() const { return {}; }
    virtual std::vector<std::shared_ptr<Element3D>> allSubElements() const { return {}; }
    // Fixes every reference of allRefs().
    void fixAll();
    // Swaps one reference for another in this element's own fields.
    virtual bool replace(VarRef ref, VarRef newRef) { return false; }
    // Every reference of allRefs() is in the design's table.
    bool refCheck() const;
    virtual bool valid() const { return refCheck(); }
    // Minimum and maximum corner.
    virtual std::array<std::array<double, 3>, 2> bounds() const;
    // Takes this element out of its design's list.
    void removeSelfFromDesign();

    std::shared_ptr<Design> design() const { return design_.lock(); }
    ObjectId objectId() const { return objectId_; }

protected:
    explicit Element3D(const std::shared_ptr<Design>& design);

    // Reads and writes through the design; absent references read 0 and
    // writes to fixed references are dropped.
    double readVar(VarRef ref) const;
    void writeVarUnlessFixed(VarRef ref, double value) const;
    VarRef makeVar(double value) const;

    // Makes the object and registers it in its design: every element is in
    // the design's list from the moment it exists. `make` returns the new
    // object (a lambda in the subclass's create, where its constructor is
    // accessible); object and count share one allocation.
    template <typename Make>
    static auto registered(Make make) {
        auto element = makeSharedInPlace(make);
        element->registerInDesign();
        return element;
    }
    // The same for an object already made (a count of its own).
    template <typename T>
    static std::shared_ptr<T> registered(T* raw) {
        std::shared_ptr<T> element(raw);
        element->registerInDesign();
        return element;
    }

private:
    void registerInDesign();

    std::weak_ptr<Design> design_;
    ObjectId objectId_ = nextObjectId();
};

// The element as kind T when it is one (a vector is a point), else none.
template <class T, class E>
requires std::is_base_of_v<Element3D, std::remove_const_t<E>>
auto elementAs(E* element) {
    return kindAs<T>(element, [](Element3DKind kind) { return isElement3DKindOf(kind, T::elementKind); });
}
template <class T, class E>
requires std::is_base_of_v<Element3D, std::remove_const_t<E>>
auto elementAs(const std::shared_ptr<E>& element) {
    return kindAs<T>(element, [](Element3DKind kind) { return isElement3DKindOf(kind, T::elementKind); });
}

}  // namespace brenmoor
