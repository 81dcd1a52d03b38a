#pragma once

#include <QWidget>
#include <memory>

#include "SketchView/SketchEditorController.hpp"

namespace brenmoor {

class SketchBusyOverlay;
class SketchEditorState;

// The sketch editor's canvas: paints the frame core builds for the editor
// and forwards pointer, key and pinch events to the editor's controller in
// canvas coordinates (x, height − y: the sketch's y axis points up). While
// the model is busy an overlay covers it and says why.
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

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    SketchPointerEvent pointerEvent(const QMouseEvent& event) const;
    Size2 canvasSize() const { return {static_cast<double>(width()), static_cast<double>(height())}; }

    std::shared_ptr<void> owner_;
    SketchEditorState& editor_;
    std::unique_ptr<SketchEditorController> controller_;
    SketchBusyOverlay* overlay_ = nullptr;
    Qt::MouseButton pressedButton_ = Qt::NoButton;
    // The pinch's running magnification, from 1 at its start.
    double magnification_ = 1;
};

}  // namespace brenmoor
