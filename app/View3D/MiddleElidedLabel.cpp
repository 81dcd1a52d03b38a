/*
 * Keeps the full name apart from the text on show and chooses between the whole and a shortened
 * name whenever the label's width changes.
 */
#include "View3D/MiddleElidedLabel.hpp"

#include <QFontMetrics>
#include <QResizeEvent>
#include <algorithm>

namespace brenmoor {

MiddleElidedLabel::MiddleElidedLabel(const QString& text, QWidget* parent) : QLabel(parent), fullText_(text) {
    setTextFormat(Qt::PlainText);
    setToolTip(text);
    setText(text);
}

// A point more than the advance: the elided width is measured in fractions.
QSize MiddleElidedLabel::sizeHint() const {
    const QMargins margins = contentsMargins();
    return {
        fontMetrics().horizontalAdvance(fullText_) + 1 + margins.left() + margins.right(), QLabel::sizeHint().height()};
}

QSize MiddleElidedLabel::minimumSizeHint() const {
    // Room for the ellipsis and a letter on each side.
    const QMargins margins = contentsMargins();
    // A name narrower than this asks for no more than its own width.
    const int least = fontMetrics().horizontalAdvance(QStringLiteral("W…W"));
    return {std::min(least, sizeHint().width()) + margins.left() + margins.right(), QLabel::minimumSizeHint().height()};
}

void MiddleElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

// Measures the full name, not the text on show, so a label that widens gets its name back.
// setText() is skipped when nothing changes, as it would make the layout work again.
void MiddleElidedLabel::elide() {
    const int room = contentsRect().width();
    const QString shown = fontMetrics().horizontalAdvance(fullText_) <= room
                              ? fullText_
                              : fontMetrics().elidedText(fullText_, Qt::ElideMiddle, room);
    if (shown != text()) setText(shown);
}

}  // namespace brenmoor
