#include "Design/Bodies/BodyHandle.hpp"

#include "Design/Bodies/BooleanBody.hpp"
#include "Design/Bodies/ComponentInstanceBody.hpp"
#include "Design/Bodies/ExtrudedBody.hpp"
#include "Design/Bodies/LoftedBody.hpp"
#include "Design/Bodies/MultiLoftedBody.hpp"
#include "Design/Bodies/RevolvedBody.hpp"
#include "Design/Bodies/TransformedBody.hpp"

namespace brenmoor {

std::shared_ptr<Body> asBody(const BodyHandle& handle) {
    return std::visit([](const auto& body) -> std::shared_ptr<Body> { return body; }, handle);
}

}  // namespace brenmoor
