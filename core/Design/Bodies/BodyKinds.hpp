#pragma once

#include <cstdlib>
#include <type_traits>

#include "Design/Bodies/Body.hpp"
#include "Design/Bodies/BooleanBody.hpp"
#include "Design/Bodies/ComponentInstanceBody.hpp"
#include "Design/Bodies/ExtrudedBody.hpp"
#include "Design/Bodies/InstancePart.hpp"
#include "Design/Bodies/LoftedBody.hpp"
#include "Design/Bodies/MultiLoftedBody.hpp"
#include "Design/Bodies/RevolvedBody.hpp"
#include "Design/Bodies/TransformedBody.hpp"

namespace brenmoor {

// Calls `visitor` with the body as its own type (const when the body is).
// With Overloaded and one handler per kind, a kind added to BodyKind fails to
// compile at every visit until it is handled.
template <class B, class Visitor>
requires std::is_base_of_v<Body, std::remove_const_t<B>>
decltype(auto) visitBody(B& body, Visitor&& visitor) {
    auto as = [&]<class T>() -> auto& {
        return static_cast<std::conditional_t<std::is_const_v<B>, const T, T>&>(body);
    };
    switch (body.kind()) {
        case BodyKind::extruded: return visitor(as.template operator()<ExtrudedBody>());
        case BodyKind::revolved: return visitor(as.template operator()<RevolvedBody>());
        case BodyKind::lofted: return visitor(as.template operator()<LoftedBody>());
        case BodyKind::multiLofted: return visitor(as.template operator()<MultiLoftedBody>());
        case BodyKind::boolean: return visitor(as.template operator()<BooleanBody>());
        case BodyKind::transformed: return visitor(as.template operator()<TransformedBody>());
        case BodyKind::componentInstance: return visitor(as.template operator()<ComponentInstanceBody>());
        case BodyKind::instancePart: return visitor(as.template operator()<InstancePart>());
    }
    std::abort();  // every enumerator returns above
}

}  // namespace brenmoor
