/*
 * Connects the sketch editor to Qt: it paints the editor's frame and hands mouse, key, wheel and
 * pinch input to the controller or to the dimension labels. Change signals of the editor, the
 * model and the visibility lead to refresh, which syncs the tool mode, shows or hides the busy
 * overlay and asks for a repaint. A paint fills one draw list, replays it mirrored and then writes
 * the label texts upright on top. A left press looks for a label first, and what it finds decides
 * who gets the moves and the release that follow.
 */
#include "SketchCanvas/SketchCanvasWidget.hpp"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>

#include "Bridge/ChangeBridge.hpp"
#include "Sketch/SketchModel.hpp"
#include "SketchCanvas/DimensionSheetDialog.hpp"
#include "SketchCanvas/SketchBusyOverlay.hpp"
#include "SketchCanvas/SketchCanvasPainter.hpp"
#include "SketchCanvas/SolverStatusBadge.hpp"
#include "SketchView/SketchCanvasDrawListBuilder.hpp"
#include "SketchView/SketchCanvasToolPreview.hpp"
#include "SketchView/SketchDimensionLabels.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "SketchView/SketchVisibilityModel.hpp"

namespace brenmoor {

namespace {

// Labels: 11 points, medium weight, monospaced digits.
QFont dimensionLabelFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(11);
    font.setWeight(QFont::Medium);
    return font;
}

// Painting and hit testing both take their box from here, so a label reacts to the pointer exactly
// where it is drawn.
QRectF dimensionLabelBox(const Point2& center, const QString& text) {
    const QSizeF size = QFontMetricsF(dimensionLabelFont()).size(Qt::TextSingleLine, text);
    const Rect2 box = SketchDimensionLabels::labelBox(center, {size.width(), size.height()});
    return {box.x, box.y, box.width, box.height};
}

}  // namespace

SketchCanvasWidget::SketchCanvasWidget(std::shared_ptr<void> owner, SketchEditorState& editor,
                                       SketchEditorBindings bindings, QWidget* parent)
    : QWidget(parent), owner_(std::move(owner)), editor_(editor),
      controller_(std::make_unique<SketchEditorController>(editor, std::move(bindings), nullptr)),
      canvasPainter_(std::make_unique<SketchCanvasPainter>()) {
    setObjectName("sketchCanvas");
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking Qt sends moves only while a button is down, and mouseMoveEvent needs no
    // others.
    setMouseTracking(false);
    // Qt no longer clears the widget before a paint, so paintEvent must fill the whole rectangle
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Under the busy overlay, which takes the pointer from it while busy.
    new SolverStatusBadge(editor_.model(), this);
    overlay_ = new SketchBusyOverlay(this);
    overlay_->hide();
    auto* editorBridge = new ChangeBridge(owner_, editor_.didChange, this);
    connect(editorBridge, &ChangeBridge::changed, this, &SketchCanvasWidget::refresh);
    auto* modelBridge = new ChangeBridge(editor_.model(), editor_.model()->didChange, this);
    connect(modelBridge, &ChangeBridge::changed, this, &SketchCanvasWidget::refresh);
    const auto& visibility = editor_.visibilityModel();
    auto* visibilityBridge = new ChangeBridge(visibility, visibility->didChange, this);
    connect(visibilityBridge, &ChangeBridge::changed, this, &SketchCanvasWidget::refresh);
    labels_ = std::make_unique<SketchDimensionLabels>(editor_, variableSelection_);
    // Measured in the font the labels are painted with, so the labels reckon with their drawn
    // size. The metrics are captured by value and made once.
    labels_->setLabelTextSize([metrics = QFontMetricsF(dimensionLabelFont())](const std::string& text) {
        const QSizeF size = metrics.size(Qt::TextSingleLine, QString::fromStdString(text));
        return Size2{size.width(), size.height()};
    });
    // A change of the labels or of the selected variable alters neither the tool mode nor the busy
    // state, so it asks for a repaint instead of a full refresh.
    for (ChangeSignal* signal : {&labels_->didChange, &variableSelection_.didChange}) {
        auto* bridge = new ChangeBridge(owner_, *signal, this);
        connect(bridge, &ChangeBridge::changed, this, qOverload<>(&QWidget::update));
        labelBridges_.push_back(bridge);
    }
}

// As children the bridges would otherwise be deleted by QWidget's destructor, after the members
// whose signals they follow are gone. Deleting a child here also takes it off the parent's list,
// so it is not deleted twice.
SketchCanvasWidget::~SketchCanvasWidget() {
    for (QObject* bridge : labelBridges_) delete bridge;
}

// Flips y about the widget's height: in a widget 600 high, a position 150 from the top becomes
// canvas y 450.
Point2 SketchCanvasWidget::canvasPoint(const QPointF& position) const {
    return {position.x(), height() - position.y()};
}

void SketchCanvasWidget::refresh() {
    controller_->syncMode();
    const SketchModel& model = *editor_.model();
    if (model.isBusy()) {
        overlay_->setTexts(
            model.replay().isReplayingScript() ? QStringLiteral("Executing Script...") : QStringLiteral("Computing..."),
            QString::fromStdString(model.solverProgressText().value_or("")));
        overlay_->setGeometry(rect());
        overlay_->show();
        // Brings the overlay above its siblings, including the status badge and children added
        // since.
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
    // The list is built before the dimension graphics go into it, and both must be in before the
    // painter replays it below.
    SketchCanvasDrawListBuilder::build(editor_, controller_->toolPreview(), frame_);
    // One list of annotations for the graphics and the labels of this frame.
    const auto annotations = labels_->annotations();
    labels_->drawDimensionGraphics(frame_, annotations);
    // Dark or light follows the window colour itself, on a scale of 0 to 255: a grey of 30 counts
    // as dark, one of 240 as light.
    const bool dark = background.lightness() < 128;
    painter.save();
    // Canvas space has y up on the display: mirror about the middle.
    painter.translate(0, height());
    // The scale acts on a point before the translation does, so canvas y becomes height − y: 100
    // lands at 500 in a widget 600 high.
    painter.scale(1, -1);
    canvasPainter_->paint(painter, frame_, dark);
    painter.restore();
    // Runs after the restore because the mirrored transform would turn the text upside down; label
    // centres are in widget coordinates already.
    paintDimensionLabels(painter, annotations, dark);
}

void SketchCanvasWidget::paintDimensionLabels(QPainter& painter, const std::vector<DimensionAnnotation>& annotations,
                                              bool dark) const {
    QColor background = palette().color(QPalette::Window);
    background.setAlphaF(0.88);
    painter.setFont(dimensionLabelFont());
    painter.setRenderHint(QPainter::Antialiasing);
    // Later labels cover earlier ones where they overlap, an order that labelAt relies on.
    for (const auto& annotation : annotations) {
        const QString text = QString::fromStdString(annotation.label);
        const QRectF box = dimensionLabelBox(labels_->labelCenter(annotation, height()), text);
        painter.setPen(Qt::NoPen);
        painter.setBrush(background);
        painter.drawRoundedRect(box, 3, 3);
        const auto color = labels_->isAnnotationHighlighted(annotation) ? SketchCanvasColor::orange
                                                                        : SketchCanvasColor::teal;
        painter.setPen(SketchCanvasPainter::color(color, dark));
        painter.drawText(box, Qt::AlignCenter, text);
    }
}

QRectF SketchCanvasWidget::labelRect(const DimensionAnnotation& annotation) const {
    return dimensionLabelBox(labels_->labelCenter(annotation, height()), QString::fromStdString(annotation.label));
}

// Searches from the last label painted to the first, so of two overlapping labels the one on top
// wins. The result is a copy, since the list lives only for this call.
std::optional<DimensionAnnotation> SketchCanvasWidget::labelAt(const QPointF& position) const {
    if (!labels_->acceptsPointerInput()) return std::nullopt;
    const auto annotations = labels_->annotations();
    for (auto it = annotations.rbegin(); it != annotations.rend(); ++it) {
        if (labelRect(*it).contains(position)) return *it;
    }
    return std::nullopt;
}

void SketchCanvasWidget::openDimensionEditor() {
    InPlaceDimensionEditor& editor = labels_->dimensionEditor();
    // Nothing opens unless the double click has made the editor show, and a sheet that still
    // exists keeps a second one from opening.
    if (!editor.isShowing() || dimensionSheet_) return;
    DimensionSheetDialog::Sheet sheet;
    sheet.title = QString::fromUtf8(InPlaceDimensionEditor::title);
    // The sheet works on the editor's own form through this pointer, and the callbacks below refer
    // to the same editor, so labels_ must outlive the sheet's use of them.
    sheet.form = &editor.form;
    sheet.variableNames = [&editor] { return editor.variableNames(); };
    sheet.apply = [&editor] { return editor.apply(); };
    // Taking the error also clears it, so one failure is reported once.
    sheet.takeError = [&editor] { return std::exchange(editor.errorMessage, std::nullopt); };
    sheet.cancel = [&editor] { editor.cancel(); };
    dimensionSheet_ = new DimensionSheetDialog(std::move(sheet), this);
    // Resetting the pointer when the dialog is destroyed lets the check above admit the next
    // sheet.
    connect(dimensionSheet_, &QObject::destroyed, this, [this] { dimensionSheet_ = nullptr; });
    dimensionSheet_->open();
}

// The button comes from pressedButton_, as a move event names no button of its own. Callers must
// therefore convert the event while pressedButton_ is still set. Qt's milliseconds become seconds,
// so 2500 gives 2.5.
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
    // One button owns the gesture until it goes up; a second one pressed meanwhile is ignored, so
    // press and release stay paired.
    if (pressedButton_ != Qt::NoButton || (event->button() != Qt::LeftButton && event->button() != Qt::MiddleButton)) {
        event->ignore();
        return;
    }
    setFocus(Qt::MouseFocusReason);
    pressedButton_ = event->button();
    // Only the left button can take hold of a label; a middle press over one goes to the
    // controller.
    if (event->button() == Qt::LeftButton) pressedLabel_ = labelAt(event->position());
    if (pressedLabel_) {
        labelPressPosition_ = event->position();
    } else {
        controller_->press(pointerEvent(*event));
    }
    event->accept();
}

// Qt sends this in place of the second press. Off the labels it is treated as a press, so quick
// clicks with a tool all count. On a label pressedButton_ stays unset, and mouseReleaseEvent then
// drops the release that follows.
void SketchCanvasWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    auto label = event->button() == Qt::LeftButton ? labelAt(event->position()) : std::nullopt;
    if (!label) {
        mousePressEvent(event);
        return;
    }
    labels_->doubleClickLabel(*label);
    openDimensionEditor();
    event->accept();
}

void SketchCanvasWidget::mouseMoveEvent(QMouseEvent* event) {
    if (pressedButton_ == Qt::NoButton) return;
    if (pressedLabel_) {
        // Screen points with y down, as the label's drag is measured.
        const QPointF d = event->position() - labelPressPosition_;
        labels_->dragLabel(*pressedLabel_, {d.x(), d.y()});
        return;
    }
    controller_->move(pointerEvent(*event));
}

void SketchCanvasWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != pressedButton_) return;
    // Converted before pressedButton_ is cleared, or a middle release would be reported as
    // primary.
    const SketchPointerEvent pointer = pointerEvent(*event);
    pressedButton_ = Qt::NoButton;
    if (auto label = std::exchange(pressedLabel_, std::nullopt)) {
        const QPointF d = event->position() - labelPressPosition_;
        // Whether the moves became a drag is for the labels to say: if they do not name this label
        // as the dragged one, the press counts as a click.
        if (labels_->draggingLabelId() == label->id) {
            labels_->endLabelDrag(*label, {d.x(), d.y()});
        } else {
            labels_->clickLabel(*label);
        }
        update();
        return;
    }
    controller_->release(pointer);
}

void SketchCanvasWidget::keyPressEvent(QKeyEvent* event) {
    // Escape and the two Enter keys are replaced below by named keys, since their text is a
    // control character or empty.
    SketchKeyPress key = SketchKeyPress::text(event->text().toStdString());
    if (event->key() == Qt::Key_Escape) key = SketchKeyPress::escape();
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) key = SketchKeyPress::returnKey();
    if (controller_->handleKeyPress(key)) {
        event->accept();
        update();
    } else {
        // The base class ignores a key it has no use for, which lets the parent widget have it.
        QWidget::keyPressEvent(event);
    }
}

void SketchCanvasWidget::wheelEvent(QWheelEvent* event) {
    // Touchpads give pixels; a wheel's notch of 120 eighths of a degree
    // counts as 10.
    const double dy = event->pixelDelta().isNull() ? event->angleDelta().y() / 120.0 * 10 : event->pixelDelta().y();
    if (controller_->scrollWheel(dy, canvasPoint(event->position()))) {
        event->accept();
    } else {
        event->ignore();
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
    // Focus is taken once control is back in the event loop; with this as context, the call is
    // dropped if the widget is deleted first.
    QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
    refresh();
}

void SketchCanvasWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    controller_->resized(canvasSize());
    // No layout manages the overlay, so it has to be fitted by hand to go on covering the canvas.
    overlay_->setGeometry(rect());
}

}  // namespace brenmoor
