#pragma once

#include <set>
#include <string>

#include "Utilities/Signal.hpp"

namespace brenmoor {

// What the model side needs of the 3D view's scene state: which bodies the
// user hid, and a way to bring the scene's body nodes in line with that. The
// sketch model holds it weakly; a headless run has none.
class SceneModel3D {
public:
    virtual ~SceneModel3D() = default;

    // The names of the bodies hidden in the 3D view.
    const std::set<std::string>& hiddenBodyNames() const { return hiddenBodyNames_; }
    // Replaces the set and announces the change.
    void setHiddenBodyNames(std::set<std::string> names) {
        hiddenBodyNames_ = std::move(names);
        hiddenBodyNamesChanged();
    }
    Signal<> hiddenBodyNamesChanged;

    // Shows or hides each body node by the hidden names and the view's
    // all-bodies and all-components flags.
    virtual void updateBodyVisibility() = 0;

private:
    std::set<std::string> hiddenBodyNames_;
};

}  // namespace brenmoor
