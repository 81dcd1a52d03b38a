#include "Window/DocumentWindow.hpp"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <system_error>

#include "Bridge/ChangeBridge.hpp"
#include "Commands/CADScriptExecutor.hpp"
#include "Design/Design.hpp"
#include "Document/DocumentSession.hpp"
#include "Library/LibraryBrowserWindowController.hpp"
#include "Script/CommandPanelView.hpp"
#include "Shell/WindowApplication.hpp"
#include "Sketch/SketchModel.hpp"
#include "SketchCanvas/SketchCanvasWidget.hpp"
#include "Utilities/AppLogger.hpp"
#include "View3D/SceneView3D.hpp"
#include "View3D/SceneViewArea.hpp"
#include "View3D/SurfacePickerPopover.hpp"
#include "Window/DesktopWindowPlatform.hpp"
#include "Window/DocumentWindowMenuBridge.hpp"
#include "Window/DocumentWindowState.hpp"
#include "Window/MenuBridge.hpp"
#include "Window/RecentDocuments.hpp"
#include "Window/WindowDocumentSession.hpp"
#include "Window/WindowPlatform.hpp"

namespace brenmoor {

namespace fs = std::filesystem;

namespace {

constexpr int kToolbarHeight = 36;
constexpr int kPaneMinimumWidth = 160;

}  // namespace

DocumentWindow::DocumentWindow(WindowApplication& application, std::string text, std::optional<fs::path> path)
    : application_(application) {
    setAttribute(Qt::WA_DeleteOnClose);
    state_ = DocumentWindowState::create(WindowDocumentSession::create(std::move(text), std::move(path)),
                                         std::make_shared<DesktopWindowPlatform>(application, this));
    buildLayout();
    auto* bridge = new ChangeBridge(state_, state_->didChange, this);
    connect(bridge, &ChangeBridge::changed, this, &DocumentWindow::refresh);
    if (const auto frame = RecentDocuments(application.defaults()).windowFrame()) {
        setGeometry((*frame)[0], (*frame)[1], (*frame)[2], (*frame)[3]);
    } else {
        resize(1400, 900);
    }
    refresh();
}

DocumentWindow::~DocumentWindow() { application_.windowClosed(this); }

fs::path DocumentWindow::canonicalPath() const {
    const auto& url = state_->session()->fileURL();
    if (!url) return {};
    std::error_code error;
    const fs::path canonical = fs::weakly_canonical(*url, error);
    return error ? url->lexically_normal() : canonical;
}

void DocumentWindow::buildLayout() {
    setMinimumSize(700, 500);
    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setChildrenCollapsible(false);

    auto* left = new QWidget(splitter_);
    auto* column = new QVBoxLayout(left);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    toolbarStrip_ = new QWidget(left);
    toolbarStrip_->setObjectName("toolbarStrip");
    toolbarStrip_->setFixedHeight(kToolbarHeight);
    column->addWidget(toolbarStrip_);
    auto* divider = new QFrame(left);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);
    column->addWidget(buildMainArea(), 1);
    left->setMinimumWidth(kPaneMinimumWidth);

    QWidget* script = buildScriptPane();
    script->setParent(splitter_);
    script->setMinimumWidth(kPaneMinimumWidth);
    splitter_->addWidget(left);
    splitter_->addWidget(script);
    splitter_->setStretchFactor(0, 1);
    splitter_->setStretchFactor(1, 0);
    splitter_->setSizes({700, 560});
    setCentralWidget(splitter_);

    status_ = new QLabel(this);
    status_->setObjectName("runStatus");
    statusBar()->addPermanentWidget(status_, 1);
}

QWidget* DocumentWindow::buildMainArea() {
    mainArea_ = new QStackedWidget(this);
    mainArea_->setObjectName("mainArea");
    mainArea_->setMinimumWidth(kPaneMinimumWidth);

    sceneArea_ = new SceneViewArea(state_->session()->sceneModel(), mainArea_);
    const std::weak_ptr<DocumentWindowState> weak = state_;
    if (SceneView3D* view = sceneArea_->view()) {
        view->onPlaneDoubleClick = [weak](std::int64_t index) {
            if (auto state = weak.lock()) state->switchSketch(static_cast<int>(index));
        };
        view->onLongPress = [weak](QPointF location, QSizeF size, std::vector<SurfacePickCandidate> found) {
            if (auto state = weak.lock())
                state->showSurfacePicker({location.x(), location.y()}, size.height(), std::move(found));
        };
    }
    mainArea_->addWidget(sceneArea_);

    auto* sketch = new QWidget(mainArea_);
    auto* sketchLayout = new QVBoxLayout(sketch);
    sketchLabel_ = new QLabel(sketch);
    sketchLabel_->setObjectName("sketchLabel");
    sketchLayout->addWidget(sketchLabel_);
    buildSketchCanvas(sketch);
    sketchLayout->addWidget(sketchCanvas_, 1);
    mainArea_->addWidget(sketch);
    return mainArea_;
}

// The editor's settings are the window's: the toolbar and the menus change
// them too.
void DocumentWindow::buildSketchCanvas(QWidget* page) {
    DocumentWindowState* state = state_.get();
    SketchEditorBindings bindings;
    bindings.mode = [state] { return state->sketchMode(); };
    bindings.setMode = [state](SketchMode mode) { state->chooseDraw(mode, state->currentSubMode(mode)); };
    bindings.subMode = [state](SketchMode mode) { return state->currentSubMode(mode); };
    bindings.setSubMode = [state](SketchMode mode, int value) { state->chooseDraw(mode, value); };
    bindings.constructionMode = [state] { return state->constructionMode(); };
    bindings.setConstructionMode = [state](bool value) {
        if (value != state->constructionMode()) state->toggleConstruction();
    };
    bindings.setPendingDimensionKind = [state](SketchDimensionKind kind) { state->setMenuDimensionKind(kind); };
    bindings.onReturnTo3D = [state] { state->returnTo3D(); };
    sketchCanvas_ = new SketchCanvasWidget(state_, state_->editorState(), std::move(bindings), page);
}

QWidget* DocumentWindow::buildScriptPane() {
    auto& document = state_->session()->documentSession();
    const auto& url = state_->session()->fileURL();
    scriptPane_ = new CommandPanelView(document.commandLogger(), document.scriptExecutor(),
                                       state_->session()->design()->workingDirectory(),
                                       url ? std::optional(url->filename().string()) : std::nullopt,
                                       {[this](const fs::path& path) { application_.openDocument(path); },
                                        [this](const fs::path& path) { state_->platform().reveal(path); }},
                                       this);
    return scriptPane_;
}

void DocumentWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (started_) return;
    started_ = true;
    // The first run (or its question) once the window is up.
    QTimer::singleShot(0, this, [this] { state_->session()->startIfNeeded(); });
}

void DocumentWindow::refresh() {
    const auto& session = *state_->session();
    const auto& url = session.fileURL();
    setWindowTitle(url ? QString::fromStdString(url->filename().string()) : QStringLiteral("Untitled"));
    scriptPane_->setWorkingDirectory(session.design()->workingDirectory());
    scriptPane_->setDocumentName(url ? std::optional(url->filename().string()) : std::nullopt);
    status_->setText(QString::fromStdString(session.statusText()));
    toolbarStrip_->setEnabled(!session.sketchModel()->isBusy());
    mainArea_->setAttribute(Qt::WA_TransparentForMouseEvents, session.sketchModel()->isBusy());
    refreshMainArea();
    refreshMenus();
    refreshAlerts();
}

void DocumentWindow::refreshMainArea() {
    const auto& session = *state_->session();
    mainArea_->setCurrentIndex(state_->isInSketchMode() ? 1 : 0);
    sketchCanvas_->refresh();
    const auto& names = session.sketchModel()->sketchNames();
    const int index = session.sketchModel()->currentSketchIndex();
    const std::string name = index >= 0 && index < static_cast<int>(names.size()) ? names[index] : std::string("?");
    sketchLabel_->setText(QString::fromStdString("Editing: " + name + " Plane"));
    refreshSurfacePicker();
}

void DocumentWindow::refreshSurfacePicker() {
    if (!state_->showingSurfacePicker() || state_->isInSketchMode()) {
        if (surfacePicker_) surfacePicker_->close();
        return;
    }
    if (surfacePicker_) return;
    surfacePicker_ = new SurfacePickerPopover(state_->surfacePickCandidates(), this);
    const std::weak_ptr<DocumentWindowState> weak = state_;
    surfacePicker_->onPickBody = [weak](const std::string& name) {
        if (auto state = weak.lock()) state->pickSurfaceBody(name);
    };
    surfacePicker_->onPickFace = [weak](const SurfacePickCandidate& candidate) {
        if (auto state = weak.lock()) state->pickSurfaceFace(candidate);
    };
    surfacePicker_->onHover = [weak](const SurfacePickCandidate* candidate) {
        if (auto state = weak.lock()) state->hoverSurfaceCandidate(candidate);
    };
    surfacePicker_->onClosed = [weak] {
        if (auto state = weak.lock()) state->setShowingSurfacePicker(false);
    };
    const auto& point = state_->surfacePickPoint();
    surfacePicker_->popUpAt(sceneArea_->mapToGlobal(QPoint(static_cast<int>(point.x()), static_cast<int>(point.y()))));
}

void DocumentWindow::refreshMenus() {
    // The items reach the newest model when chosen, so the bar is redrawn
    // only when what it shows changed (a run changes the window every turn).
    menuModel_ = DocumentWindowMenuBridge::makeMenuModel(state_);
    menuModel_.showLibraryBrowser = [window = QPointer<DocumentWindow>(this)] {
        if (window) window->showLibraryBrowser();
    };
    auto menus = MenuCommandModel::build(
        &menuModel_, [this] { return &menuModel_; }, application_.menuCommands(this));
    if (!shownMenus_.empty() && MenuCommandModel::sameAppearance(menus, shownMenus_)) return;
    MenuBridge::fill(*menuBar(), menus);
    shownMenus_ = std::move(menus);
}

void DocumentWindow::refreshAlerts() {
    if (state_->scriptConsent() && !consentAlert_) {
        consentAlert_ = new QMessageBox(QMessageBox::Question, DocumentSession::consentTitle,
                                        DocumentSession::consentMessage, QMessageBox::NoButton, this);
        consentAlert_->setObjectName("consentAlert");
        QPushButton* run = consentAlert_->addButton("Run", QMessageBox::AcceptRole);
        QPushButton* dontRun = consentAlert_->addButton("Don't Run", QMessageBox::RejectRole);
        consentAlert_->setDefaultButton(run);
        consentAlert_->setEscapeButton(dontRun);
        consentAlert_->setWindowModality(Qt::WindowModal);
        connect(consentAlert_, &QMessageBox::finished, this, [this, run] {
            const bool approved = consentAlert_->clickedButton() == run;
            consentAlert_->deleteLater();
            consentAlert_ = nullptr;
            if (approved) state_->session()->approveInitialScriptExecution();
            state_->setScriptConsent(false);
        });
        consentAlert_->open();
    }
    const auto& failure = state_->session()->sketchModel()->actionErrorMessage();
    if (failure && !failureAlert_) {
        failureAlert_ = new QMessageBox(
            QMessageBox::Warning, "Action Failed", QString::fromStdString(*failure), QMessageBox::Ok, this);
        failureAlert_->setWindowModality(Qt::WindowModal);
        connect(failureAlert_, &QMessageBox::finished, this, [this] {
            failureAlert_->deleteLater();
            failureAlert_ = nullptr;
            state_->session()->sketchModel()->setActionErrorMessage(std::nullopt);
        });
        failureAlert_->open();
    }
}

void DocumentWindow::writeTo(const fs::path& path) {
    try {
        if (state_->session()->fileURL() == path) {
            state_->session()->save();
        } else {
            state_->session()->saveAs(path);
        }
    } catch (const std::exception& error) {
        state_->session()->sketchModel()->setActionErrorMessage(std::string("Couldn’t save: ") + error.what());
        return;
    }
    application_.noteRecent(path);
}

void DocumentWindow::save() {
    if (const auto& url = state_->session()->fileURL()) {
        writeTo(*url);
    } else {
        saveAs();
    }
}

void DocumentWindow::saveAs() {
    const QString path = QFileDialog::getSaveFileName(this, "Save As", "Untitled.py", "Python scripts (*.py)");
    if (!path.isEmpty()) writeTo(path.toStdString());
}

void DocumentWindow::showLibraryBrowser() {
    if (!libraryBrowser_) libraryBrowser_ = std::make_unique<LibraryBrowserWindowController>(application_.defaults());
    const auto& session = state_->session();
    libraryBrowser_->show(session->design()->workingDirectory(), session->scriptExecutor(),
                          [window = QPointer<DocumentWindow>(this)](const LibraryInsertionRequest& request) {
                              if (!window) return;
                              if (window->libraryInsertHandler_) return window->libraryInsertHandler_(request);
                              AppLogger::warning(AppLogCategory::script,
                                                 "Insert from Library: inserting " + request.module.moduleName + "." +
                                                     request.factory.name + " into the document is not built yet.");
                          });
}

void DocumentWindow::closeEvent(QCloseEvent* event) {
    if (libraryBrowser_) libraryBrowser_->forceClose();
    const QRect frame = geometry();
    RecentDocuments(application_.defaults()).setWindowFrame({frame.x(), frame.y(), frame.width(), frame.height()});
    state_->session()->stop();
    QMainWindow::closeEvent(event);
}

}  // namespace brenmoor
