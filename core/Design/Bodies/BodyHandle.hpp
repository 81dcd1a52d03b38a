#pragma once

#include <memory>
#include <variant>

#include "Design/Bodies/BodyKindList.hpp"

namespace brenmoor {

class Body;
#define BRENMOOR_BODY_CLASS_DECLARATION(kind, Class) class Class;
BRENMOOR_BODY_KINDS(BRENMOOR_BODY_CLASS_DECLARATION)
#undef BRENMOOR_BODY_CLASS_DECLARATION

// A list of body classes, as a type.
template <class... Bodies>
struct BodyClassList {};

namespace BodyKindDetail {
// The classes after the first, which only lets a list begin with a comma.
template <class Ignored, class... Bodies>
using ListAfter = BodyClassList<Bodies...>;
template <class List>
struct HandleOf;
template <class... Bodies>
struct HandleOf<BodyClassList<Bodies...>> {
    using type = std::variant<std::shared_ptr<Bodies>...>;
};
}  // namespace BodyKindDetail

// The classes of the kinds a design's list holds, in the list's order.
#define BRENMOOR_BODY_CLASS_AFTER_COMMA(kind, Class) , Class
using ListedBodyClasses = BodyKindDetail::ListAfter<void BRENMOOR_LISTED_BODY_KINDS(BRENMOOR_BODY_CLASS_AFTER_COMMA)>;
#undef BRENMOOR_BODY_CLASS_AFTER_COMMA

// The closed set of body kinds a design holds (BRENMOOR_LISTED_BODY_KINDS).
// The alternatives' order is the order kinds take in the design's list, and
// so in export and in the scene. Code that treats kinds differently visits
// the handle (with Overloaded, one handler per kind), so a new kind fails to
// compile until each such place handles it; what all kinds share goes
// through asBody.
using BodyHandle = BodyKindDetail::HandleOf<ListedBodyClasses>::type;

// The body behind any handle.
std::shared_ptr<Body> asBody(const BodyHandle& handle);

// The handle's body when it is of kind B, else none.
template <class B>
std::shared_ptr<B> bodyOfKind(const BodyHandle& handle) {
    const auto* body = std::get_if<std::shared_ptr<B>>(&handle);
    return body ? *body : nullptr;
}

}  // namespace brenmoor
