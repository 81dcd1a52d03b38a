#pragma once

#include <set>
#include <string>
#include <vector>

#include "Utilities/Signal.hpp"

namespace brenmoor {

// What the model side needs of the 3D view's scene state: a full rebuild and
// which bodies the user hid. Body meshes and the meshing in progress reach the
// scene by its observing their owners, not through this. The window's scene model implements it; the sketch
// model holds it weakly, and a headless run has none.
class CADScriptSceneModel {
public:
    virtual ~CADScriptSceneModel() = default;

    virtual void rebuildScene() = 0;

    // The names of the bodies hidden in the 3D view.
    const std::set<std::string>& hiddenBodyNames() const { return hiddenBodyNames_; }
    // Replaces the set and announces the change.
    void setHiddenBodyNames(std::set<std::string> names) {
        hiddenBodyNames_ = std::move(names);
        hiddenBodyNamesChanged();
    }
    Signal<> hiddenBodyNamesChanged;

    // The names of the bodies selected in the 3D view, in selection order.
    const std::vector<std::string>& selectedBodyNames() const { return selectedBodyNames_; }
    void setSelectedBodyNames(std::vector<std::string> names) {
        selectedBodyNames_ = std::move(names);
        selectedBodyNamesChanged();
    }
    Signal<> selectedBodyNamesChanged;

    // Shows or hides each body node by the hidden names and the view's
    // all-bodies and all-components flags.
    virtual void updateBodyVisibility() = 0;

private:
    std::set<std::string> hiddenBodyNames_;
    std::vector<std::string> selectedBodyNames_;
};

}  // namespace brenmoor
