/*
 * Sends a show request for each input that stays when a body goes, finding the inputs through the
 * list, which must still hold the body.
 */
#include "Design/Bodies/BodyVisibilityRequests.hpp"

#include <algorithm>

#include "Design/Bodies/BodyList.hpp"

namespace brenmoor {

void BodyVisibilityRequests::showInputsLeftBy(const BodyList& bodies, const std::string& body,
                                              const std::vector<std::string>& deleted) const {
    for (const auto& input : bodies.inputBodyNamesOf(body)) {
        if (std::find(deleted.begin(), deleted.end(), input) == deleted.end() && bodies.findBody(input)) show(input);
    }
}

}  // namespace brenmoor
