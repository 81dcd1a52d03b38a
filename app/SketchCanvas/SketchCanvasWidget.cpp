#include "SketchCanvas/SketchCanvasWidget.hpp"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QTimer>

#include "Bridge/ChangeBridge.hpp"
#include "Sketch/SketchModel.hpp"
#include "SketchCanvas/SketchBusyOverlay.hpp"
#include "SketchCanvas/SketchCanvasPainter.hpp"
#include "SketchView/SketchCanvasDrawListBuilder.hpp"
#include "SketchView/SketchCanvasToolPreview.hpp"
#include "SketchView/SketchEditorState.hpp"

namespace brenmoor {

SketchCanvasWidget::SketchCanvasWidget(std::shared_ptr<void> owner, SketchEditorState& editor,
                                       SketchEditorBindings bindings, QWidget* parent)
    : QWidget(parent), owner_(std::move(owner)), editor_(editor),
      controller_(std::make_unique<SketchEditorController>(editor, std::move(bindings), nullptr)) {
    setObjectName("sketchCanvas");
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(false);
    setAttribute(Qt::WA_OpaquePaintEvent);
    overlay_ = new SketchBusyOverlay(this);
    overlay_->hide();
    auto* editorBridge = new ChangeBridge(owner_, editor_.didChange, this);
    connect(editorBridge, &ChangeBridge::changed, this, &SketchCanvasWidget::refresh);
    auto* modelBridge = new ChangeBridge(editor_.model(), editor_.model()->didChange, this);
    connect(modelBridge, &ChangeBridge::changed, this, &SketchCanvasWidget::refresh);
}

SketchCanvasWidget::~SketchCanvasWidget() = default;

Point2 SketchCanvasWidget::canvasPoint(const QPointF& position) const {
    return {position.x(), height() - position.y()};
}

void SketchCanvasWidget::refresh() {
    controller_->syncMode();
    const SketchModel& model = *editor_.model();
    if (model.isBusy()) {
        overlay_->setTexts(
            model.isReplayingScript() ? QStringLiteral("Executing Script...") : QStringLiteral("Computing..."),
            QString::fromStdString(model.solverProgressText().value_or("")));
        overlay_->setGeometry(rect());
        overlay_->show();
        overlay_->raise();
    } else {
        overlay_->hide();
    }
    update();
}

void SketchCanvasWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor background = palette().color(QPalette::Window);
    painter.fillRect(rect(), background);
    const SketchCanvasDrawList frame = SketchCanvasDrawListBuilder::build(editor_, controller_->toolPreview());
    // Canvas space has y up on the display: mirror about the middle.
    painter.translate(0, height());
    painter.scale(1, -1);
    SketchCanvasPainter::paint(painter, frame, background.lightness() < 128);
}

SketchPointerEvent SketchCanvasWidget::pointerEvent(const QMouseEvent& event) const {
    SketchPointerEvent pointer;
    pointer.location = canvasPoint(event.position());
    pointer.time = static_cast<double>(event.timestamp()) / 1000.0;
    pointer.button = pressedButton_ == Qt::MiddleButton ? SketchPointerEvent::Button::middle
                                                        : SketchPointerEvent::Button::primary;
    pointer.alt = event.modifiers().testFlag(Qt::AltModifier);
    return pointer;
}

void SketchCanvasWidget::mousePressEvent(QMouseEvent* event) {
    if (pressedButton_ != Qt::NoButton || (event->button() != Qt::LeftButton && event->button() != Qt::MiddleButton)) {
        event->ignore();
        return;
    }
    setFocus(Qt::MouseFocusReason);
    pressedButton_ = event->button();
    controller_->press(pointerEvent(*event));
    event->accept();
}

void SketchCanvasWidget::mouseMoveEvent(QMouseEvent* event) {
    if (pressedButton_ == Qt::NoButton) return;
    controller_->move(pointerEvent(*event));
}

void SketchCanvasWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != pressedButton_) return;
    const SketchPointerEvent pointer = pointerEvent(*event);
    pressedButton_ = Qt::NoButton;
    controller_->release(pointer);
}

void SketchCanvasWidget::keyPressEvent(QKeyEvent* event) {
    SketchKeyPress key = SketchKeyPress::text(event->text().toStdString());
    if (event->key() == Qt::Key_Escape) key = SketchKeyPress::escape();
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) key = SketchKeyPress::returnKey();
    if (controller_->handleKeyPress(key)) {
        event->accept();
        update();
    } else {
        QWidget::keyPressEvent(event);
    }
}

bool SketchCanvasWidget::event(QEvent* event) {
    if (event->type() != QEvent::NativeGesture) return QWidget::event(event);
    const auto* gesture = static_cast<QNativeGestureEvent*>(event);
    if (gesture->gestureType() == Qt::ZoomNativeGesture) {
        // Increments multiply into the pinch's magnification.
        magnification_ *= 1 + gesture->value();
        controller_->pinch(magnification_);
    } else if (gesture->gestureType() == Qt::BeginNativeGesture) {
        magnification_ = 1;
    } else if (gesture->gestureType() == Qt::EndNativeGesture) {
        magnification_ = 1;
        controller_->pinchEnded();
    }
    return true;
}

void SketchCanvasWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    controller_->appeared(canvasSize());
    QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
    refresh();
}

void SketchCanvasWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    controller_->resized(canvasSize());
    overlay_->setGeometry(rect());
}

}  // namespace brenmoor
