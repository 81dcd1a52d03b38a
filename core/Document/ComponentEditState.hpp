#pragma once

#include <optional>
#include <string>

namespace brenmoor {

// Whether the open script can be edited as a component: while `editing`,
// new lines go into the component's body and bodies and points may be
// exported from it.
struct ComponentEditState {
    bool editing = false;
    // The component's name as the analyser reports it, also when not editing.
    std::optional<std::string> name;
    // Why a script that looks like a component is not editable as one.
    std::optional<std::string> reason;

    friend bool operator==(const ComponentEditState&, const ComponentEditState&) = default;

    // The window's banner, or nothing.
    std::optional<std::string> bannerText() const {
        if (editing) return name ? "Editing component \u201c" + *name + "\u201d" : std::string("Editing component");
        if (reason) return "Not editable as a component: " + *reason;
        return std::nullopt;
    }
};

}  // namespace brenmoor
