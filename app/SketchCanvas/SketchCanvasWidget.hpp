#pragma once

#include <QWidget>
#include <memory>
#include <optional>

#include "SketchView/DimensionAnnotation.hpp"
#include "SketchView/DimensionVariableSelection.hpp"
#include "SketchView/SketchCanvasDrawList.hpp"
#include "SketchView/SketchEditorController.hpp"

namespace brenmoor {

class DimensionSheetDialog;
class SketchBusyOverlay;
class SketchCanvasPainter;
class SketchDimensionLabels;
class SketchEditorState;

// The sketch editor's canvas: paints the frame core builds for the editor
// and forwards pointer, key and pinch events to the editor's controller in
// canvas coordinates (x, height − y: the sketch's y axis points up). While
// the model is busy an overlay covers it and says why. Dimension labels lie
// over the canvas: dragged, clicked (their variable selected) and
// double-clicked (the "Edit Dimension" sheet opened).
class SketchCanvasWidget : public QWidget {
    Q_OBJECT
public:
    // The owner keeps the editor and its model alive while the widget lives.
    SketchCanvasWidget(std::shared_ptr<void> owner, SketchEditorState& editor, SketchEditorBindings bindings,
                       QWidget* parent);
    ~SketchCanvasWidget() override;

    SketchEditorController& controller() { return *controller_; }
    // Reads the model's busy state and the bound tool again, and repaints.
    void refresh();
    const SketchBusyOverlay& busyOverlay() const { return *overlay_; }
    // Widget position → canvas position.
    Point2 canvasPoint(const QPointF& position) const;
    SketchDimensionLabels& dimensionLabels() { return *labels_; }
    DimensionVariableSelection& dimensionVariableSelection() { return variableSelection_; }
    // The label's box in widget coordinates.
    QRectF labelRect(const DimensionAnnotation& annotation) const;
    // The "Edit Dimension" sheet while it is open.
    DimensionSheetDialog* dimensionEditorSheet() const { return dimensionSheet_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    SketchPointerEvent pointerEvent(const QMouseEvent& event) const;
    Size2 canvasSize() const { return {static_cast<double>(width()), static_cast<double>(height())}; }
    void paintDimensionLabels(QPainter& painter, const std::vector<DimensionAnnotation>& annotations, bool dark) const;
    // The topmost label under the position, when labels take the pointer.
    std::optional<DimensionAnnotation> labelAt(const QPointF& position) const;
    void openDimensionEditor();

    std::shared_ptr<void> owner_;
    SketchEditorState& editor_;
    std::unique_ptr<SketchEditorController> controller_;
    // Kept from frame to frame: the list's storage and the painter's images.
    SketchCanvasDrawList frame_;
    std::unique_ptr<SketchCanvasPainter> canvasPainter_;
    SketchBusyOverlay* overlay_ = nullptr;
    DimensionVariableSelection variableSelection_;
    std::unique_ptr<SketchDimensionLabels> labels_;
    // The label pressed, and where, until the button goes up.
    std::optional<DimensionAnnotation> pressedLabel_;
    QPointF labelPressPosition_;
    DimensionSheetDialog* dimensionSheet_ = nullptr;
    // Deleted before the signals they follow, which are members.
    std::vector<QObject*> labelBridges_;
    Qt::MouseButton pressedButton_ = Qt::NoButton;
    // The pinch's running magnification, from 1 at its start.
    double magnification_ = 1;
};

}  // namespace brenmoor
