#include "Design/Bodies/BodyVisibilityRequests.hpp"

#include <algorithm>

#include "Design/Bodies/BodyList.hpp"
#include "Design/Bodies/BooleanBody.hpp"

namespace brenmoor {

void BodyVisibilityRequests::showInputsLeftBy(const BodyList& bodies, const std::string& boolean,
                                              const std::vector<std::string>& deleted) const {
    const auto booleans = bodies.booleanBodies();
    const auto found =
        std::find_if(booleans.begin(), booleans.end(), [&](const auto& body) { return body->name() == boolean; });
    if (found == booleans.end()) return;
    for (const auto& input : (*found)->inputBodyNames) {
        if (std::find(deleted.begin(), deleted.end(), input) == deleted.end() && bodies.findBody(input)) show(input);
    }
}

}  // namespace brenmoor
