#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

namespace brenmoor {

class CADScriptExecutor;
class ComponentsPanel;
class Design;
class SceneModel3D;
class UserDefaults;

// The top-level "Components" window. Closing it only hides it; its frame is
// kept in the settings whenever it leaves the screen.
class ComponentsPanelWindow : public QWidget {
public:
    explicit ComponentsPanelWindow(UserDefaults& defaults);

    // Replaces the content by a new panel.
    void setPanel(ComponentsPanel* panel);
    ComponentsPanel* panel() const { return panel_; }
    void saveFrame();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    UserDefaults& defaults_;
    ComponentsPanel* panel_ = nullptr;
};

// One document window's components window: made at the first show and
// reused, a fresh panel over the document's objects at every show.
class ComponentsPanelWindowController {
public:
    static constexpr const char* frameKey = "BrowsePlaceComponentsWindow";

    explicit ComponentsPanelWindowController(UserDefaults& defaults);
    ~ComponentsPanelWindowController();
    ComponentsPanelWindowController(const ComponentsPanelWindowController&) = delete;
    ComponentsPanelWindowController& operator=(const ComponentsPanelWindowController&) = delete;

    // Shows the window in front, never a second one while the first exists.
    void show(const std::shared_ptr<Design>& design, const std::shared_ptr<SceneModel3D>& sceneModel,
              const std::shared_ptr<CADScriptExecutor>& scriptExecutor,
              std::function<void(const std::string&)> onMakeComponent);
    // Closes the window for good; the next show makes a new one.
    void forceClose();

    ComponentsPanelWindow* window() const { return window_; }

private:
    UserDefaults& defaults_;
    QPointer<ComponentsPanelWindow> window_;
};

}  // namespace brenmoor
