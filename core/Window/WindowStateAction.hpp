#pragma once

#include <functional>
#include <memory>
#include <type_traits>

namespace brenmoor {

class DocumentWindowState;

// An action on the live window state that the menus, the toolbar or an
// alert may call after the window is gone: then it does nothing.
template <typename... Args>
std::function<void(Args...)> onWindow(const std::weak_ptr<DocumentWindowState>& weak,
                                      std::type_identity_t<std::function<void(DocumentWindowState&, Args...)>> body) {
    return [weak, body = std::move(body)](Args... args) {
        if (auto state = weak.lock()) body(*state, args...);
    };
}

}  // namespace brenmoor
