/*
 * Shows a column of sketches and bodies with eye buttons, laid over the top right corner of the
 * parent widget. Changes of the model or the visibility call refresh, which fetches the rows and
 * rebuilds the widgets only if they differ from those last built. A rebuild retires the old
 * widgets, adds headings and rows, shows them and then places the panel at its new size. A click
 * on an eye toggles through a newly made panel model and refreshes, and a resize of the parent
 * only moves the panel.
 */
#include "SketchCanvas/SketchVisibilityPanel.hpp"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "Bridge/ChangeBridge.hpp"
#include "Sketch/SketchModel.hpp"
#include "SketchView/SketchVisibilityModel.hpp"
#include "View3D/SymbolIcon.hpp"

namespace brenmoor {

namespace {

using PanelModel = SketchVisibilityPanelModel;

constexpr int visibilityPanelInset = 8;
constexpr int visibilityPanelPadding = 6;
constexpr int visibilityRowPadding = 4;
constexpr int visibilityRowSpacing = 4;
constexpr int visibilityEyeWidth = 16;
constexpr int visibilityEyeGlyph = 11;

// Caption (headings) and the smaller caption2 (rows).
QFont visibilityPanelFont(const QWidget& widget, double factor, bool bold) {
    QFont font = widget.font();
    // Scales the widget's own size, so the panel follows the application font: from 10 points, a
    // factor of 0.85 gives 8.5.
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setBold(bold);
    return font;
}

QColor visibilitySecondaryColor(const QWidget& widget) { return widget.palette().color(QPalette::PlaceholderText); }

QLabel* visibilityText(QWidget* parent, const QString& text, const QFont& font, bool secondary) {
    auto* label = new QLabel(text, parent);
    // Names are shown as written; with automatic detection, one that looks like markup would be
    // rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    // A palette role instead of a fixed colour, so the text follows a change between light and
    // dark.
    if (secondary) label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// A row: eye, name cut to one line, room, and what follows.
QHBoxLayout* visibilityRow(QVBoxLayout* column) {
    auto* row = new QHBoxLayout();
    row->setContentsMargins(visibilityRowPadding, 1, visibilityRowPadding, 1);
    row->setSpacing(visibilityRowSpacing);
    // The column takes ownership of the row here, and clearRows later takes it back.
    column->addLayout(row);
    return row;
}

QToolButton* visibilityEyeButton(QWidget* parent, const std::string& symbol) {
    auto* eye = new QToolButton(parent);
    eye->setAutoRaise(true);
    // A click on an eye leaves the keyboard focus with the widget that has it.
    eye->setFocusPolicy(Qt::NoFocus);
    eye->setFixedSize(visibilityEyeWidth, visibilityEyeWidth);
    eye->setCursor(Qt::PointingHandCursor);
    SymbolIcon::apply(*eye, symbol, parent->palette().color(QPalette::WindowText), visibilityEyeGlyph);
    return eye;
}

// Widgets made after their parent was shown stay hidden until shown, and a
// layout leaves hidden widgets out of its size: show the new rows before the
// panel takes its size from them.
void showLaidOutWidgets(QLayout& layout) {
    for (int i = 0; i < layout.count(); ++i) {
        QLayoutItem* item = layout.itemAt(i);
        if (QWidget* widget = item->widget()) widget->show();
        // Rows are layouts inside the column, so their widgets are reached by recursion; spacers
        // have neither widget nor layout and are passed over.
        if (QLayout* inner = item->layout()) showLaidOutWidgets(*inner);
    }
}

}  // namespace

// The parent must not be null, as its events are filtered to follow its size. The first refresh
// runs before show, so the panel appears with its rows built and in place.
SketchVisibilityPanel::SketchVisibilityPanel(std::shared_ptr<SketchVisibilityModel> visibility, BodyNames allBodyNames,
                                             QWidget* parent)
    : QFrame(parent), visibility_(std::move(visibility)), model_(visibility_->sketchModel()),
      allBodyNames_(std::move(allBodyNames)) {
    setObjectName("sketchVisibilityPanel");
    setFixedWidth(panelWidth);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(
        visibilityPanelPadding, visibilityPanelPadding, visibilityPanelPadding, visibilityPanelPadding);
    column_->setSpacing(2);
    for (auto* bridge : {new ChangeBridge(model_, model_->didChange, this),
                         new ChangeBridge(visibility_, visibility_->didChange, this)}) {
        connect(bridge, &ChangeBridge::changed, this, &SketchVisibilityPanel::refresh);
    }
    parent->installEventFilter(this);
    refresh();
    // Laid over its parent by hand, it is shown with it even when added late.
    show();
}

// Made anew for each use, so a click acts on the present state and not on that of the last
// rebuild. Without a callback for body names the list of bodies is empty.
PanelModel SketchVisibilityPanel::panelModel() const {
    return PanelModel(*visibility_, model_->sketchStore().sketchNames(), model_->currentSketchIndex(),
                      allBodyNames_ ? allBodyNames_() : std::vector<std::string>{});
}

void SketchVisibilityPanel::refresh() {
    const PanelModel rows = panelModel();
    auto sketchRows = rows.sketchRows();
    auto bodyRows = rows.bodyRows();
    // Many changes leave the rows as they were, and skipping those keeps the widgets in place. The
    // built_ flag lets the first call through even when both lists are empty and so equal to the
    // initial ones.
    if (built_ && sketchRows == sketchRows_ && bodyRows == bodyRows_) return;
    sketchRows_ = std::move(sketchRows);
    bodyRows_ = std::move(bodyRows);
    built_ = true;
    rebuild();
}

void SketchVisibilityPanel::clearRows() {
    // An eye's click rebuilds the rows while the eye is still sending its
    // signal: the old widgets go once control is back in the event loop.
    const auto retire = [](QWidget* widget) {
        if (!widget) return;
        widget->hide();
        // Without its name a retired widget is not found by a lookup that means its successor.
        widget->setObjectName(QString());
        widget->deleteLater();
    };
    // Taking an item passes its ownership to this loop, and deleting it does not delete the widget
    // it holds, so the widget is retired on its own. For a row the item is the layout itself,
    // which is emptied first and then deleted; its widget is null, and retire skips it.
    while (QLayoutItem* item = column_->takeAt(0)) {
        if (QLayout* layout = item->layout()) {
            while (QLayoutItem* inner = layout->takeAt(0)) {
                retire(inner->widget());
                delete inner;
            }
        }
        retire(item->widget());
        delete item;
    }
}

void SketchVisibilityPanel::rebuild() {
    clearRows();
    const QFont caption = visibilityPanelFont(*this, 0.85, true);
    const QFont caption2 = visibilityPanelFont(*this, 0.78, false);
    // What is left of the width for a name: the padding, the eye and the spacing.
    const int nameWidth =
        panelWidth - 2 * visibilityPanelPadding - 2 * visibilityRowPadding - visibilityEyeWidth - visibilityRowSpacing;
    const auto name = [&](const std::string& text, bool secondary) {
        // Cutting in the middle keeps the start and the end, where numbered names differ; the
        // tooltip below carries the full name.
        const QString elided =
            QFontMetrics(caption2).elidedText(QString::fromStdString(text), Qt::ElideMiddle, nameWidth);
        auto* label = visibilityText(this, elided, caption2, secondary);
        label->setObjectName("sketchVisibilityName");
        label->setToolTip(QString::fromStdString(text));
        return label;
    };

    column_->addWidget(visibilityText(this, QString::fromUtf8(PanelModel::sketchesHeading), caption, false));
    for (const auto& sketch : sketchRows_) {
        QHBoxLayout* row = visibilityRow(column_);
        // The current sketch gets a plain label for an eye, so there is nothing to click and it
        // cannot be toggled from here.
        if (sketch.isCurrent) {
            auto* eye = new QLabel(this);
            eye->setObjectName("sketchVisibilityCurrentEye");
            eye->setFixedWidth(visibilityEyeWidth);
            SymbolIcon::apply(*eye, sketch.eyeSymbol, visibilitySecondaryColor(*this), visibilityEyeGlyph);
            row->addWidget(eye);
        } else {
            auto* eye = visibilityEyeButton(this, sketch.eyeSymbol);
            eye->setObjectName("sketchVisibilitySketchEye");
            // The index is captured by value because refresh replaces sketchRows_ while this
            // handler runs. If the change signal has already rebuilt the rows, the comparison in
            // refresh ends the second call early.
            connect(eye, &QToolButton::clicked, this, [this, index = sketch.index] {
                panelModel().toggleSketch(index);
                refresh();
            });
            row->addWidget(eye);
        }
        row->addWidget(name(sketch.name, sketch.isCurrent));
        row->addStretch(1);
    }

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column_->addSpacing(4);
    column_->addWidget(divider);
    column_->addSpacing(4);

    column_->addWidget(visibilityText(this, QString::fromUtf8(PanelModel::bodiesHeading), caption, false));
    if (bodyRows_.empty()) {
        auto* none = visibilityText(this, QString::fromUtf8(PanelModel::noBodiesText), caption2, true);
        none->setObjectName("sketchVisibilityNoBodies");
        column_->addWidget(none);
    }
    for (const auto& body : bodyRows_) {
        QHBoxLayout* row = visibilityRow(column_);
        auto* eye = visibilityEyeButton(this, body.eyeSymbol);
        eye->setObjectName("sketchVisibilityBodyEye");
        // The name is copied for the same reason: a reference into bodyRows_ would dangle once
        // refresh has replaced the list.
        connect(eye, &QToolButton::clicked, this, [this, bodyName = body.name] {
            panelModel().toggleBody(bodyName);
            refresh();
        });
        row->addWidget(eye);
        row->addWidget(name(body.name, false));
        // The stretch takes the spare width, which keeps the name beside its eye and pushes a
        // progress bar to the right edge.
        row->addStretch(1);
        if (body.showsProgress) {
            auto* progress = new QProgressBar(this);
            progress->setObjectName("sketchVisibilityProgress");
            // An empty range makes Qt show a moving busy bar instead of a share of work done.
            progress->setRange(0, 0);
            progress->setTextVisible(false);
            progress->setFixedSize(20, 6);
            row->addWidget(progress);
        }
    }
    showLaidOutWidgets(*column_);
    place();
}

// Activating the layout first makes adjustSize count the rows just added. The panel then sits 8
// pixels in from the top and right edges: were it 180 wide in a parent of 800, x would be 800 −
// 180 − 8 = 612.
void SketchVisibilityPanel::place() {
    column_->activate();
    adjustSize();
    if (parentWidget()) {
        move(parentWidget()->width() - width() - visibilityPanelInset, visibilityPanelInset);
    }
    // Keeps the panel above siblings added to the parent later.
    raise();
}

// Only watches: the event still reaches the parent, whose new width moves the right edge the panel
// is measured from.
bool SketchVisibilityPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return QFrame::eventFilter(watched, event);
}

// Replaces QFrame's own painting, so no frame is drawn around the box.
void SketchVisibilityPanel::paintEvent(QPaintEvent*) {
    // A translucent rounded box, light or dark with the palette.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QColor background = palette().color(QPalette::Base);
    background.setAlphaF(0.8f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
}

}  // namespace brenmoor
