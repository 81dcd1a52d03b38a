/*
 * Builds a popup of clickable rows from a list of pick candidates and reports what the user does
 * through callbacks. The constructor has SurfacePickerLayout split the candidates into bodies and
 * faces and adds one row for each; a row's mouse events then lead to onHover or, through choose,
 * to a pick. Rows keep pointers into candidates_, so that vector must not change once they exist.
 * Closing the popup also deletes it, so callers set the callbacks before showing it and keep no
 * pointer past the close.
 */
#include "View3D/SurfacePickerPopover.hpp"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>

#include "Scene3D/SurfacePickerLayout.hpp"
#include "View3D/SymbolIcon.hpp"

namespace brenmoor {

namespace {

// A row whose whole rectangle is its click and hover area.
class SurfacePickerRowWidget : public QWidget {
public:
    std::function<void()> clicked;
    std::function<void(bool inside)> hovered;

    explicit SurfacePickerRowWidget(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void enterEvent(QEnterEvent*) override {
        if (hovered) hovered(true);
    }
    void leaveEvent(QEvent*) override {
        if (hovered) hovered(false);
    }
    // Acts on release, not on press, so a press that is dragged off the row before letting go
    // picks nothing.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && clicked) clicked();
    }
};

// The scale is relative to the label's own default font: 0.75 gives the small headers and
// subtitles, 1.0 leaves titles as they are. Secondary text borrows the palette's placeholder
// colour, so it follows the theme.
QLabel* surfacePickerText(QWidget* parent, const QString& text, double scale, bool secondary) {
    auto* label = new QLabel(text, parent);
    // Without this, a title that looks like markup would be rendered as rich text instead of shown
    // literally.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    if (secondary) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
        label->setPalette(palette);
    }
    return label;
}

// A string_view need not end in a null character, so the length is passed along.
QString surfacePickerString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

SurfacePickerPopover::SurfacePickerPopover(std::vector<SurfacePickCandidate> candidates, QWidget* parent)
    : QFrame(parent, Qt::Popup), candidates_(std::move(candidates)) {
    setObjectName("surfacePicker");
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(static_cast<int>(SurfacePickerLayout::width));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(6);
    const auto sections = SurfacePickerLayout::of(candidates_);
    if (sections.showsBodies()) {
        layout->addWidget(surfacePickerText(this, surfacePickerString(SurfacePickerLayout::bodiesHeader), 0.75, true));
        for (const auto* candidate : sections.bodies) addRow(*candidate, SurfacePickerLayout::bodySymbol);
    }
    if (sections.showsDivider()) {
        auto* divider = new QFrame(this);
        divider->setObjectName("surfacePickerDivider");
        divider->setFrameShape(QFrame::HLine);
        layout->addSpacing(2);
        layout->addWidget(divider);
        layout->addSpacing(2);
    }
    if (sections.showsFaces()) {
        auto* header = surfacePickerText(this, surfacePickerString(SurfacePickerLayout::facesHeader), 0.75, true);
        // The popover's width is fixed, so a header too long for one line has to wrap.
        header->setWordWrap(true);
        layout->addWidget(header);
        for (const auto* candidate : sections.faces) addRow(*candidate, SurfacePickerLayout::faceSymbol);
    }
}

// The row's callbacks keep the address of the candidate, so it must be an element of candidates_,
// never a temporary.
void SurfacePickerPopover::addRow(const SurfacePickCandidate& candidate, std::string_view symbol) {
    auto* row = new SurfacePickerRowWidget(this);
    row->setObjectName("surfacePickerRow");
    row->setProperty("title", QString::fromStdString(candidate.title));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(8);
    auto* icon = new QLabel(row);
    icon->setFixedWidth(16);
    icon->setAlignment(Qt::AlignCenter);
    SymbolIcon::apply(*icon, symbol, icon->palette().color(QPalette::PlaceholderText), 14);
    layout->addWidget(icon);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(1);
    texts->addWidget(surfacePickerText(row, QString::fromStdString(candidate.title), 1.0, false));
    if (candidate.subtitle) {
        texts->addWidget(surfacePickerText(row, QString::fromStdString(*candidate.subtitle), 0.75, true));
    }
    layout->addLayout(texts);
    layout->addStretch(1);
    // Candidates live in this popover, which outlives its rows.
    const SurfacePickCandidate* chosen = &candidate;
    row->clicked = [this, chosen] { choose(*chosen); };
    row->hovered = [this, chosen](bool inside) {
        // Leaving a row reports null, which tells the listener to drop whatever the last hover
        // showed.
        if (onHover) onHover(inside ? chosen : nullptr);
    };
    static_cast<QVBoxLayout*>(this->layout())->addWidget(row);
}

void SurfacePickerPopover::choose(const SurfacePickCandidate& candidate) {
    // The pick closes the popover first, as a dismissal would.
    const SurfacePickCandidate picked = candidate;
    // The callbacks are copied too, so nothing after close() depends on members that onClosed may
    // have changed.
    auto pickBody = onPickBody;
    auto pickFace = onPickFace;
    // Hides the popup, so onClosed runs inside this call, before either pick callback.
    close();
    if (const auto* body = std::get_if<SurfacePickCandidate::Body>(&picked.kind)) {
        // A body is reported by name alone; any other kind counts as a face and is passed whole.
        if (pickBody) pickBody(body->name);
    } else if (pickFace) {
        pickFace(picked);
    }
}

// Centres the popup under the point, then shifts it to stay on the screen. With an available area
// from 0 to 1919 and a popup 300 wide, a press at x = 1900 asks for a left edge of 1750 and gets
// 1619.
void SurfacePickerPopover::popUpAt(const QPoint& globalPoint) {
    // The size must be settled first, since the placement below reads width() and height().
    adjustSize();
    QPoint topLeft(globalPoint.x() - width() / 2, globalPoint.y());
    if (const QScreen* screen = QWidget::screen()) {
        const QRect area = screen->availableGeometry();
        // The inner max keeps the upper bound from falling below the lower one when the popup is
        // larger than the screen; std::clamp is undefined for such bounds.
        topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() - width())));
        topLeft.setY(std::clamp(topLeft.y(), area.top(), std::max(area.top(), area.bottom() - height())));
    }
    move(topLeft);
    show();
}

void SurfacePickerPopover::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    // Emptying onClosed before the call makes it run at most once, even if the popup is hidden
    // again or the callback itself leads back here.
    if (auto closed = std::exchange(onClosed, nullptr)) closed();
}

}  // namespace brenmoor
