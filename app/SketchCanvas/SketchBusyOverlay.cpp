/*
 * Paints a translucent veil over the overlay's own area and centres a rounded panel on it with a
 * busy bar, a bold headline and a small solver line. Qt paints children after their parent, so the
 * panel stays clear of the veil. setTexts changes both labels together, and the getters read back
 * from the labels, which hold the only copy.
 */
#include "SketchCanvas/SketchBusyOverlay.hpp"

#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

namespace brenmoor {

namespace {

// Paints the panel's rounded background in the window colour.
class SketchBusyPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        QColor background = palette().color(QPalette::Window);
        background.setAlphaF(0.95f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(background);
        painter.drawRoundedRect(rect(), 10, 10);
    }
};

}  // namespace

SketchBusyOverlay::SketchBusyOverlay(QWidget* parent) : QWidget(parent) {
    setObjectName("sketchBusyOverlay");
    auto* outer = new QVBoxLayout(this);
    panel_ = new SketchBusyPanel(this);
    outer->addWidget(panel_, 0, Qt::AlignCenter);
    auto* column = new QVBoxLayout(panel_);
    column->setContentsMargins(20, 14, 20, 14);
    column->setSpacing(10);
    auto* spinner = new QProgressBar(panel_);
    // An empty range puts the bar in its busy state, moving without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(120);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    headline_ = new QLabel(panel_);
    headline_->setObjectName("sketchBusyHeadline");
    QFont bold = headline_->font();
    bold.setBold(true);
    headline_->setFont(bold);
    column->addWidget(headline_, 0, Qt::AlignHCenter);
    solverLine_ = new QLabel(panel_);
    solverLine_->setObjectName("sketchBusySolverLine");
    QFont caption = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Scales the system's fixed font: 10 points become 8.5.
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    solverLine_->setFont(caption);
    solverLine_->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(solverLine_, 0, Qt::AlignHCenter);
}

void SketchBusyOverlay::setTexts(const QString& headline, const QString& solverLine) {
    headline_->setText(headline);
    solverLine_->setText(solverLine);
    solverLine_->setVisible(!solverLine.isEmpty());
}

QString SketchBusyOverlay::headline() const { return headline_->text(); }
// Asks isHidden, not isVisible: a label is also not visible while the overlay itself is not shown,
// though its line is set.
QString SketchBusyOverlay::solverLine() const { return solverLine_->isHidden() ? QString() : solverLine_->text(); }

void SketchBusyOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The alpha is 28 percent of 255: 71.4 plus 0.5 gives 71.9, cut to 71.
    painter.fillRect(rect(), QColor(0, 0, 0, static_cast<int>(0.28 * 255 + 0.5)));
}

}  // namespace brenmoor
