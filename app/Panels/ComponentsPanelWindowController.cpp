/*
 * Keeps one parentless window for reuse and swaps a fresh panel into it at each show, so the
 * widgets work on the objects passed to the latest call. The frame is read back when the window is
 * built and saved on both ways off the screen: the dismiss callback given to the panel, which
 * hides the window, and the close event.
 */
#include "Panels/ComponentsPanelWindowController.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QVBoxLayout>

#include "Panels/ComponentsPanel.hpp"
#include "Shell/SavedWindowFrame.hpp"
#include "Window/ComponentsPanelModel.hpp"

namespace brenmoor {

// ---- The window ----

ComponentsPanelWindow::ComponentsPanelWindow(UserDefaults& defaults)
    : QWidget(nullptr, Qt::Window), defaults_(defaults) {
    setObjectName("componentsWindow");
    setWindowTitle(QString::fromUtf8(ComponentsPanelModel::title));
    // Closing must leave the object alive, since show() reuses it; forceClose() deletes it
    // explicitly.
    setAttribute(Qt::WA_DeleteOnClose, false);
    new QVBoxLayout(this);
    setMinimumSize(700, 480);
    resize(760, 560);
    if (!SavedWindowFrame::restore(*this, defaults_, ComponentsPanelWindowController::frameKey))
        SavedWindowFrame::placeOver(*this, QApplication::activeWindow());
}

void ComponentsPanelWindow::setPanel(ComponentsPanel* panel) {
    // The old panel goes first, which also takes it out of the layout; at the first call this
    // deletes null, which does nothing. The window then owns the new panel, which must not be
    // null.
    delete panel_;
    panel_ = panel;
    panel_->setParent(this);
    layout()->addWidget(panel_);
}

void ComponentsPanelWindow::saveFrame() {
    SavedWindowFrame::save(*this, defaults_, ComponentsPanelWindowController::frameKey);
}

void ComponentsPanelWindow::closeEvent(QCloseEvent* event) {
    saveFrame();
    QWidget::closeEvent(event);
}

// ---- The controller ----

ComponentsPanelWindowController::ComponentsPanelWindowController(UserDefaults& defaults) : defaults_(defaults) {}

ComponentsPanelWindowController::~ComponentsPanelWindowController() { forceClose(); }

void ComponentsPanelWindowController::show(const std::shared_ptr<Design>& design,
                                           const std::shared_ptr<SceneModel3D>& sceneModel,
                                           const std::shared_ptr<CADScriptExecutor>& scriptExecutor,
                                           std::function<void(const std::string&)> onMakeComponent) {
    if (!window_) window_ = new ComponentsPanelWindow(defaults_);
    // The panel's Close and Make Component only hide the window.
    QPointer<ComponentsPanelWindow> window = window_;
    // hide() sends no close event, so the frame is saved here by hand. The guarded pointer turns a
    // late call, after the window is gone, into a no-op.
    const auto dismiss = [window] {
        if (!window) return;
        window->saveFrame();
        window->hide();
    };
    window_->setPanel(new ComponentsPanel(design, sceneModel, scriptExecutor, std::move(onMakeComponent), dismiss));
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void ComponentsPanelWindowController::forceClose() {
    if (!window_) return;
    // close() comes before delete because closeEvent() saves the frame, and deletion alone sends
    // no close event.
    window_->close();
    delete window_;
    window_ = nullptr;
}

}  // namespace brenmoor
