#pragma once

#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QFrame;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;

namespace brenmoor {

class CADCommandLogger;
class CADScriptExecutor;
class CodeEditor;
class ConsoleView;
class ScriptPanelModel;
struct ImportedModule;

// The script pane: the tabs of the imported local modules (while there are
// any), the editor of the selected tab, the console, and the footer with the
// banners, the line count and Execute, Stop and Rebuild All. What it shows
// and does is decided by the ScriptPanelModel; this widget forwards the
// user's edits and clicks and draws the model's state after each change.
class CommandPanelView : public QWidget {
    Q_OBJECT
public:
    // What the pane asks of the application for a module's file.
    struct FileActions {
        std::function<void(const std::filesystem::path&)> openDocument;
        std::function<void(const std::filesystem::path&)> showInFileManager;
    };

    CommandPanelView(std::shared_ptr<CADCommandLogger> logger, std::shared_ptr<CADScriptExecutor> executor,
                     std::optional<std::filesystem::path> workingDirectory, std::optional<std::string> documentName,
                     FileActions actions, QWidget* parent = nullptr);
    ~CommandPanelView() override;

    ScriptPanelModel& model() const { return *model_; }
    CodeEditor& editor() const { return *editor_; }
    CodeEditor& importedEditor() const { return *importedEditor_; }
    ConsoleView& console() const { return *console_; }

    void setWorkingDirectory(std::optional<std::filesystem::path> folder);
    void setDocumentName(std::optional<std::string> name);
    // Everything shown from the model.
    void refresh();

private:
    QWidget* buildTabStrip();
    QWidget* buildEditorArea();
    QWidget* buildFooter();
    void refreshTabs();
    void refreshEditors();
    void refreshFooter();
    const ImportedModule* shownModule() const;

    std::shared_ptr<ScriptPanelModel> model_;
    FileActions actions_;

    QScrollArea* tabScroll_ = nullptr;
    QFrame* tabDivider_ = nullptr;
    QWidget* tabStrip_ = nullptr;
    QHBoxLayout* tabRow_ = nullptr;
    QStackedWidget* editors_ = nullptr;
    CodeEditor* editor_ = nullptr;
    QWidget* importedPage_ = nullptr;
    CodeEditor* importedEditor_ = nullptr;
    QLabel* importedPath_ = nullptr;
    ConsoleView* console_ = nullptr;

    QLabel* errorBanner_ = nullptr;
    QLabel* warningBanner_ = nullptr;
    QWidget* loggerErrorRow_ = nullptr;
    QLabel* loggerErrorText_ = nullptr;
    QLabel* unrecordedWarning_ = nullptr;
    QLabel* commandCount_ = nullptr;
    QProgressBar* busy_ = nullptr;
    QPushButton* rebuildButton_ = nullptr;
    QPushButton* stopButton_ = nullptr;
    QPushButton* executeButton_ = nullptr;
    // What the tab strip shows: the titles and the selection.
    QStringList shownTabs_;
};

}  // namespace brenmoor
