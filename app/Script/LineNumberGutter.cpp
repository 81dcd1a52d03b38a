/*
 * Finds the editor's text blocks in view and paints a number beside each one. The walk over the
 * blocks is done afresh for each paint and each width check, so no list of rows is kept that could
 * go stale. The chosen width is the one piece of state here, and the rows' rectangles are built
 * from it.
 */
#include "Script/LineNumberGutter.hpp"

#include <QPaintEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "Script/CodeEditor.hpp"

namespace brenmoor {

LineNumberGutter::LineNumberGutter(CodeEditor& editor) : QWidget(&editor), editor_(editor) {}

std::vector<LineNumberGutter::NumberedRow> LineNumberGutter::numberedRows() const {
    std::vector<NumberedRow> rows;
    const double height = editor_.viewport()->height();
    for (QTextBlock block = editor_.firstShownBlock(); block.isValid(); block = block.next()) {
        const QRectF geometry = editor_.blockGeometry(block);
        if (geometry.top() > height) break;
        // A hidden block gets no row but still counts in blockNumber(), so the numbers after it
        // skip ahead.
        if (!block.isVisible()) continue;
        // The first row of a wrapped line carries its number.
        const QTextLayout* layout = block.layout();
        const double rowHeight = layout && layout->lineCount() > 0 ? layout->lineAt(0).height() : geometry.height();
        // A wrapped line whose first row has scrolled off the top shows no number, even while its
        // later rows are in view.
        if (geometry.top() + rowHeight >= 0) {
            rows.push_back({block.blockNumber() + 1, QRectF(0, geometry.top(), width_, rowHeight)});
        }
    }
    return rows;
}

void LineNumberGutter::updateWidth() {
    const auto rows = numberedRows();
    const int last = rows.empty() ? 1 : rows.back().number;
    const int digits = std::max(3, static_cast<int>(std::to_string(last + 1).size()));
    const double digitWidth = QFontMetricsF(editor_.font()).horizontalAdvance(QLatin1Char('0'));
    const int wanted = static_cast<int>(std::ceil(digits * digitWidth)) + 2 * padding + 2;
    // With digits 8 wide, 3 digits want 24 + 12 + 2 = 38, which leaves a width of 36 alone; 4
    // digits want 46 and are taken.
    if (std::abs(wanted - width_) <= 4) return;
    width_ = wanted;
    editor_.gutterWidthChanged();
}

void LineNumberGutter::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), palette().color(QPalette::Window));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(QPointF(width() - 0.5, 0), QPointF(width() - 0.5, height()));
    painter.setFont(editor_.font());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    for (const auto& row : numberedRows()) {
        painter.drawText(
            row.rect.adjusted(0, 0, -padding, 0), Qt::AlignRight | Qt::AlignVCenter, QString::number(row.number));
    }
}

}  // namespace brenmoor
