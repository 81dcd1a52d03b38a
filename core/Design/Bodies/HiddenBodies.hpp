#pragma once

#include <set>
#include <string>
#include <vector>

#include "Utilities/ChangeSignal.hpp"

namespace brenmoor {

class BodyList;

// The names of the bodies the 3D view leaves out: the operands a boolean
// hides, the inputs shown again when it goes, and those the user hides or
// shows. It belongs to the design so that commands and edits change it
// without knowing any view; views follow its didChange. It is no part of the
// geometry, the script or an export, and it outlives a re-run: the name of a
// body that is gone stays until something removes it. Main thread only.
class HiddenBodies {
public:
    HiddenBodies() = default;
    HiddenBodies(const HiddenBodies&) = delete;
    HiddenBodies& operator=(const HiddenBodies&) = delete;

    const std::set<std::string>& names() const { return names_; }
    bool contains(const std::string& name) const { return names_.contains(name); }
    void hide(const std::string& name) {
        if (names_.insert(name).second) didChange.markChanged();
    }
    void show(const std::string& name) {
        if (names_.erase(name) > 0) didChange.markChanged();
    }
    void setNames(std::set<std::string> names) { didChange.assign(names_, std::move(names)); }
    // A boolean hides its inputs when it is built; when it goes (the first
    // boolean named `boolean`, before it leaves `bodies`), its inputs that
    // stay, neither in `deleted` nor gone from the list, are shown again.
    void showInputsLeftBy(const BodyList& bodies, const std::string& boolean, const std::vector<std::string>& deleted);

    ChangeSignal didChange;

private:
    std::set<std::string> names_;
};

}  // namespace brenmoor
