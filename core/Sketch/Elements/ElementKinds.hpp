#pragma once

#include <cstdlib>
#include <memory>
#include <type_traits>

#include "Sketch/AreaDetection/Area2DAdapter.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Element2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"

namespace brenmoor {

namespace ElementKindDetail {

// The one switch on Element2DKind: `as<T>()` answers the element as T.
template <class Cast, class Visitor>
decltype(auto) dispatch(Element2DKind kind, Cast&& as, Visitor&& visitor) {
    switch (kind) {
        case Element2DKind::point: return visitor(as.template operator()<Point2D>());
        case Element2DKind::line: return visitor(as.template operator()<Line2D>());
        case Element2DKind::circle: return visitor(as.template operator()<Circle2D>());
        case Element2DKind::arc: return visitor(as.template operator()<Arc2D>());
        case Element2DKind::ellipse: return visitor(as.template operator()<Ellipse2D>());
        case Element2DKind::spline: return visitor(as.template operator()<Spline2D>());
        case Element2DKind::area: return visitor(as.template operator()<Area2DAdapter>());
    }
    std::abort();  // every enumerator returns above
}

}  // namespace ElementKindDetail

// Calls `visitor` with the element as its own type (const when the element
// is). With Overloaded and one handler per kind, a kind added to
// Element2DKind fails to compile at every visit until it is handled.
template <class E, class Visitor>
requires std::is_base_of_v<Element2D, std::remove_const_t<E>>
decltype(auto) visitElement(E& element, Visitor&& visitor) {
    auto as = [&]<class T>() -> auto& { return kindCast<T>(element); };
    return ElementKindDetail::dispatch(element.kind(), as, std::forward<Visitor>(visitor));
}

// The same with shared ownership: the visitor gets a std::shared_ptr of the
// element's own type. The element must exist.
template <class E, class Visitor>
requires std::is_base_of_v<Element2D, std::remove_const_t<E>>
decltype(auto) visitElement(const std::shared_ptr<E>& element, Visitor&& visitor) {
    auto as = [&]<class T>() { return kindCast<T>(element); };
    return ElementKindDetail::dispatch(element->kind(), as, std::forward<Visitor>(visitor));
}

}  // namespace brenmoor
