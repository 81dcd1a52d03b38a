#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace brenmoor {

class DocumentWindowState;
struct LibraryInsertionRequest;

// Escape answers the cancel button; a destructive button is drawn so.
enum class AlertButtonRole { normal, cancel, destructive };

struct AlertButton {
    std::string title{};
    AlertButtonRole role = AlertButtonRole::normal;
    std::function<void()> action{};
};

struct AlertField {
    std::string placeholder{};
    std::string text{};
    std::function<void(const std::string&)> setText{};
};

// One question of the window, up while its trigger in the window state
// holds. A button runs its action and ends the question; `dismiss` ends it
// without an answer (the window closed it some other way).
struct WindowAlert {
    std::string id{};
    std::string title{};
    std::string message{};
    std::vector<AlertField> fields{};
    std::vector<AlertButton> buttons{};
    std::function<void()> dismiss{};
    // Drawn with the warning sign rather than the question mark.
    bool warning = false;
};

// What the alerts' answers hand on to the file and export actions.
struct WindowAlertHandlers {
    // "Convert": the held insertion carried into a new project bundle.
    std::function<void(const LibraryInsertionRequest&)> convertCarrying{};
    // "Keep Flat File": the held insertion into the flat script's folder.
    std::function<void(const LibraryInsertionRequest&)> insertIntoFlatFile{};
    std::function<void()> confirmExportBody{};
    std::function<void()> confirmExportPoint{};
};

// The alerts whose triggers hold now, in the window's order: "Action
// Failed", "Run Python Script?", "Export Body", "Export Point as Anchor",
// "Convert to Project Bundle?", "Replace File?", the 3MF export's alert,
// "Script Changed on Disk", "Save changes to “name” before closing?".
namespace WindowAlerts {
std::vector<WindowAlert> current(const std::shared_ptr<DocumentWindowState>& state,
                                 const WindowAlertHandlers& handlers);
}

}  // namespace brenmoor
