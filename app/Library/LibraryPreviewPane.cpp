/*
 * Builds the pane's widgets once, then derives what they show from two sources: the stored request
 * and the controller's phase. Clicks go only to the controller; its change signal returns through
 * a bridge to refresh(), which sets visibility, texts and the current page. A request set from
 * outside ends in the same refresh(). The progress, scene and failure pages last as long as the
 * pane, while the 3D view inside the scene page exists only in the ready phase.
 */
#include "Library/LibraryPreviewPane.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

#include "Bridge/ChangeBridge.hpp"
#include "Library/LibraryPreviewSceneView.hpp"
#include "View3D/SceneView3D.hpp"
#include "Window/LibraryPreviewController.hpp"
#include "Window/LibraryPreviewPaneText.hpp"

namespace brenmoor {

namespace {

QProgressBar* busyIndicator(QWidget* parent, int height) {
    auto* bar = new QProgressBar(parent);
    // A range of 0 to 0 puts QProgressBar into its busy mode, an endless animation without a
    // percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    // Four times as wide as high: a height of 10 gives 40 by 10 pixels, 16 gives 64 by 16.
    bar->setFixedSize(height * 4, height);
    return bar;
}

// The size is passed along because a string_view need not end in a null character.
QString paneText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

LibraryPreviewPane::LibraryPreviewPane(std::shared_ptr<LibraryPreviewController> controller, QWidget* parent)
    : QWidget(parent), controller_(std::move(controller)) {
    setObjectName("libraryPreviewPane");
    auto* column = new QVBoxLayout(this);
    column->setSpacing(8);

    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    previewButton_ = new QPushButton("Preview", this);
    previewButton_->setObjectName("previewButton");
    previewButton_->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    connect(previewButton_, &QPushButton::clicked, this, [this] {
        // The request is read at the click, so the latest one set is what runs.
        if (request_) controller_->preview(*request_);
    });
    cancelButton_ = new QPushButton("Cancel", this);
    cancelButton_->setObjectName("previewCancelButton");
    connect(cancelButton_, &QPushButton::clicked, this, [this] { controller_->cancel(); });
    rowProgress_ = busyIndicator(this, 10);
    hint_ = new QLabel(this);
    hint_->setObjectName("previewHint");
    hint_->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(previewButton_);
    row->addWidget(cancelButton_);
    row->addWidget(rowProgress_);
    row->addWidget(hint_);
    row->addStretch(1);
    column->addLayout(row);

    area_ = new QWidget(this);
    area_->setObjectName("previewArea");
    area_->setFixedHeight(LibraryPreviewPaneText::areaHeight);
    auto* layers = new QGridLayout(area_);
    layers->setContentsMargins(0, 0, 0, 0);
    content_ = new QStackedWidget(area_);

    runningPage_ = new QWidget(content_);
    auto* running = new QVBoxLayout(runningPage_);
    running->addStretch(1);
    running->addWidget(busyIndicator(runningPage_, 16), 0, Qt::AlignHCenter);
    auto* runningLabel = new QLabel(paneText(LibraryPreviewPaneText::runningText), runningPage_);
    runningLabel->setObjectName("previewRunning");
    runningLabel->setForegroundRole(QPalette::PlaceholderText);
    running->addWidget(runningLabel, 0, Qt::AlignHCenter);
    running->addStretch(1);
    content_->addWidget(runningPage_);

    // This page starts with an empty layout; refresh() later puts either the 3D view or the notice
    // into it.
    scenePage_ = new QWidget(content_);
    auto* scene = new QVBoxLayout(scenePage_);
    scene->setContentsMargins(0, 0, 0, 0);
    content_->addWidget(scenePage_);

    failure_ = new QLabel(content_);
    failure_->setObjectName("previewFailure");
    failure_->setWordWrap(true);
    failure_->setAlignment(Qt::AlignCenter);
    failure_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    failure_->setStyleSheet("color: red;");
    // The cap is counted in text lines plus 8 pixels: with a line spacing of 16 and a limit of 5
    // it would be 88 pixels.
    failure_->setMaximumHeight(failure_->fontMetrics().lineSpacing() * LibraryPreviewPaneText::failureLineLimit + 8);
    content_->addWidget(failure_);

    layers->addWidget(content_, 0, 0);
    staleNotice_ = new QLabel(paneText(LibraryPreviewPaneText::staleText), area_);
    staleNotice_->setObjectName("previewStale");
    staleNotice_->setStyleSheet("background: palette(base); border-radius: 8px; padding: 4px 8px; margin: 6px;");
    // The notice shares grid cell 0, 0 with the pages, so it lies over their top right corner
    // instead of taking space from them. It is created after content_, which stacks it above.
    layers->addWidget(staleNotice_, 0, 0, Qt::AlignTop | Qt::AlignRight);
    column->addWidget(area_);

    auto* bridge = new ChangeBridge(controller_, controller_->didChange, this);
    connect(bridge, &ChangeBridge::changed, this, &LibraryPreviewPane::refresh);
    // The first refresh must come last, since it uses the buttons, labels and pages made above.
    refresh();
}

// Storing a request starts no preview. It updates the button and the hint, and an empty request
// disables Preview.
void LibraryPreviewPane::setRequest(std::optional<LibraryPreviewRequest> request) {
    request_ = std::move(request);
    refresh();
}

// Sets every state-dependent widget from the current phase without relying on the previous one, so
// it can run after any change.
void LibraryPreviewPane::refresh() {
    using Kind = LibraryPreviewController::PhaseKind;
    const auto& phase = controller_->phase();
    const bool running = phase.kind == Kind::running;
    previewButton_->setVisible(!running);
    previewButton_->setEnabled(request_ && !controller_->documentBusy());
    cancelButton_->setVisible(running);
    rowProgress_->setVisible(running);
    const auto hint = LibraryPreviewPaneText::hint(request_.has_value(), controller_->documentBusy());
    hint_->setText(hint ? QString::fromStdString(*hint) : QString());
    hint_->setVisible(hint.has_value());

    area_->setVisible(phase.kind != Kind::idle);
    staleNotice_->setVisible(phase.kind == Kind::ready && controller_->isStale());
    // Outside the ready phase the view is deleted at once, which also takes it out of the page's
    // layout. The pointer must be cleared, because sceneView() hands it out and the ready case
    // tests it. When one ready phase follows another directly, the view is kept.
    if (phase.kind != Kind::ready && sceneView_) {
        delete sceneView_;
        sceneView_ = nullptr;
    }
    switch (phase.kind) {
        case Kind::idle: break;
        case Kind::running: content_->setCurrentWidget(runningPage_); break;
        case Kind::ready:
            // The view draws through the controller's camera, which each result places anew.
            // A display without OpenGL 3.3 gets the 3D view's notice instead.
            if (!sceneView_ && !noView_ && SceneView3D::isAvailable()) {
                sceneView_ = new LibraryPreviewSceneView(controller_, scenePage_);
                scenePage_->layout()->addWidget(sceneView_);
            } else if (!sceneView_ && !noView_) {
                // Once made, the notice stays in the page, and both conditions test it, so
                // availability is not asked again.
                noView_ = new QLabel(SceneView3D::unavailableNotice, scenePage_);
                noView_->setObjectName("previewNoView");
                noView_->setAlignment(Qt::AlignCenter);
                noView_->setWordWrap(true);
                scenePage_->layout()->addWidget(noView_);
            }
            // A view kept from an earlier result needs this repaint to show the new camera
            // position.
            if (sceneView_) sceneView_->update();
            content_->setCurrentWidget(scenePage_);
            break;
        case Kind::failed:
            // The label has room for an excerpt only; the tooltip carries the full message.
            failure_->setText(QString::fromStdString(LibraryPreviewPaneText::failureExcerpt(phase.message)));
            failure_->setToolTip(QString::fromStdString(phase.message));
            content_->setCurrentWidget(failure_);
            break;
    }
}

}  // namespace brenmoor
