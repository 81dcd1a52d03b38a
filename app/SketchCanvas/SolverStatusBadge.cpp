/*
 * Paints a small capsule with the sketch solver's verdict and opens a popup with its details on a
 * click. A model change arrives through the ChangeBridge at setDiagnostics, which turns the
 * diagnostics into a badge value; title, colour, size, painting and popup are read from that
 * value. The badge places itself in its parent's corner, so it watches the parent's resizes with
 * the same event filter that watches presses on the popup. The popup is built at the first click
 * and dropped when the badge value changes, so it shows the same verdict as the capsule.
 */
#include "SketchCanvas/SolverStatusBadge.hpp"

#include <QEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <cmath>

#include "Bridge/ChangeBridge.hpp"
#include "Design/SketchDiagnostics.hpp"
#include "Sketch/SketchModel.hpp"
#include "SketchCanvas/SketchCanvasPainter.hpp"
#include "View3D/SymbolIcon.hpp"

namespace brenmoor {

namespace {

// sizeHint(), place() and paintEvent() share these, so the size asked for and the positions
// painted agree.
constexpr int badgeCornerInset = 10;
constexpr int badgeDotSize = 8;
constexpr int badgeSpacing = 6;
constexpr int badgePaddingX = 10;
constexpr int badgePaddingY = 5;
constexpr int badgeDetailsGap = 4;

QFont badgeFont(const QWidget& widget, double factor, int weight = QFont::Normal) {
    QFont font = widget.font();
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

QLabel* badgeText(QWidget* parent, const QString& text, const QFont& font, bool secondary) {
    auto* label = new QLabel(text, parent);
    // Plain text, so a label holding < or & is shown as it stands and not read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    // Names a palette role rather than a colour, so the label follows a later palette change.
    if (secondary) label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// Lightness runs from 0 to 255: a window grey of 246 counts as light, one of 30 as dark.
bool badgeIsDark(const QWidget& widget) { return widget.palette().color(QPalette::Window).lightness() < 128; }

}  // namespace

SolverStatusBadge::SolverStatusBadge(std::shared_ptr<SketchModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    setObjectName("solverStatusBadge");
    setToolTip(QString::fromUtf8(SolverStatusBadgeModel::helpText));
    setCursor(Qt::PointingHandCursor);
    auto* bridge = new ChangeBridge(model_, model_->didChange, this);
    connect(bridge, &ChangeBridge::changed, this, [this] { setDiagnostics(model_->sketchDiagnostics()); });
    // The badge has no layout; a resize of the parent is its cue to move. The parent is
    // dereferenced here, so it must not be null.
    parent->installEventFilter(this);
    setDiagnostics(model_->sketchDiagnostics());
}

void SolverStatusBadge::setDiagnostics(const std::optional<SketchDiagnostics>& diagnostics) {
    // The test below also compares the hidden flag: a new child of a parent not yet shown is not
    // marked hidden, so a first call without diagnostics must still get as far as
    // setVisible(false). isVisible() would not do, being false as well while an ancestor is
    // hidden.
    auto badge = SolverStatusBadgeModel::make(diagnostics);
    // The model changes at every step of a drag; the badge only with its verdict.
    if (badge == badge_ && badge_.has_value() == !isHidden()) return;
    badge_ = std::move(badge);
    if (details_) {
        // Open details follow the diagnostics; none left closes them.
        const bool open = details_->isVisible();
        // Hidden at once, but deleted from the event loop, so an event of the popup still being
        // handled does not lose its object.
        details_->hide();
        details_->deleteLater();
        details_ = nullptr;
        // details_ is null by now, so this builds a fresh popup from the new badge and opens it.
        if (open && badge_) toggleDetails();
    }
    setVisible(badge_.has_value());
    place();
    update();
}

QString SolverStatusBadge::title() const { return badge_ ? QString::fromStdString(badge_->title) : QString(); }

QColor SolverStatusBadge::verdictColor() const {
    return badge_ ? SketchCanvasPainter::color(badge_->color, badgeIsDark(*this)) : QColor();
}

// A title 70 wide in a font 14 high gives 2 * 10 + 8 + 6 + 70 = 104 by 2 * 5 + 14 = 24. Fractions
// are rounded up so the text is not cut.
QSize SolverStatusBadge::sizeHint() const {
    const QFontMetricsF metrics(badgeFont(*this, 0.9));
    const double text = metrics.horizontalAdvance(title());
    return {static_cast<int>(std::ceil(2 * badgePaddingX + badgeDotSize + badgeSpacing + text)),
            static_cast<int>(std::ceil(2 * badgePaddingY + std::max<double>(badgeDotSize, metrics.height())))};
}

void SolverStatusBadge::place() {
    // Resized first, because the position depends on the height: in a parent 600 high a badge 24
    // high goes to y = 600 - 24 - 10 = 566.
    resize(sizeHint());
    if (parentWidget()) move(badgeCornerInset, parentWidget()->height() - height() - badgeCornerInset);
}

void SolverStatusBadge::paintEvent(QPaintEvent*) {
    if (!badge_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The pen is centred on the path, so half a unit inwards keeps the whole outline inside the
    // widget.
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = capsule.height() / 2;
    QColor background = palette().color(QPalette::Window);
    background.setAlphaF(0.92f);
    QColor outline = verdictColor();
    outline.setAlphaF(0.6f);
    painter.setPen(QPen(outline, 1));
    painter.setBrush(background);
    painter.drawRoundedRect(capsule, radius, radius);
    painter.setPen(Qt::NoPen);
    painter.setBrush(verdictColor());
    const double dotY = (height() - badgeDotSize) / 2.0;
    painter.drawEllipse(QRectF(badgePaddingX, dotY, badgeDotSize, badgeDotSize));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(badgeFont(*this, 0.9));
    const double textX = badgePaddingX + badgeDotSize + badgeSpacing;
    painter.drawText(QRectF(textX, 0, width() - textX, height()), Qt::AlignVCenter | Qt::AlignLeft, title());
}

void SolverStatusBadge::mousePressEvent(QMouseEvent* event) {
    // The base class ignores the press, which lets it travel on to the parent.
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    toggleDetails();
    event->accept();
}

void SolverStatusBadge::mouseMoveEvent(QMouseEvent* event) { event->accept(); }

void SolverStatusBadge::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

void SolverStatusBadge::toggleDetails() {
    if (details_ && details_->isVisible()) {
        details_->hide();
        return;
    }
    if (!badge_) return;
    if (!details_) {
        details_ = buildDetails(*badge_);
        details_->installEventFilter(this);
    }
    // Sized before it is placed, since the test for room below uses its height.
    details_->adjustSize();
    // Under the badge, as a popover hangs from its anchor's bottom edge;
    // above it when the screen has no room below (the badge sits at the
    // canvas's bottom edge).
    const QPoint below = mapToGlobal(QPoint(0, height() + badgeDetailsGap));
    QPoint corner = below;
    if (const QScreen* screen = this->screen()) {
        const QRect available = screen->availableGeometry();
        // QRect::bottom() is the last row inside, 1079 for a screen of 1080 rows from 0, hence the
        // + 1: a popup 200 high fits at y = 880 and goes above the badge from 881 on.
        if (below.y() + details_->height() > available.bottom() + 1) {
            corner.setY(mapToGlobal(QPoint(0, 0)).y() - details_->height() - badgeDetailsGap);
        }
    }
    details_->move(corner);
    details_->show();
}

bool SolverStatusBadge::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    if (watched == details_ && event->type() == QEvent::MouseButtonPress) {
        // A press outside closes the popup and is then handed on to what lies
        // under it, unless that is the badge: its press would open the
        // details again instead of closing them.
        const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        // Set anew at each press, on or off, so a press on the badge does not keep a later one
        // elsewhere from being handed on.
        details_->setAttribute(Qt::WA_NoMouseReplay, rect().contains(mapFromGlobal(global)));
    }
    return QWidget::eventFilter(watched, event);
}

QFrame* SolverStatusBadge::buildDetails(const SolverStatusBadgeModel& badge) {
    // A window of its own, yet a child of the badge, which therefore deletes it.
    auto* details = new QFrame(this, Qt::Popup);
    details->setObjectName("solverStatusDetails");
    details->setFrameShape(QFrame::StyledPanel);
    details->setMinimumWidth(260);
    details->setMaximumWidth(340);
    auto* column = new QVBoxLayout(details);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    auto* headline = badgeText(details, QString::fromStdString(badge.title), badgeFont(*this, 1.0, QFont::Bold), false);
    headline->setObjectName("solverStatusHeadline");
    column->addWidget(headline);
    auto* counts = new QGridLayout();
    counts->setHorizontalSpacing(12);
    counts->setVerticalSpacing(3);
    const QFont caption = badgeFont(*this, 0.9);
    for (int row = 0; row < static_cast<int>(badge.counts.size()); ++row) {
        const auto& count = badge.counts[static_cast<std::size_t>(row)];
        counts->addWidget(badgeText(details, QString::fromStdString(count.label), caption, true), row, 0);
        auto* value = badgeText(details, QString::number(count.value), caption, false);
        value->setObjectName("solverStatusCount");
        counts->addWidget(value, row, 1);
    }
    // The empty third column takes the spare width, so the values stay next to their captions.
    counts->setColumnStretch(2, 1);
    column->addLayout(counts);
    if (!badge.issues.empty()) {
        auto* divider = new QFrame(details);
        divider->setFrameShape(QFrame::HLine);
        divider->setFrameShadow(QFrame::Plain);
        column->addWidget(divider);
        column->addWidget(badgeText(details, QString::fromUtf8(SolverStatusBadgeModel::issuesHeading),
                                    badgeFont(*this, 0.95, QFont::DemiBold), false));
        QFont digits = caption;
        // Takes the family alone from the fixed font, keeping the caption's size; digits of equal
        // width line up from row to row.
        digits.setFamily(QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
        for (const auto& issue : badge.issues) {
            auto* row = new QHBoxLayout();
            row->setSpacing(6);
            auto* warning = new QLabel(details);
            SymbolIcon::apply(*warning, "exclamationmark.triangle.fill",
                              SketchCanvasPainter::color(SketchCanvasColor::red, badgeIsDark(*this)), 10);
            row->addWidget(warning);
            row->addWidget(badgeText(details, QString::fromStdString(issue.label), caption, false));
            row->addSpacing(12);
            row->addStretch(1);
            auto* error = badgeText(details, QString::fromStdString(issue.errorText), digits, true);
            error->setObjectName("solverStatusIssueError");
            row->addWidget(error);
            column->addLayout(row);
        }
        auto* note = badgeText(details, QString::fromUtf8(SolverStatusBadgeModel::issuesNote), caption, true);
        note->setWordWrap(true);
        column->addWidget(note);
    }
    return details;
}

}  // namespace brenmoor
