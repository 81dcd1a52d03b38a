#pragma once

#include <string>
#include <vector>

#include "Utilities/Signal.hpp"

namespace brenmoor {

class BodyList;

// What commands and edits ask of the views about single bodies: a boolean
// hides its operands when it is built, and its inputs that stay are shown
// again when it goes. The design only passes the requests on; which bodies
// are hidden is each view's own state, no part of the design, the script or
// an export, so a view that opens later starts with every body shown. Main
// thread only.
class BodyVisibilityRequests {
public:
    BodyVisibilityRequests() = default;
    BodyVisibilityRequests(const BodyVisibilityRequests&) = delete;
    BodyVisibilityRequests& operator=(const BodyVisibilityRequests&) = delete;

    void hide(const std::string& name) const { requested.send(name, true); }
    void show(const std::string& name) const { requested.send(name, false); }
    // When the first body named `body` goes (before it leaves `bodies`), the
    // bodies it was made of that stay (a boolean's inputs, a transform's
    // source), neither in `deleted` nor gone from the list, are shown again.
    void showInputsLeftBy(const BodyList& bodies, const std::string& body,
                          const std::vector<std::string>& deleted) const;

    // A body's name and whether it is to be hidden.
    Signal<std::string, bool> requested;
};

}  // namespace brenmoor
