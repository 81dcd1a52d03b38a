/*
 * Runs the main window of one document: the 3D view or sketch editor on the left, the script pane
 * on the right, and the menus, toolbar, panels and alerts around them. What is shown comes from
 * DocumentWindowState: user actions change it, a ChangeBridge then calls refresh(), and refresh()
 * brings the widgets in line. Popovers and sheets follow the same loop, opening while the state
 * asks for them and withdrawing that request when they close. The state must exist before the
 * layout is built, and the session's start and the alerts wait until the window is first shown.
 * Closing can be refused by the close guard, which asks about a modified document.
 */
#include "Window/DocumentWindow.hpp"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QVBoxLayout>
#include <algorithm>
#include <system_error>
#include <utility>

#include "Bridge/ChangeBridge.hpp"
#include "Commands/CADScriptExecutor.hpp"
#include "Design/Design.hpp"
#include "Document/DocumentSession.hpp"
#include "Library/LibraryBrowserWindowController.hpp"
#include "Panels/BodyInspectorPanel.hpp"
#include "Panels/BooleanPanel.hpp"
#include "Panels/ComponentsPanelWindowController.hpp"
#include "Panels/DimensionVariablesPanelView.hpp"
#include "Panels/ExtrusionPanel.hpp"
#include "Panels/OffsetPanel.hpp"
#include "Panels/TransformPanel.hpp"
#include "Scene3D/SceneModel3D.hpp"
#include "Script/CommandPanelView.hpp"
#include "Shell/SheetKeyboard.hpp"
#include "Shell/WindowApplication.hpp"
#include "Sketch/SketchModel.hpp"
#include "SketchCanvas/DimensionSheetDialog.hpp"
#include "SketchCanvas/SketchCanvasWidget.hpp"
#include "SketchCanvas/SketchVisibilityPanel.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "Utilities/AppLogger.hpp"
#include "View3D/SceneView3D.hpp"
#include "View3D/SceneViewArea.hpp"
#include "View3D/SurfacePickerPopover.hpp"
#include "Window/DesktopWindowPlatform.hpp"
#include "Window/DocumentCloseGuard.hpp"
#include "Window/DocumentWindowMenuBridge.hpp"
#include "Window/DocumentWindowState.hpp"
#include "Window/FilletRadiusDialog.hpp"
#include "Window/MenuBridge.hpp"
#include "Window/PlanePickerPopover.hpp"
#include "Window/ProjectFileActions.hpp"
#include "Window/RecentDocuments.hpp"
#include "Window/ToolbarIcon.hpp"
#include "Window/ToolbarScrollArea.hpp"
#include "Window/WindowActionMenus.hpp"
#include "Window/WindowActionSheets.hpp"
#include "Window/WindowBodyOperations.hpp"
#include "Window/WindowDocumentSession.hpp"
#include "Window/WindowMainArea.hpp"
#include "Window/WindowPlatform.hpp"
#include "Window/WindowSaving.hpp"
#include "Window/WindowToolbar.hpp"
#include "Window/WindowToolbarStrip.hpp"

namespace brenmoor {

namespace fs = std::filesystem;

namespace {

constexpr int kPaneMinimumWidth = 160;
// The gap between an overlay and the edges of the scene area, and between the top of the main area
// and a popover.
constexpr int kOverlayMargin = 8;

// A caption on a translucent rounded background over the main area.
QLabel* overlayLabel(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    // Text is always read as HTML, so whatever goes into the label must be escaped first, as
    // coloredLines() does.
    label->setTextFormat(Qt::RichText);
    label->setStyleSheet("QLabel { background: rgba(128, 128, 128, 40); border-radius: 4px; padding: 6px; }");
    // The caption covers part of the view, so mouse input passes through to what lies beneath it.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->hide();
    return label;
}

// An empty result means the label's own text colour: coloredLines() then adds no span, and the
// text follows the palette.
QString mainAreaColorName(MainAreaColor color) {
    switch (color) {
        case MainAreaColor::accent: return "#0a84ff";
        case MainAreaColor::green: return "#30a14e";
        case MainAreaColor::purple: return "#af52de";
        case MainAreaColor::orange: return "#ff9500";
        case MainAreaColor::primary: break;
    }
    return {};
}

QString coloredLines(const std::vector<MainAreaText>& lines) {
    QStringList html;
    for (const MainAreaText& line : lines) {
        // Names may contain markup characters: "a<b" becomes "a&lt;b" before the span goes round
        // it, so it shows as typed.
        const QString text = QString::fromStdString(line.text).toHtmlEscaped();
        const QString color = mainAreaColorName(line.color);
        // Both arguments are filled in one pass, so a "%2" or the like inside the text is left
        // alone.
        html << (color.isEmpty() ? text : QString("<span style=\"color:%1\">%2</span>").arg(color, text));
    }
    return html.join("<br>");
}

// Clears its flag in the window state when the popover or sheet it watches
// hides: a pick, an apply, Escape or a click outside.
class PanelCloseWatcher : public QObject {
public:
    // The watcher is a child of the panel it watches, so it is deleted along with it and needs no
    // owner.
    PanelCloseWatcher(QWidget* panel, std::function<void()> onHidden) : QObject(panel), onHidden_(std::move(onHidden)) {
        panel->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide && onHidden_) {
            // The callback is moved out before it runs, because it changes the window state, and
            // the refresh that follows may close the panel again; a second Hide then finds nothing
            // to call.
            auto done = std::move(onHidden_);
            onHidden_ = nullptr;
            // The panel is still handling its own Hide event, so it must not be deleted here
            // directly; deletion waits for the event loop.
            static_cast<QWidget*>(watched)->deleteLater();
            done();
        }
        return false;
    }

private:
    std::function<void()> onHidden_;
};

}  // namespace

DocumentWindow::DocumentWindow(WindowApplication& application, std::string text, std::optional<fs::path> path)
    : DocumentWindow(application, WindowDocumentSession::create(std::move(text), std::move(path))) {}

DocumentWindow::DocumentWindow(WindowApplication& application, std::shared_ptr<WindowDocumentSession> session)
    : application_(application) {
    setAttribute(Qt::WA_DeleteOnClose);
    session->keepPythonWarm();
    state_ =
        DocumentWindowState::create(std::move(session), std::make_shared<DesktopWindowPlatform>(application, this));
    alertHandlers_ = WindowActionMenus::alertHandlers(state_);
    actionSheets_ = new WindowActionSheets(state_, this);
    // The widgets take the state and its session, so both must exist by now. The bridges are
    // connected afterwards, because their refresh() touches the widgets made here.
    buildLayout();
    auto* bridge = new ChangeBridge(state_, state_->didChange, this);
    connect(bridge, &ChangeBridge::changed, this, &DocumentWindow::refresh);
    // The toolbar and the main area follow the model's busy state, which
    // changes without the window state: refresh when it flips, not on every
    // model change.
    const auto model = state_->session()->sketchModel();
    auto* modelBridge = new ChangeBridge(model, model->didChange, this);
    connect(modelBridge, &ChangeBridge::changed, this, [this] {
        const bool busy = state_->session()->sketchModel()->isBusy();
        // A long solve may report many model changes, but only the two flips, to busy and back to
        // idle, pass this line. refresh() records the flag as well, so a flip it has already shown
        // is not handled twice.
        if (busy == shownBusy_) return;
        shownBusy_ = busy;
        refresh();
    });
    // The frame holds x, y, width and height in the order closeEvent() stores them; without a
    // stored one the window gets a default size.
    if (const auto frame = RecentDocuments(application.defaults()).windowFrame()) {
        setGeometry((*frame)[0], (*frame)[1], (*frame)[2], (*frame)[3]);
    } else {
        resize(1400, 900);
    }
    refresh();
}

DocumentWindow::~DocumentWindow() { application_.windowClosed(this); }

// Gives one spelling per file, so paths that reach it through links or ".." compare equal. An
// untitled document gives an empty path.
fs::path DocumentWindow::canonicalPath() const {
    const auto& url = state_->session()->fileURL();
    if (!url) return {};
    std::error_code error;
    // The weak form accepts a file that does not exist: links are resolved in the part of the path
    // that does, and the rest is only normalised.
    const fs::path canonical = fs::weakly_canonical(*url, error);
    // When the disk cannot be read, the path is tidied as text alone: "/a/./b/../c" becomes
    // "/a/c", with links left unresolved.
    return error ? url->lexically_normal() : canonical;
}

void DocumentWindow::buildLayout() {
    setMinimumSize(700, 500);
    splitter_ = new QSplitter(Qt::Horizontal, this);
    // Together with the minimum widths below, this keeps either pane from being dragged out of
    // sight.
    splitter_->setChildrenCollapsible(false);

    auto* left = new QWidget(splitter_);
    auto* column = new QVBoxLayout(left);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    toolbar_ = new WindowToolbarStrip(state_->editorState(), left);
    column->addWidget(new ToolbarScrollArea(toolbar_, left));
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
    // Width gained by enlarging the window goes to the left pane, while the script pane keeps its
    // own.
    splitter_->setStretchFactor(0, 1);
    splitter_->setStretchFactor(1, 0);
    // The splitter scales these to its real width, so they act as a 5 to 4 ratio that already
    // gives the view more than half.
    splitter_->setSizes({700, 560});
    setCentralWidget(splitter_);
    // The view keeps at least half the width: when the window narrows or the
    // divider is dragged, the script pane gives way.
    splitter_->installEventFilter(this);
    connect(splitter_, &QSplitter::splitterMoved, this, &DocumentWindow::keepViewAtLeastHalf);

    status_ = new QLabel(this);
    status_->setObjectName("runStatus");
    // A permanent widget is not covered by temporary status messages, and the stretch of 1 lets it
    // fill the bar.
    statusBar()->addPermanentWidget(status_, 1);
}

QWidget* DocumentWindow::buildMainArea() {
    mainArea_ = new QStackedWidget(this);
    mainArea_->setObjectName("mainArea");
    mainArea_->setMinimumWidth(kPaneMinimumWidth);

    sceneArea_ = new SceneViewArea(state_->session()->sceneModel(), mainArea_);
    // The weak pointer keeps the view's callbacks from holding the state alive; one that fires
    // after the state has gone does nothing.
    const std::weak_ptr<DocumentWindowState> weak = state_;
    // The area may have no 3D view; the page is then still built, only without these two gestures.
    if (SceneView3D* view = sceneArea_->view()) {
        view->onPlaneDoubleClick = [weak](std::int64_t index) {
            if (auto state = weak.lock()) state->switchSketch(static_cast<int>(index));
        };
        // The press point is stored in the state, and refreshSurfacePicker() later maps it from
        // the scene area to the screen.
        view->onLongPress = [weak](QPointF location, QSizeF size, std::vector<SurfacePickCandidate> found) {
            if (auto state = weak.lock())
                state->showSurfacePicker({location.x(), location.y()}, size.height(), std::move(found));
        };
    }
    // The order of the pages matters: the scene is index 0 and the sketch page added below is
    // index 1, and refreshMainArea() selects them by these numbers.
    mainArea_->addWidget(sceneArea_);
    buildSceneOverlays();

    auto* sketch = new QWidget(mainArea_);
    auto* sketchLayout = new QVBoxLayout(sketch);
    sketchLabel_ = new QLabel(sketch);
    sketchLabel_->setObjectName("sketchLabel");
    sketchLayout->addWidget(sketchLabel_);
    // Sets sketchCanvas_, which the next line puts into the layout with all the spare height.
    buildSketchCanvas(sketch);
    sketchLayout->addWidget(sketchCanvas_, 1);
    sketchBanner_ = overlayLabel(sketch, "componentBanner");
    sketchBanner_->setWordWrap(true);
    sketchLayout->addWidget(sketchBanner_);
    // Over the editor's top right corner, outside the layout.
    new SketchVisibilityPanel(
        state_->editorState().visibilityModel(),
        [state = state_.get()] { return state->session()->sceneModel()->visibility().allBodyNames(); }, sketch);
    mainArea_->addWidget(sketch);
    return mainArea_;
}

void DocumentWindow::buildSceneOverlays() {
    selectionStatus_ = overlayLabel(sceneArea_, "selectionStatus");
    sceneBanner_ = overlayLabel(sceneArea_, "componentBanner");
    projectionToggle_ = new QPushButton(sceneArea_);
    projectionToggle_->setObjectName("projectionToggle");
    // The member is read at the click, so the button acts on the model from the latest
    // refreshMenus() and not on the one present when it was built.
    connect(projectionToggle_, &QPushButton::clicked, this, [this] { menuModel_.toggleProjection(); });
    // The overlays are in no layout, so a resize of the scene area has to place them again through
    // eventFilter().
    sceneArea_->installEventFilter(this);
}

bool DocumentWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == sceneArea_ && event->type() == QEvent::Resize) layOutSceneOverlays();
    // The splitter shares out its new width after its filters have run.
    if (watched == splitter_ && event->type() == QEvent::Resize)
        QMetaObject::invokeMethod(this, &DocumentWindow::keepViewAtLeastHalf, Qt::QueuedConnection);
    // Neither case above consumes the event, so the watched widget still handles its own resize.
    return QMainWindow::eventFilter(watched, event);
}

void DocumentWindow::keepViewAtLeastHalf() {
    const QList<int> sizes = splitter_->sizes();
    if (sizes.size() != 2) return;
    const int total = sizes[0] + sizes[1];
    // Rounds up, so the view gets the odd pixel: panes of 500 and 801 total 1301, least is 651,
    // and they become 651 and 650. A repeated call then finds nothing to change.
    const int least = (total + 1) / 2;
    if (sizes[0] < least) splitter_->setSizes({least, total - least});
}

void DocumentWindow::layOutSceneOverlays() {
    // The counts stand under the view's own hint, left of the body list.
    SceneViewArea::fitCaption(*selectionStatus_, sceneArea_->captionColumnWidth());
    selectionStatus_->move(kOverlayMargin, sceneArea_->hintBottom() + kOverlayMargin);
    // The button must take the size of its current text first: its height places it above the
    // bottom edge, and its right edge decides where the banner may start.
    projectionToggle_->adjustSize();
    projectionToggle_->move(kOverlayMargin, sceneArea_->height() - projectionToggle_->height() - kOverlayMargin);
    // The banner is centred in what the toggle leaves of the bottom edge.
    const int bannerLeft = projectionToggle_->geometry().right() + 1 + kOverlayMargin;
    // QRect::right() is the last pixel inside, hence the 1 added above. A toggle 100 wide at x 8
    // has right() 107, so the banner starts at 116; in an area 800 wide the span is 676, and a
    // banner 200 wide goes to 116 + 238 = 354.
    const int bannerSpan = sceneArea_->width() - bannerLeft - kOverlayMargin;
    SceneViewArea::fitCaption(*sceneBanner_, bannerSpan);
    sceneBanner_->move(bannerLeft + (bannerSpan - sceneBanner_->width()) / 2,
                       sceneArea_->height() - sceneBanner_->height() - kOverlayMargin);
    // Raising re-stacks and repaints a widget even when the order stays, and
    // every repaint beside the 3D view recomposes the whole window.
    const QList<QWidget*> overlays{selectionStatus_, projectionToggle_, sceneBanner_};
    // Direct children are listed in stacking order, lowest first, so overlays that are already on
    // top form the end of this list.
    const QList<QWidget*> stack = sceneArea_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    if (stack.size() >= overlays.size() && stack.mid(stack.size() - overlays.size()) == overlays) return;
    // Raising them in list order makes the end of the stack equal to `overlays`, so the next call
    // returns early above.
    for (QWidget* overlay : overlays) overlay->raise();
}

void DocumentWindow::refreshSceneOverlays() {
    // The view draws the hint itself; the counts follow it.
    auto lines = WindowMainArea::selectionStatus(*state_);
    // The hint is the first line and is dropped here, which requires selectionStatus() to return
    // at least one line.
    lines.erase(lines.begin());
    selectionStatus_->setText(coloredLines(lines));
    selectionStatus_->setVisible(!lines.empty());
    const auto toggle =
        WindowMainArea::projectionToggle(state_->session()->sceneModel()->projection().usesOrthographicProjection());
    // A new icon repaints the button even when it looks the same.
    if (projectionToggle_->text() != QString::fromStdString(toggle.text)) {
        projectionToggle_->setText(QString::fromStdString(toggle.text));
        projectionToggle_->setIcon(ToolbarIcon::icon(toggle.image, palette().color(QPalette::ButtonText), 12));
    }
    const auto banner = WindowMainArea::componentEditBanner(*state_);
    // Both pages get the same banner, so switching between 3D and sketch finds it already right.
    // Without a component edit both are emptied and hidden.
    for (QLabel* label : {sceneBanner_, sketchBanner_}) {
        label->setText(banner ? coloredLines({*banner}) : QString());
        label->setVisible(banner.has_value());
    }
    // Comes last because the positions depend on the sizes the new texts give.
    layOutSceneOverlays();
}

// The editor's settings are the window's: the toolbar and the menus change
// them too.
void DocumentWindow::buildSketchCanvas(QWidget* page) {
    DocumentWindowState* state = state_.get();
    SketchEditorBindings bindings;
    bindings.mode = [state] { return state->sketchMode(); };
    // Choosing a mode keeps the sub-mode last used with it; both are passed on in one call.
    bindings.setMode = [state](SketchMode mode) { state->chooseDraw(mode, state->currentSubMode(mode)); };
    bindings.subMode = [state](SketchMode mode) { return state->currentSubMode(mode); };
    bindings.setSubMode = [state](SketchMode mode, int value) { state->chooseDraw(mode, value); };
    bindings.constructionMode = [state] { return state->constructionMode(); };
    bindings.setConstructionMode = [state](bool value) {
        // The state offers only a toggle, so setting the value it already has must do nothing, or
        // it would flip the other way.
        if (value != state->constructionMode()) state->toggleConstruction();
    };
    bindings.setPendingDimensionKind = [state](SketchDimensionKind kind) { state->setMenuDimensionKind(kind); };
    bindings.onReturnTo3D = [state] { state->returnTo3D(); };
    sketchCanvas_ = new SketchCanvasWidget(state_, state_->editorState(), std::move(bindings), page);
}

QWidget* DocumentWindow::buildScriptPane() {
    auto& document = state_->session()->documentSession();
    const auto& url = state_->session()->fileURL();
    // The folder and file name given here are starting values: refresh() passes them again, so
    // saving under another name reaches the pane. An untitled document has no name to pass.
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
    // A window can be shown again after being hidden, but the session must start only once. The
    // flag is set before the start, because it also lets refreshAlerts() through.
    if (started_) return;
    started_ = true;
    // The first run (or its question) as the window comes up: the run's
    // first step is queued now, ahead of the window's first frame, so the
    // script's Python starts while that frame is drawn; the question is
    // shown on a later turn, when the window is up.
    state_->session()->startIfNeeded();
    // A question its session raised before the window existed (it started
    // ahead of the window) comes up once the window is up.
    QMetaObject::invokeMethod(this, &DocumentWindow::refreshAlerts, Qt::QueuedConnection);
}

void DocumentWindow::refresh() {
    const auto& session = *state_->session();
    const auto& url = session.fileURL();
    // Qt replaces "[*]" with its modified mark when setWindowModified() is true and removes it
    // otherwise; without the placeholder the mark has nowhere to go.
    setWindowTitle(QString::fromStdString(session.displayName()) + "[*]");
    setWindowModified(session.isModified());
    scriptPane_->setWorkingDirectory(session.design()->workingDirectory());
    scriptPane_->setDocumentName(url ? std::optional(url->filename().string()) : std::nullopt);
    status_->setText(QString::fromStdString(session.statusText()));
    shownBusy_ = session.sketchModel()->isBusy();
    // While the model is busy, neither the 3D view nor the sketch editor receives mouse input,
    // since the attribute covers the children too.
    mainArea_->setAttribute(Qt::WA_TransparentForMouseEvents, shownBusy_);
    refreshMainArea();
    // Must come before the toolbar, which is built from the menuModel_ that this call replaces.
    refreshMenus();
    toolbar_->show(WindowToolbar::build(state_, menuModel_));
    refreshPanels();
    refreshDimensionSheet();
    refreshAlerts();
    actionSheets_->refresh();
}

void DocumentWindow::refreshMainArea() {
    mainArea_->setCurrentIndex(state_->isInSketchMode() ? 1 : 0);
    sketchCanvas_->refresh();
    sketchLabel_->setText(QString::fromStdString(WindowMainArea::sketchPlaneLabel(*state_)));
    refreshSceneOverlays();
    refreshSurfacePicker();
}

void DocumentWindow::refreshSurfacePicker() {
    // The picker belongs to the 3D view, so entering sketch mode closes it even while its flag is
    // still up.
    if (!state_->showingSurfacePicker() || state_->isInSketchMode()) {
        if (surfacePicker_) surfacePicker_->close();
        return;
    }
    // The candidates are read only when the picker is created, so a refresh leaves an open one as
    // it is.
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
    // The point is relative to the scene area, and fractions are cut off: 120.7 becomes 120 before
    // it is mapped to the screen.
    surfacePicker_->popUpAt(sceneArea_->mapToGlobal(QPoint(static_cast<int>(point.x()), static_cast<int>(point.y()))));
}

void DocumentWindow::refreshMenus() {
    // The items reach the newest model when chosen, so the bar is redrawn
    // only when what it shows changed (a run changes the window every turn).
    menuModel_ = DocumentWindowMenuBridge::makeMenuModel(state_);
    // The model was just replaced as a whole, so the two entries that open this window's side
    // windows are set again each time, before the menus are built from it.
    menuModel_.showLibraryBrowser = [window = QPointer<DocumentWindow>(this)] {
        if (window) window->showLibraryBrowser();
    };
    menuModel_.showComponentsPanel = [window = QPointer<DocumentWindow>(this)] {
        if (window) window->showComponentsPanel();
    };
    auto menus = MenuCommandModel::build(
        &menuModel_, [this] { return &menuModel_; }, application_.menuCommands(this));
    // shownMenus_ changes only together with the bar, so the comparison is with what is on screen.
    // It is empty on the first call, which always fills the bar.
    if (!shownMenus_.empty() && MenuCommandModel::sameAppearance(menus, shownMenus_)) return;
    MenuBridge::fill(*menuBar(), menus);
    shownMenus_ = std::move(menus);
}

// The pointer to the flag serves as the key. The result is null when the panel was never opened or
// has been deleted since.
QWidget* DocumentWindow::presentedPanel(bool DocumentWindowState::PanelRequests::*panel) const {
    for (const auto& [flag, widget] : panels_) {
        if (flag == panel) return widget.data();
    }
    return nullptr;
}

QPointer<QWidget>& DocumentWindow::panelSlot(bool DocumentWindowState::PanelRequests::*panel) {
    for (auto& [flag, widget] : panels_) {
        if (flag == panel) return widget;
    }
    // The first request for a flag adds a slot with an empty pointer, and later ones find it
    // above, so a flag never has two slots.
    return panels_.emplace_back(panel, nullptr).second;
}

// Shows the popover or sheet while its flag holds and closes it when the
// flag falls; its hiding lowers the flag. One asked for while the model is
// busy opens once it is idle; one already up stays through a solve it
// started itself (Set Value in the variables sheet).
void DocumentWindow::present(bool DocumentWindowState::PanelRequests::*panel, const std::function<QWidget*()>& make) {
    QPointer<QWidget>& shown = panelSlot(panel);
    if (!(state_->panelRequests().*panel)) {
        // Closing hides the panel, and its PanelCloseWatcher then schedules the deletion.
        if (shown) shown->close();
        return;
    }
    if (shown || state_->session()->sketchModel()->isBusy()) return;
    QWidget* widget = make();
    // A maker may decline, as the body inspector does when there is no body to inspect. Lowering
    // the flag ends the request; left up, it would be tried again at each refresh.
    if (!widget) {
        state_->setPanel(panel, false);
        return;
    }
    // Recorded before the panel is shown, so a refresh that runs meanwhile finds it and does not
    // make a second one.
    shown = widget;
    const std::weak_ptr<DocumentWindowState> weak = state_;
    new PanelCloseWatcher(widget, [weak, panel] {
        if (auto state = weak.lock()) state->setPanel(panel, false);
    });
    // Modal dialogs open as sheets, and Qt places them; everything else is positioned by hand
    // below.
    if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isModal()) {
        dialog->open();
        return;
    }
    // A popover points at the main area: its top centre.
    widget->adjustSize();
    const QPoint top = mainArea_->mapToGlobal(QPoint(mainArea_->width() / 2, 0));
    // With the main area starting at x 100 and 900 wide, a popover 300 wide goes to 100 + 450 -
    // 150 = 400. Its width is only right once adjustSize() has run.
    widget->move(top.x() - widget->width() / 2, top.y() + kOverlayMargin);
    widget->show();
}

// Goes through the panel flags at each refresh. The makers run only when a panel is really to
// open, so what they read, such as names and counts, is as of that moment.
void DocumentWindow::refreshPanels() {
    using Panels = DocumentWindowState::PanelRequests;
    using Kind = SectionProjectionUseCases::OperationKind;
    const auto& session = state_->session();
    const std::weak_ptr<DocumentWindowState> weak = state_;
    // The window type is one value, not a set of bits: a dialog given the
    // popup bit as well becomes a tool window, which a window manager
    // decorates, titles and need not give the keyboard.
    const auto popover = [](QWidget* widget) {
        // A popup closes on a click outside it, which PanelCloseWatcher sees as a Hide and turns
        // into a lowered flag.
        widget->setWindowFlags((widget->windowFlags() & ~Qt::WindowType_Mask) | Qt::Popup);
        return widget;
    };
    const auto planePicker = [&](const char* title, Kind kind) {
        // Holding `popover` by reference is enough, because present() runs the maker before it
        // returns and does not keep it. The pick comes much later, so its callback copies the weak
        // pointer and the kind.
        return [this, &popover, weak, title, kind]() -> QWidget* {
            return popover(new PlanePickerPopover(
                title, WindowBodyOperations::planeNames(*state_),
                [weak, kind](int index) {
                    if (auto state = weak.lock()) WindowBodyOperations::pickPlane(*state, kind, index);
                },
                this));
        };
    };
    present(&Panels::extrusion,
            [&]() -> QWidget* { return popover(new ExtrusionPanel(state_, state_->editorState(), this)); });
    present(&Panels::sectionPlanePicker, planePicker("Section at Plane", Kind::section));
    present(&Panels::projectPlanePicker, planePicker("Project onto Plane", Kind::project));
    present(&Panels::boolean, [&]() -> QWidget* {
        // The count is fixed when the panel opens; a later change of selection does not alter the
        // number it was given.
        const int count = static_cast<int>(session->sceneModel()->selectedBodyNames().size());
        return popover(new BooleanPanel(
            count,
            [weak](CSGOperation operation, BlendMode blend, double radius) {
                if (auto state = weak.lock()) WindowBodyOperations::applyBoolean(*state, operation, blend, radius);
            },
            this));
    });
    present(&Panels::offset, [&]() -> QWidget* {
        return popover(new OffsetPanel(
            [weak](double distance) {
                if (auto state = weak.lock()) WindowBodyOperations::applyOffset(*state, distance);
            },
            this));
    });
    present(&Panels::bodyInspector, [&]() -> QWidget* {
        const auto body = WindowBodyOperations::inspectedBody(*state_);
        return body ? popover(new BodyInspectorPanel(session->sketchModel(), *body, this)) : nullptr;
    });
    present(&Panels::transform, [&]() -> QWidget* {
        return popover(new TransformPanel(
            WindowBodyOperations::planeNames(*state_),
            [weak](const BodyTransformSpec& spec, bool hideOriginal) {
                if (auto state = weak.lock()) WindowBodyOperations::applyTransform(*state, spec, hideOriginal);
            },
            this));
    });
    // This dialog and the variables sheet do not go through `popover`, so they keep their own
    // window type and present() can open them as sheets when they are modal.
    present(&Panels::fillet, [&]() -> QWidget* { return new FilletRadiusDialog(state_->editorState(), this); });
    present(&Panels::variables, [&]() -> QWidget* {
        return DimensionVariablesPanelView::makeSheet(
            session->sketchModel(), sketchCanvas_->dimensionVariableSelection(), this);
    });
}

// The sheet is up while the window holds a dimension kind; it ends the kind
// when it closes, applied or cancelled.
void DocumentWindow::refreshDimensionSheet() {
    const auto& kind = state_->menuDimensionKind();
    if (!kind) {
        // The state no longer holds a kind, so a sheet that is still open has nothing to ask for.
        if (dimensionSheet_) dimensionSheet_->close();
        return;
    }
    if (dimensionSheet_) return;
    dimensionSheet_ = DimensionSheetDialog::openInputSheet(state_->editorState(), *kind, this);
    dimensionSheet_->setObjectName("dimensionInputSheet");
    const std::weak_ptr<DocumentWindowState> weak = state_;
    // The kind ends when the sheet object is destroyed, however it was closed. With the window as
    // context, the call is dropped once the window itself is gone.
    connect(dimensionSheet_, &QObject::destroyed, this, [weak] {
        if (auto state = weak.lock()) state->setMenuDimensionKind(std::nullopt);
    });
}

namespace {

// The fields go under the message and above the buttons, where the eye
// reads them before it answers.
void addAlertFields(QMessageBox& box, const std::vector<AlertField>& fields) {
    // Relies on QMessageBox arranging itself in a grid; with another layout the box simply appears
    // without its fields.
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    auto* buttons = box.findChild<QDialogButtonBox*>();
    if (!grid || fields.empty()) return;
    int row = grid->rowCount();
    // With the buttons found in row 2 and two fields to add, the fields take rows 2 and 3 and the
    // buttons return in row 4. Without a button box the fields are appended after the last row.
    if (const int at = buttons ? grid->indexOf(buttons) : -1; at >= 0) {
        int column = 0;
        int rowSpan = 0;
        int columnSpan = 0;
        grid->getItemPosition(at, &row, &column, &rowSpan, &columnSpan);
        // This only takes the buttons out of the layout; they stay children of the box and are put
        // back after the fields.
        grid->removeWidget(buttons);
    }
    for (const AlertField& field : fields) {
        auto* edit = new QLineEdit(QString::fromStdString(field.text), &box);
        edit->setObjectName("alertField");
        edit->setPlaceholderText(QString::fromStdString(field.placeholder));
        // textEdited reports the user's typing but not text set by code, so the starting value is
        // not sent back to the setter.
        QObject::connect(edit, &QLineEdit::textEdited, &box,
                         [set = field.setText](const QString& text) { set(text.toStdString()); });
        // Column 0 is left free beside the fields; in a grid of three columns a field spans the
        // last two.
        grid->addWidget(edit, row++, 1, 1, grid->columnCount() - 1);
    }
    if (buttons) grid->addWidget(buttons, row, 0, 1, grid->columnCount());
}

}  // namespace

void DocumentWindow::refreshAlerts() {
    // Alerts are modal to the window: they wait for it to show.
    if (!started_) return;
    const auto current = WindowAlerts::current(state_, alertHandlers_);
    for (const WindowAlert& alert : current) {
        QPointer<QMessageBox>& box = alerts_[alert.id];
        // A box that is already up is left alone, so a refresh does not wipe text being typed. The
        // pointer empties when the box is deleted, and the same alert can then be shown again.
        if (box) continue;
        box = new QMessageBox(alert.warning ? QMessageBox::Warning : QMessageBox::Question,
                              QString::fromStdString(alert.title), QString::fromStdString(alert.message),
                              QMessageBox::NoButton, this);
        box->setObjectName(QString::fromStdString(alert.id) + "Alert");
        box->setWindowModality(Qt::WindowModal);
        box->setAttribute(Qt::WA_DeleteOnClose);
        addAlertFields(*box, alert.fields);
        QPushButton* mainAction = nullptr;
        for (const AlertButton& button : alert.buttons) {
            const auto role = button.role == AlertButtonRole::cancel        ? QMessageBox::RejectRole
                              : button.role == AlertButtonRole::destructive ? QMessageBox::DestructiveRole
                                                                            : QMessageBox::AcceptRole;
            QPushButton* pushed = box->addButton(QString::fromStdString(button.title), role);
            if (button.role == AlertButtonRole::cancel) box->setEscapeButton(pushed);
            // The first normal button becomes the default; cancel and destructive ones are never
            // chosen here.
            if (button.role == AlertButtonRole::normal && !mainAction) {
                box->setDefaultButton(pushed);
                mainAction = pushed;
            }
            // The action is copied, since the list of alerts it comes from is local to this call
            // while the box stays open after it.
            connect(pushed, &QPushButton::clicked, box, [action = button.action] { action(); });
        }
        // An alert with one answer (OK) takes Return for it.
        if (!mainAction && alert.buttons.size() == 1) mainAction = qobject_cast<QPushButton*>(box->buttons().value(0));
        SheetKeyboard::prepare(*box, mainAction);
        // Closed some other way: the question ends unanswered. A button's
        // answer may come after `finished`; it must not be dismissed first.
        connect(box, &QMessageBox::finished, this, [shown = QPointer<QMessageBox>(box), dismiss = alert.dismiss] {
            if (!shown || !shown->clickedButton()) dismiss();
        });
        box->open();
    }
    // The second pass handles the opposite case: a box whose alert is no longer among the current
    // ones is closed.
    for (auto& [id, box] : alerts_) {
        const bool up = std::any_of(current.begin(), current.end(), [&id](const WindowAlert& a) { return a.id == id; });
        if (box && !up) box->close();
    }
}

void DocumentWindow::save() { WindowSaving::save(*state_); }

void DocumentWindow::saveAs() { WindowSaving::saveAs(*state_); }

void DocumentWindow::showLibraryBrowser() {
    // The controller is made on first use and kept, so opening the browser again reuses it.
    if (!libraryBrowser_) libraryBrowser_ = std::make_unique<LibraryBrowserWindowController>(application_.defaults());
    const auto& session = state_->session();
    libraryBrowser_->show(session->design()->workingDirectory(), session->scriptExecutor(),
                          [window = QPointer<DocumentWindow>(this)](const LibraryInsertionRequest& request) {
                              // The browser is a window of its own, so a request may come when
                              // this window has gone; it is then dropped.
                              if (!window) return;
                              // An installed handler takes the request in place of the project
                              // files; the two never both run.
                              if (window->libraryInsertHandler_) return window->libraryInsertHandler_(request);
                              window->state_->projectFiles().insertLibraryPart(request);
                          });
}

void DocumentWindow::showComponentsPanel() {
    if (!componentsWindow_)
        componentsWindow_ = std::make_unique<ComponentsPanelWindowController>(application_.defaults());
    const auto& session = state_->session();
    componentsWindow_->show(session->design(), session->sceneModel(), session->scriptExecutor(),
                            [weak = std::weak_ptr<DocumentWindowState>(state_)](const std::string& name) {
                                // The weak pointer lets the panel's request lapse if the
                                // document's state has gone by then.
                                if (auto state = weak.lock()) state->projectFiles().makeComponentFromDesign(name);
                            });
}

void DocumentWindow::closeEvent(QCloseEvent* event) {
    // A modified document asks first; its answer closes the window again.
    if (!state_->closeGuard().mayClose()) {
        event->ignore();
        return;
    }
    // The side windows go only after the guard has agreed, so a refused close leaves them open.
    if (libraryBrowser_) libraryBrowser_->forceClose();
    if (componentsWindow_) componentsWindow_->forceClose();
    for (auto& [panel, widget] : panels_) {
        if (widget) widget->close();
    }
    const QRect frame = geometry();
    // Stored only when the close goes through; the next window made with these defaults starts
    // from it.
    RecentDocuments(application_.defaults()).setWindowFrame({frame.x(), frame.y(), frame.width(), frame.height()});
    state_->session()->stop();
    QMainWindow::closeEvent(event);
    // state_ can still be used here, because Qt defers the deletion that WA_DeleteOnClose asks for
    // until after this handler. The guard hears of the close only once it has been carried out.
    state_->closeGuard().didClose();
}

}  // namespace brenmoor
