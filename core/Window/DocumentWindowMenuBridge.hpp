#pragma once

#include <memory>

#include "Window/CADMenuModel.hpp"

namespace brenmoor {

class DocumentWindowState;

// Fills a window's menu model from its state: flags and names as they stand
// now, actions that reach the live window when called (and do nothing once
// it is gone). Members whose operations do not exist yet keep their defaults.
namespace DocumentWindowMenuBridge {
CADMenuModel makeMenuModel(const std::shared_ptr<DocumentWindowState>& state);
}

}  // namespace brenmoor
