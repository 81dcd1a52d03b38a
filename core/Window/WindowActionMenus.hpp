#pragma once

#include <memory>

namespace brenmoor {

struct CADMenuModel;
struct WindowAlertHandlers;
class DocumentWindowState;

// The menu items and alert answers of the window's project, library, component, export,
// colour and sketch-plane actions, reaching the live window when called.
namespace WindowActionMenus {
void fill(CADMenuModel& model, const std::shared_ptr<DocumentWindowState>& state);
// What the window's alerts hand on to these actions: the held library part
// converted into a bundle or inserted into the flat script's folder, and
// the confirmed export names.
WindowAlertHandlers alertHandlers(const std::shared_ptr<DocumentWindowState>& state);
}  // namespace WindowActionMenus

}  // namespace brenmoor
