#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "Window/CADMenuModel.hpp"

namespace brenmoor {

class DocumentWindowState;

// What the window system does for the file items: open a file with the
// user's default program, and show a file in the file manager.
struct WindowPlatformActions {
    std::function<void(const std::filesystem::path&)> openExternally = [](const std::filesystem::path&) {};
    std::function<void(const std::filesystem::path&)> showInFileManager = [](const std::filesystem::path&) {};
};

// Fills a window's menu model from its state: flags and names as they stand
// now, actions that reach the live window when called (and do nothing once
// it is gone). Members whose operations do not exist yet keep their defaults.
namespace DocumentWindowMenuBridge {
CADMenuModel makeMenuModel(const std::shared_ptr<DocumentWindowState>& state, WindowPlatformActions platform = {});
}

}  // namespace brenmoor
