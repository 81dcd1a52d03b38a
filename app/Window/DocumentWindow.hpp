#pragma once

#include <QMainWindow>
#include <QPointer>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ComponentLibrary/LibraryInsertionRequest.hpp"
#include "Window/CADMenuModel.hpp"
#include "Window/DocumentWindowState.hpp"
#include "Window/MenuCommandModel.hpp"
#include "Window/WindowAlerts.hpp"

class QLabel;
class QMessageBox;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QWidget;

namespace brenmoor {

class CommandPanelView;
class ComponentsPanelWindowController;
class LibraryBrowserWindowController;
class WindowToolbarStrip;
class SceneViewArea;
class SketchCanvasWidget;
class SurfacePickerPopover;
class WindowActionSheets;
class WindowApplication;
class WindowDocumentSession;

// One document's window: its own menu bar from its own menu model, the
// toolbar strip, the main area and the script pane side by side, the run's
// status, and the alerts its state raises. The main area shows the 3D view
// with its body list and surface picker, or the sketch editor's canvas; the script pane
// edits the script.
class DocumentWindow : public QMainWindow {
    Q_OBJECT
public:
    DocumentWindow(WindowApplication& application, std::string text, std::optional<std::filesystem::path> path);
    // On a session made, and perhaps started, before the window.
    DocumentWindow(WindowApplication& application, std::shared_ptr<WindowDocumentSession> session);
    ~DocumentWindow() override;

    const std::shared_ptr<DocumentWindowState>& state() const { return state_; }
    // The document's canonical path; empty for a new document.
    std::filesystem::path canonicalPath() const;
    const CADMenuModel& menuModel() const { return menuModel_; }

    void save();
    void saveAs();
    void refreshMenus();

    // Component ▸ Insert from Library…: the document's browser window.
    void showLibraryBrowser();
    LibraryBrowserWindowController* libraryBrowser() const { return libraryBrowser_.get(); }
    // The toolbar's Components and Component ▸ Browse / Place Components…:
    // the document's components window, in front.
    void showComponentsPanel();
    ComponentsPanelWindowController* componentsWindow() const { return componentsWindow_.get(); }
    // What receives the browser's chosen part instead of the window's own
    // insertion (tests replace it).
    void setLibraryInsertHandler(std::function<void(const LibraryInsertionRequest&)> handler) {
        libraryInsertHandler_ = std::move(handler);
    }
    // What the alerts' answers hand on to the file and export actions.
    void setAlertHandlers(WindowAlertHandlers handlers) { alertHandlers_ = std::move(handlers); }

    WindowToolbarStrip* toolbar() const { return toolbar_; }
    // The popover or sheet shown for a flag of the window state, if any.
    QWidget* presentedPanel(bool DocumentWindowState::PanelRequests::*panel) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildLayout();
    QWidget* buildMainArea();
    QWidget* buildScriptPane();
    void buildSketchCanvas(QWidget* page);
    void buildSceneOverlays();
    // Everything shown from the state, after each turn that changed it.
    void refresh();
    void refreshMainArea();
    void refreshSurfacePicker();
    void refreshSceneOverlays();
    void layOutSceneOverlays();
    void keepViewAtLeastHalf();
    void refreshPanels();
    void present(bool DocumentWindowState::PanelRequests::*panel, const std::function<QWidget*()>& make);
    QPointer<QWidget>& panelSlot(bool DocumentWindowState::PanelRequests::*panel);
    void refreshDimensionSheet();
    void refreshAlerts();

    WindowApplication& application_;
    std::shared_ptr<DocumentWindowState> state_;
    CADMenuModel menuModel_;
    // What the menu bar shows now.
    std::vector<MenuCommandMenu> shownMenus_;
    bool started_ = false;
    bool shownBusy_ = false;

    QSplitter* splitter_ = nullptr;
    WindowToolbarStrip* toolbar_ = nullptr;
    QStackedWidget* mainArea_ = nullptr;
    SceneViewArea* sceneArea_ = nullptr;
    QPointer<SurfacePickerPopover> surfacePicker_;
    QLabel* sketchLabel_ = nullptr;
    SketchCanvasWidget* sketchCanvas_ = nullptr;
    CommandPanelView* scriptPane_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* selectionStatus_ = nullptr;
    QPushButton* projectionToggle_ = nullptr;
    QLabel* sceneBanner_ = nullptr;
    QLabel* sketchBanner_ = nullptr;
    // The popovers and sheets shown, by their flag.
    std::vector<std::pair<bool DocumentWindowState::PanelRequests::*, QPointer<QWidget>>> panels_;
    // The alert boxes up now, by the alert's id.
    std::map<std::string, QPointer<QMessageBox>> alerts_;
    WindowAlertHandlers alertHandlers_;
    // The dimension input sheet a menu's dimension kind opens.
    QPointer<QDialog> dimensionSheet_;
    std::unique_ptr<LibraryBrowserWindowController> libraryBrowser_;
    std::unique_ptr<ComponentsPanelWindowController> componentsWindow_;
    std::function<void(const LibraryInsertionRequest&)> libraryInsertHandler_;
    WindowActionSheets* actionSheets_ = nullptr;
};

}  // namespace brenmoor
