#pragma once

#include <memory>

namespace brenmoor {

struct CADMenuModel;
class DocumentWindowState;

// The menu items of the window's project, library, component, export,
// colour and sketch-plane actions, reaching the live window when called.
namespace WindowActionMenus {
void fill(CADMenuModel& model, const std::shared_ptr<DocumentWindowState>& state);
}

}  // namespace brenmoor
