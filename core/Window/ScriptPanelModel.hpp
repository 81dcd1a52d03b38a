#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Commands/ImportedModule.hpp"
#include "Utilities/ChangeSignal.hpp"

namespace brenmoor {

class CADCommandLogger;
class CADScriptExecutor;

// The script pane's state without a display: the main tab's text kept in
// step with the command logger, the tabs of the local modules the script
// imports, the footer's texts and banners, and the run actions. Typed text
// goes into the logger's buffer at once (so lines written later for model
// edits continue it); the logger's published lines replace the text unless
// it holds typing not yet taken over and no forced refresh waits. Main
// thread only; didChange follows every turn that changed what it shows.
class ScriptPanelModel {
public:
    // The main tab (no module), or a module's read-only tab.
    struct EditorTab {
        std::optional<std::string> importedModule;
        friend bool operator==(const EditorTab&, const EditorTab&) = default;
    };
    static constexpr std::string_view unrecordedEditsText =
        "Some edits couldn’t be recorded to the script and will be lost if you save now. Re-run the script (or "
        "reload it) to reconcile.";

    // `executor` may be null: Execute then does nothing and no run banner shows.
    ScriptPanelModel(std::shared_ptr<CADCommandLogger> logger, std::shared_ptr<CADScriptExecutor> executor,
                     std::optional<std::filesystem::path> workingDirectory, std::optional<std::string> documentName);
    ~ScriptPanelModel();
    ScriptPanelModel(const ScriptPanelModel&) = delete;
    ScriptPanelModel& operator=(const ScriptPanelModel&) = delete;

    ChangeSignal didChange;

    // ---- The main tab's text ----
    // The pane came into view: the logger's text, then the imports.
    void appear();
    const std::string& editableScript() const { return editableScript_; }
    // Typed text, or any other new text of the main tab.
    void setEditableScript(std::string text);
    // The logger's lines as published last replace the text when the
    // editor holds nothing of its own or a refresh is forced. Runs by itself
    // after each turn in which the logger's lines changed.
    void loggerCommandsChanged();

    // ---- Tabs ----
    void setWorkingDirectory(std::optional<std::filesystem::path> folder);
    void setDocumentName(std::optional<std::string> name);
    const std::vector<ImportedModule>& importedModules() const { return importedModules_; }
    const EditorTab& selectedTab() const { return selectedTab_; }
    // Selecting a module's tab reads its file again.
    void selectTab(EditorTab tab);
    // The main tab's title: the document's file name, else "Script".
    std::string mainTabTitle() const;
    // What a module's tab shows: its text as last read ("" when never read).
    std::string importedText(const std::string& moduleName) const;
    // The selected module (absent on the main tab or once it is gone).
    const ImportedModule* selectedModule() const;
    // "Read-only · <path>".
    static std::string importedFooterText(const ImportedModule& module);
    // The key of the last import scan: the names the script imports and the folder.
    const std::optional<std::string>& lastImportScanKey() const { return lastImportScanKey_; }

    // ---- Footer ----
    // The main tab's non-blank lines.
    int scriptLineCount() const;
    // "<n> commands".
    std::string commandCountText() const;
    bool hasExecutableScript() const;
    // The banners' texts; absent while hidden.
    std::optional<std::string> scriptErrorBanner() const;
    std::optional<std::string> scriptWarningBanner() const;
    std::optional<std::string> loggerErrorBanner() const;
    // The line (from 1) of the script where the last run failed, when its
    // error names one: the innermost frame of Python's traceback in the
    // script itself, or the script line a command failed at.
    std::optional<int> failedScriptLine() const;
    static std::optional<int> failedScriptLine(std::string_view error, std::string_view scriptPath);
    bool showsUnrecordedEditsWarning() const;

    // ---- Run controls ----
    bool hasExecutor() const { return executor_ != nullptr; }
    bool isExecuting() const;
    bool canExecute() const { return hasExecutableScript() && !isExecuting(); }
    bool canRebuildAll() const { return hasExecutor() && canExecute(); }
    bool canStop() const { return isExecuting(); }
    // Loads the main tab's text into the logger and runs it, keeping the
    // logger's lines.
    void executeCurrentScript();
    // The same as a full replay of every command.
    void rebuildAll();
    void stop();
    // "Dismiss" on the logger's error.
    void dismissLoggerError();

private:
    void updateEditableScript();
    void refreshImports();
    void loadImportedText(const std::string& moduleName);
    void loggerDidChange();

    std::shared_ptr<CADCommandLogger> logger_;
    std::shared_ptr<CADScriptExecutor> executor_;
    std::optional<std::filesystem::path> workingDirectory_;
    std::optional<std::string> documentName_;

    std::string editableScript_;
    std::string lastSyncedScript_;
    std::vector<ImportedModule> importedModules_;
    EditorTab selectedTab_;
    std::map<std::string, std::string> importedFileText_;
    std::optional<std::string> lastImportScanKey_;

    std::optional<std::vector<std::string>> lastSeenCommands_;
    std::uint64_t loggerConnection_ = 0;
    std::uint64_t executorConnection_ = 0;
};

}  // namespace brenmoor
