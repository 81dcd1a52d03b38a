/*
 * Carries an export to 3MF through steps that may each wait for the user. The plan is made once
 * from the chosen bodies and then shared by the alert's follow-up and the save chooser's callback,
 * so what was checked is what gets written. Those callbacks hold the window state weakly and the
 * plan strongly, so closing the window midway ends the export while the plan stays valid.
 */
#include "Window/WindowThreeMFExport.hpp"

#include <memory>
#include <string>
#include <utility>

#include "Design/Design.hpp"
#include "Design/Export/ThreeMFExporter.hpp"
#include "Scene3D/SceneModel3D.hpp"
#include "Window/DocumentWindowState.hpp"
#include "Window/WindowDocumentSession.hpp"
#include "Window/WindowPlatform.hpp"

namespace brenmoor {

namespace {

// The alert's kind by its message, so the window draws a new alert when one
// kind follows another.
std::string exportAlertId(const ThreeMFExportAlert& alert) {
    struct Kind {
        const char* message;
        const char* id;
    };
    static constexpr Kind kinds[] = {{ThreeMFExportTexts::nothingToExportMessage, "nothingToExport"},
                                     {ThreeMFExportTexts::topologyWarningMessage, "exportWarning"}};
    for (const auto& kind : kinds) {
        if (alert.message == kind.message) return kind.id;
    }
    // Messages missing from the table fall through to here, so a new kind of alert needs its own
    // row to be told apart from a failed write.
    return "exportFailed";
}

void raiseExportAlert(DocumentWindowState& state, const ThreeMFExportAlert& alert, std::function<void()> then = {}) {
    state.setPrompt(
        &WindowPrompts::pendingExportAlert, PendingExportAlert{exportAlertId(alert), alert, std::move(then)});
}

void chooseAndWrite(DocumentWindowState& state, std::shared_ptr<const ThreeMFExporter::InteractiveExportPlan> plan) {
    FileChooserRequest request;
    request.title = "Export to 3MF";
    request.button = "Export";
    request.proposedName = plan->savePanel.proposedFileName;
    request.filters = {"*." + plan->savePanel.allowedExtension};
    // Beside the document when it has a place; a bundle's parent folder.
    if (const auto& url = state.session()->fileURL()) request.startFolder = url->parent_path();
    // The window can close while the chooser is open, and a cancelled one passes no path; in both
    // cases nothing is written.
    state.platform().chooseSaveLocation(request, [weak = state.weak_from_this(), plan](const auto& path) {
        auto live = weak.lock();
        if (!live || !path) return;
        if (auto failure = ThreeMFExporter::writeInteractively(plan->entries, *path)) raiseExportAlert(*live, *failure);
    });
}

}  // namespace

std::vector<MeshExportEntry> WindowThreeMFExport::entries(const WindowDocumentSession& session) {
    auto selected = session.sceneModel()->selectedMeshExports();
    if (!selected.empty()) return selected;
    return session.design()->bodies().allMeshExports();
}

void WindowThreeMFExport::exportThreeMF(DocumentWindowState& state) {
    using Plan = ThreeMFExporter::InteractiveExportPlan;
    const auto plan = std::make_shared<const Plan>(ThreeMFExporter::planInteractiveExport(entries(*state.session())));
    if (!plan->alert) return chooseAndWrite(state, plan);
    std::function<void()> then;
    // With no file to ask for, the follow-up stays empty and the export ends with the alert.
    if (plan->asksForFile) {
        then = [weak = state.weak_from_this(), plan] {
            if (auto live = weak.lock()) chooseAndWrite(*live, plan);
        };
    }
    raiseExportAlert(state, *plan->alert, std::move(then));
}

}  // namespace brenmoor
