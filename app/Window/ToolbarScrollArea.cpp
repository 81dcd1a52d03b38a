/*
 * Keeps a scroll area exactly as tall as its toolbar row, plus the horizontal scroll bar when that
 * shows. The height is recomputed on resizes and when the bar is shown or hidden, and sizeHint is
 * the one place that works it out.
 */
#include "Window/ToolbarScrollArea.hpp"

#include <QEvent>
#include <QScrollBar>
#include <algorithm>

namespace brenmoor {

ToolbarScrollArea::ToolbarScrollArea(QWidget* toolbar, QWidget* parent) : QScrollArea(parent) {
    setObjectName("toolbarScroll");
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setWidget(toolbar);
    horizontalScrollBar()->installEventFilter(this);
    fitHeight();
}

QSize ToolbarScrollArea::sizeHint() const {
    const QScrollBar* bar = horizontalScrollBar();
    // isVisibleTo asks whether the bar would show inside this area, which holds even while the
    // window itself is still hidden.
    const int barHeight = bar->isVisibleTo(this) ? bar->sizeHint().height() : 0;
    if (!widget()) return {0, barHeight};
    const int rowHeight = std::max(widget()->minimumHeight(), widget()->minimumSizeHint().height());
    return {widget()->sizeHint().width(), rowHeight + barHeight};
}

QSize ToolbarScrollArea::minimumSizeHint() const { return {0, sizeHint().height()}; }

bool ToolbarScrollArea::eventFilter(QObject* watched, QEvent* event) {
    // The scroll bar comes and goes as the pane narrows and widens.
    if (watched == horizontalScrollBar() && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        fitHeight();
    return QScrollArea::eventFilter(watched, event);
}

void ToolbarScrollArea::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    fitHeight();
}

void ToolbarScrollArea::fitHeight() {
    const int height = sizeHint().height();
    // setFixedHeight can bring on another resizeEvent, which calls back here; the comparison ends
    // that loop once the height fits.
    if (this->height() != height || minimumHeight() != height) setFixedHeight(height);
}

}  // namespace brenmoor
