#pragma once

#include <functional>
#include <string>

#include "Design/Export/ThreeMFExportPresenter.hpp"

namespace brenmoor {

// An alert of the 3MF export: while the window holds it, the alert is up
// with its single button; closing it (the button, Escape or the window)
// runs `then` on a later turn, once. A warning carries the rest of the
// export there; a refusal or a failure carries nothing.
struct PendingExportAlert {
    // Names the alert's kind: "nothingToExport", "exportWarning", "exportFailed".
    std::string id;
    ThreeMFExportAlert alert;
    std::function<void()> then;
};

}  // namespace brenmoor
