#include "Design/Bodies/Body.hpp"

namespace brenmoor {

const std::optional<BodyTopology>& Body::topology() const {
    static const std::optional<BodyTopology> none;
    return none;
}

}  // namespace brenmoor
