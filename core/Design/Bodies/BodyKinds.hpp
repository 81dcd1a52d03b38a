#pragma once

#include <cstdlib>
#include <type_traits>

#include "Design/Bodies/Body.hpp"
#include "Design/Bodies/BodyKindList.hpp"
#include "Design/Bodies/BooleanBody.hpp"
#include "Design/Bodies/ComponentInstanceBody.hpp"
#include "Design/Bodies/ExtrudedBody.hpp"
#include "Design/Bodies/InstancePart.hpp"
#include "Design/Bodies/LoftedBody.hpp"
#include "Design/Bodies/MultiLoftedBody.hpp"
#include "Design/Bodies/RevolvedBody.hpp"
#include "Design/Bodies/TransformedBody.hpp"
#include "Utilities/KindCast.hpp"

namespace brenmoor {

// Each class names the kind the list gives it.
#define BRENMOOR_BODY_KIND_MATCHES_CLASS(kind, Class)                                                                  \
    static_assert(Class::bodyKind == BodyKind::kind, #Class " names its own kind");                                    \
    static_assert(std::is_base_of_v<Body, Class>);
BRENMOOR_BODY_KINDS(BRENMOOR_BODY_KIND_MATCHES_CLASS)
#undef BRENMOOR_BODY_KIND_MATCHES_CLASS

// Calls `visitor` with the body as its own type (const when the body is).
// With Overloaded and one handler per kind, a kind added to BodyKind fails to
// compile at every visit until it is handled.
template <class B, class Visitor>
requires std::is_base_of_v<Body, std::remove_const_t<B>>
decltype(auto) visitBody(B& body, Visitor&& visitor) {
#define BRENMOOR_VISIT_BODY_CASE(kind, Class)                                                                          \
    case BodyKind::kind: return visitor(kindCast<Class>(body));
    switch (body.kind()) { BRENMOOR_BODY_KINDS(BRENMOOR_VISIT_BODY_CASE) }
#undef BRENMOOR_VISIT_BODY_CASE
    std::abort();  // every enumerator returns above
}

}  // namespace brenmoor
