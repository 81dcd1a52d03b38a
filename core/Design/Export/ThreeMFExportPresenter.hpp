#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace brenmoor {

// A modal warning-style alert with a single default button.
struct ThreeMFExportAlert {
    std::string message;
    std::string informativeText;
};

// What the save panel offers: a proposed name, files with the extension
// "3mf", and the choice to create folders.
struct ThreeMFSavePanelRequest {
    std::string proposedFileName;
    std::string allowedExtension = "3mf";
    bool canCreateDirectories = true;
};

// The dialogs of the interactive export, shown by the window. Both calls are
// modal and return when the user has answered.
class ThreeMFExportPresenter {
public:
    virtual ~ThreeMFExportPresenter() = default;
    virtual void showAlert(const ThreeMFExportAlert& alert) = 0;
    // The chosen file, or nothing when the panel was cancelled.
    virtual std::optional<std::filesystem::path> chooseSavePath(const ThreeMFSavePanelRequest& request) = 0;
};

namespace ThreeMFExportTexts {
inline constexpr const char* topologyWarningMessage = "Exporting bodies with topology warnings";
inline constexpr const char* nothingToExportMessage = "Nothing to Export";
inline constexpr const char* nothingToExportInformation =
    "No bodies have meshes to export yet. Run the script to build the model, or select specific bodies in the "
    "3D view to export just those.";
inline constexpr const char* exportFailedMessage = "Export Failed";
}  // namespace ThreeMFExportTexts

}  // namespace brenmoor
