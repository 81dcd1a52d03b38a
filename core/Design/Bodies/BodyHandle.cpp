/*
 * Upcasts whichever alternative the handle holds; the returned pointer shares the body's
 * ownership.
 */
#include "Design/Bodies/BodyHandle.hpp"

#include "Design/Bodies/BodyKinds.hpp"

namespace brenmoor {

std::shared_ptr<Body> asBody(const BodyHandle& handle) {
    return std::visit([](const auto& body) -> std::shared_ptr<Body> { return body; }, handle);
}

}  // namespace brenmoor
