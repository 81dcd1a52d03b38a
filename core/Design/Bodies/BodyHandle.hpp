#pragma once

#include <memory>
#include <variant>

namespace brenmoor {

class Body;
class ExtrudedBody;
class RevolvedBody;
class LoftedBody;
class MultiLoftedBody;
class BooleanBody;
class TransformedBody;
class ComponentInstanceBody;

// The closed set of body kinds a design holds. The alternatives' order is the
// order kinds take in the design's list, and so in export and in the scene.
// Code that treats kinds differently visits the handle (with Overloaded, one
// handler per kind), so a new kind fails to compile until each such place
// handles it; what all kinds share goes through asBody.
using BodyHandle =
    std::variant<std::shared_ptr<ExtrudedBody>, std::shared_ptr<RevolvedBody>, std::shared_ptr<LoftedBody>,
                 std::shared_ptr<MultiLoftedBody>, std::shared_ptr<BooleanBody>, std::shared_ptr<TransformedBody>,
                 std::shared_ptr<ComponentInstanceBody>>;

// The body behind any handle.
std::shared_ptr<Body> asBody(const BodyHandle& handle);

// The handle's body when it is of kind B, else none.
template <class B>
std::shared_ptr<B> bodyOfKind(const BodyHandle& handle) {
    const auto* body = std::get_if<std::shared_ptr<B>>(&handle);
    return body ? *body : nullptr;
}

}  // namespace brenmoor
