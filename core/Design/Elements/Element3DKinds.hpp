#pragma once

#include <cstdlib>
#include <memory>
#include <type_traits>

#include "Design/Elements/Circle3D.hpp"
#include "Design/Elements/Element3D.hpp"
#include "Design/Elements/Ellipse3D.hpp"
#include "Design/Elements/Line3D.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Design/Elements/Segment3D.hpp"
#include "Design/Elements/Sphere3D.hpp"
#include "Design/Elements/Spline3D.hpp"
#include "Design/Elements/Vector3D.hpp"

namespace brenmoor {

namespace Element3DKindDetail {

// The one switch on Element3DKind: `as<T>()` answers the element as T.
template <class Cast, class Visitor>
decltype(auto) dispatch(Element3DKind kind, Cast&& as, Visitor&& visitor) {
    switch (kind) {
        case Element3DKind::point: return visitor(as.template operator()<Point3D>());
        case Element3DKind::vector: return visitor(as.template operator()<Vector3D>());
        case Element3DKind::line: return visitor(as.template operator()<Line3D>());
        case Element3DKind::plane: return visitor(as.template operator()<Plane3D>());
        case Element3DKind::circle: return visitor(as.template operator()<Circle3D>());
        case Element3DKind::ellipse: return visitor(as.template operator()<Ellipse3D>());
        case Element3DKind::spline: return visitor(as.template operator()<Spline3D>());
        case Element3DKind::sphere: return visitor(as.template operator()<Sphere3D>());
        case Element3DKind::segment: return visitor(as.template operator()<Segment3D>());
        case Element3DKind::lineSegment: return visitor(as.template operator()<LineSegment3D>());
        case Element3DKind::circleSegment: return visitor(as.template operator()<CircleSegment3D>());
        case Element3DKind::ellipseSegment: return visitor(as.template operator()<EllipseSegment3D>());
    }
    std::abort();  // every enumerator returns above
}

// isElement3DKindOf agrees with the classes: a kind is of a family exactly
// when its class derives from the family's, and no two classes share a kind.
template <class Family, class... Kinds>
constexpr bool familyMatchesClasses() {
    return ((std::is_base_of_v<Family, Kinds> == isElement3DKindOf(Kinds::elementKind, Family::elementKind)) && ...);
}
template <class... Kinds>
constexpr bool familiesMatchClasses() {
    return (familyMatchesClasses<Kinds, Kinds...>() && ...);
}
static_assert(familiesMatchClasses<Point3D, Vector3D, Line3D, Plane3D, Circle3D, Ellipse3D, Spline3D, Sphere3D,
                                   Segment3D, LineSegment3D, CircleSegment3D, EllipseSegment3D>());

}  // namespace Element3DKindDetail

// Calls `visitor` with the element as its own type (const when the element
// is). With Overloaded and one handler per kind, a kind added to
// Element3DKind fails to compile at every visit until it is handled.
template <class E, class Visitor>
requires std::is_base_of_v<Element3D, std::remove_const_t<E>>
decltype(auto) visitElement(E& element, Visitor&& visitor) {
    auto as = [&]<class T>() -> auto& { return kindCast<T>(element); };
    return Element3DKindDetail::dispatch(element.kind(), as, std::forward<Visitor>(visitor));
}

// The same with shared ownership: the visitor gets a std::shared_ptr of the
// element's own type. The element must exist.
template <class E, class Visitor>
requires std::is_base_of_v<Element3D, std::remove_const_t<E>>
decltype(auto) visitElement(const std::shared_ptr<E>& element, Visitor&& visitor) {
    auto as = [&]<class T>() { return kindCast<T>(element); };
    return Element3DKindDetail::dispatch(element->kind(), as, std::forward<Visitor>(visitor));
}

}  // namespace brenmoor
