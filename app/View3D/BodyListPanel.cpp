/*
 * Shows the panel model's rows as widgets in a foldable, scrolling box and turns clicks back into
 * calls on that model. A scene change comes through the ChangeBridge to refresh(), which throws
 * the row widgets away, builds new ones from the model, reports their height to it and lays the
 * box out again. Chevrons and filter edits call refresh() themselves, while eyes and row clicks
 * just call the model. The area last given to place() is remembered, and until there is one,
 * refresh() does no placing and a fold press does nothing.
 */
#include "View3D/BodyListPanel.hpp"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>

#include "Bridge/ChangeBridge.hpp"
#include "Scene3D/SceneModel3D.hpp"
#include "View3D/MiddleElidedLabel.hpp"
#include "View3D/SymbolIcon.hpp"

namespace brenmoor {

namespace {

using PanelRowKind = BodyListPanelModel::RowKind;

QFont panelCaptionFont(const QWidget& widget, bool bold) {
    QFont font = widget.font();
    font.setPointSizeF(font.pointSizeF() * 0.82);
    font.setBold(bold);
    return font;
}

QColor panelSecondaryColor(const QWidget& widget) { return widget.palette().color(QPalette::PlaceholderText); }

// Names shorten in the middle rather than push the row's buttons out of the
// panel.
QLabel* panelText(QWidget* parent, const std::string& text, bool bold, bool secondary) {
    auto* label = new MiddleElidedLabel(QString::fromStdString(text), parent);
    label->setFont(panelCaptionFont(*parent, bold));
    if (secondary) {
        // Changes a copy of the palette in the role a label draws its text with, so the colour
        // stays with this label.
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, panelSecondaryColor(*parent));
        label->setPalette(palette);
    }
    return label;
}

QToolButton* panelPlainButton(QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    // A click on a button must not take the keyboard focus from the filter field.
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(16, 16);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// A left click on a row (its name, not its buttons, which take their own
// clicks), with the modifiers held when the button came up.
class RowClick : public QObject {
public:
    // Made a child of the row, so it goes when the row is deleted and nobody has to keep the
    // pointer.
    RowClick(QWidget* row, std::function<void(Qt::KeyboardModifiers)> clicked)
        : QObject(row), clicked_(std::move(clicked)) {
        row->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease) return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) return false;
        if (event->type() == QEvent::MouseButtonRelease) clicked_(mouse->modifiers());
        // The press is consumed as well as the release, so neither travels on to the widgets
        // behind the row.
        return true;
    }

private:
    std::function<void(Qt::KeyboardModifiers)> clicked_;
};

}  // namespace

// model_ is built from the member, as the parameter has been moved from by then. This relies on
// sceneModel_ being declared before model_ and on a scene model that is not null.
BodyListPanel::BodyListPanel(std::shared_ptr<SceneModel3D> sceneModel, QWidget* parent)
    : QFrame(parent), sceneModel_(std::move(sceneModel)), model_(*sceneModel_) {
    setObjectName("bodyListPanel");
    setFixedWidth(static_cast<int>(BodyListPanelModel::panelWidth));
    // A translucent box with rounded corners over the view.
    setAutoFillBackground(false);
    setStyleSheet("#bodyListPanel { background: rgba(246, 246, 246, 215); border-radius: 6px; }"
                  "#bodyListContent { background: transparent; }");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    titleRow_ = makeTitleRow();
    layout->addWidget(titleRow_);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The content gets the viewport's width instead of its own, which is what makes long names
    // shorten; with that, no horizontal bar is needed.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setStyleSheet("QScrollArea { background: transparent; }");
    scroll_->viewport()->setAutoFillBackground(false);
    content_ = new QWidget(scroll_);
    content_->setObjectName("bodyListContent");
    rows_ = new QVBoxLayout(content_);
    rows_->setContentsMargins(6, 6, 6, 6);
    rows_->setSpacing(2);
    scroll_->setWidget(content_);
    layout->addWidget(scroll_);

    auto* bridge = new ChangeBridge(sceneModel_, sceneModel_->didChange, this);
    connect(bridge, &ChangeBridge::changed, this, &BodyListPanel::refresh);
    // area_ is still invalid, so this fills the rows but leaves the geometry to the first place().
    refresh();
}

QWidget* BodyListPanel::makeTitleRow() {
    auto* row = new QWidget(this);
    row->setObjectName("bodyListTitle");
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 4, 8, 0);
    layout->setSpacing(4);
    fold_ = panelPlainButton(row);
    fold_->setObjectName("bodyListFold");
    layout->addWidget(fold_);
    layout->addWidget(panelText(row, "Body List", true, true));
    layout->addStretch(1);
    // Shared by the fold button and the rest of the title row. The model decides on the fold from
    // the area's size, so there is nothing to press before the first place(); afterwards place()
    // reads the new state and applies it.
    const auto pressFold = [this] {
        if (!area_.isValid()) return;
        model_.pressFold(area_.width(), area_.height());
        place(area_);
    };
    connect(fold_, &QToolButton::clicked, this, pressFold);
    new RowClick(row, [pressFold](Qt::KeyboardModifiers) { pressFold(); });
    return row;
}

// The chevron shows the present state, the tooltip what a click will do.
void BodyListPanel::showFolded(bool folded) {
    scroll_->setVisible(!folded);
    SymbolIcon::apply(*fold_, folded ? "chevron.right" : "chevron.down", palette().color(QPalette::WindowText), 9);
    fold_->setToolTip(folded ? "Show body list" : "Hide body list");
}

QWidget* BodyListPanel::filterRow() {
    // Built at the first request and handed out again later, so the typed text survives the
    // rebuild that each edit sets off.
    if (filterRow_) return filterRow_;
    filterRow_ = new QWidget(content_);
    filterRow_->setObjectName("bodyListFilterRow");
    filterRow_->setStyleSheet("#bodyListFilterRow { background: rgba(0, 0, 0, 15); border-radius: 4px; }");
    auto* layout = new QHBoxLayout(filterRow_);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(4);
    auto* glass = new QLabel(filterRow_);
    SymbolIcon::apply(*glass, "magnifyingglass", panelSecondaryColor(*this), 10);
    layout->addWidget(glass);
    filterField_ = new QLineEdit(filterRow_);
    filterField_->setObjectName("bodyListFilter");
    filterField_->setPlaceholderText("Filter");
    filterField_->setFrame(false);
    filterField_->setFont(panelCaptionFont(*this, false));
    filterField_->setStyleSheet("background: transparent;");
    layout->addWidget(filterField_, 1);
    filterClear_ = panelPlainButton(filterRow_);
    filterClear_->setObjectName("bodyListFilterClear");
    SymbolIcon::apply(*filterClear_, "xmark.circle.fill", panelSecondaryColor(*this), 10);
    layout->addWidget(filterClear_);
    connect(filterField_, &QLineEdit::textChanged, this, [this](const QString& text) {
        model_.setComponentFilter(text.toStdString());
        refresh();
    });
    // Clearing a field that holds text emits textChanged, so the model and the rows follow through
    // the handler above.
    connect(filterClear_, &QToolButton::clicked, this, [this] { filterField_->clear(); });
    return filterRow_;
}

QToolButton* BodyListPanel::makeEyeButton(const BodyListPanelModel::Row& row) {
    auto* eye = panelPlainButton(content_);
    eye->setObjectName("bodyListEye");
    SymbolIcon::apply(*eye, BodyListPanelModel::eyeSymbol(row.hidden), palette().color(QPalette::WindowText), 12);
    // The row is captured by value, since the button outlives the loop in refresh() that passes it
    // in.
    connect(eye, &QToolButton::clicked, this, [this, row] { model_.pressEye(row); });
    return eye;
}

// Dividers and the filter row return early. The other kinds share one layout, filled from left to
// right: chevron, eye, anchor mark, text, warning, then the stretch and a section header's eye.
// Adding the eye to the layout moves it from content_ into this row, so it is deleted with it.
QWidget* BodyListPanel::makeRow(const BodyListPanelModel::Row& row) {
    if (row.kind == PanelRowKind::divider) {
        auto* line = new QFrame(content_);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Plain);
        line->setStyleSheet("color: rgba(0, 0, 0, 40);");
        return line;
    }
    if (row.kind == PanelRowKind::filterField) return filterRow();

    auto* widget = new QWidget(content_);
    widget->setObjectName("bodyListRow");
    widget->setProperty("rowText", QString::fromStdString(row.text));
    widget->setProperty("selected", row.selected);
    auto* layout = new QHBoxLayout(widget);
    const int indent = static_cast<int>(row.indent);
    const bool isItem = row.kind == PanelRowKind::sketch || row.kind == PanelRowKind::body;
    // With an indent of 12, a sketch or body row gets 16 on the left, 4 on the right and 1 above
    // and below; other kinds get 14, 2 and 0.
    layout->setContentsMargins(indent + (isItem ? 4 : 2), isItem ? 1 : 0, isItem ? 4 : 2, isItem ? 1 : 0);
    layout->setSpacing(row.kind == PanelRowKind::componentHeader ? 2 : 4);
    if (row.selected) {
        widget->setAttribute(Qt::WA_StyledBackground);
        widget->setStyleSheet("#bodyListRow { background: rgba(0, 122, 255, 51); border-radius: 2px; }");
    }

    if (row.kind == PanelRowKind::componentHeader) {
        auto* chevron = panelPlainButton(widget);
        chevron->setObjectName("bodyListChevron");
        SymbolIcon::apply(
            *chevron, row.expanded ? "chevron.down" : "chevron.right", palette().color(QPalette::WindowText), 9);
        // refresh() discards the very button whose click is being handled, which works because it
        // uses deleteLater().
        connect(chevron, &QToolButton::clicked, this, [this, row] {
            model_.pressChevron(row);
            refresh();
        });
        layout->addWidget(chevron);
    }
    const bool header = row.kind == PanelRowKind::sectionHeader;
    if (row.hasEye && !header) layout->addWidget(makeEyeButton(row));
    if (row.kind == PanelRowKind::anchor) {
        auto* mark = new QLabel(widget);
        SymbolIcon::apply(*mark, "smallcircle.filled.circle", QColor(48, 176, 199), 8);
        layout->addWidget(mark);
    }
    const bool secondary = row.kind == PanelRowKind::noBodies || row.kind == PanelRowKind::noMatches ||
                           row.kind == PanelRowKind::instanceCaption || row.kind == PanelRowKind::anchor;
    QLabel* text = panelText(widget, row.text, header || row.kind == PanelRowKind::componentHeader, secondary);
    if (row.tooltip) text->setToolTip(QString::fromStdString(*row.tooltip));
    layout->addWidget(text);
    if (row.warning) {
        auto* warning = new QLabel(widget);
        warning->setObjectName("bodyListWarning");
        SymbolIcon::apply(*warning, "exclamationmark.triangle.fill", QColor(255, 204, 0), 11);
        warning->setToolTip(QString::fromStdString(*row.warning));
        layout->addWidget(warning);
    }
    layout->addStretch(1);
    // After the stretch, so a section header's eye sits at the right edge; hasEye is not asked
    // here.
    if (header) layout->addWidget(makeEyeButton(row));
    if (row.kind == PanelRowKind::body || row.kind == PanelRowKind::part) {
        new RowClick(widget, [this, row](Qt::KeyboardModifiers modifiers) {
            // Shift and Control count alike and reach the model as one flag.
            model_.pressRow(row, modifiers.testAnyFlags(Qt::ShiftModifier | Qt::ControlModifier));
        });
    }
    return widget;
}

void BodyListPanel::refresh() {
    // The filter row outlives the rebuild.
    if (filterRow_) {
        // Taken out before the loop below, which deletes the widgets it still finds in the layout.
        rows_->removeWidget(filterRow_);
        filterRow_->hide();
    }
    // takeAt() hands over the layout item, which is deleted here; that does not delete its widget.
    // The stretch has no widget and goes as well, so it is added again further down.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    for (const auto& row : model_.rows()) {
        QWidget* widget = makeRow(row);
        rows_->addWidget(widget);
        // A layout leaves hidden widgets out of its size hint, so the rows, and the filter row
        // hidden above, must be shown before the height is read.
        widget->show();
    }
    if (filterClear_) filterClear_->setVisible(!model_.componentFilter().empty());
    rows_->addStretch(1);
    content_->adjustSize();
    // Reported before place(), which asks the model for the box's height.
    model_.reportContentHeight(rows_->sizeHint().height());
    if (area_.isValid()) place(area_);
}

void BodyListPanel::place(const QSize& area) {
    // Kept so that refresh() and the fold can lay the box out again without the parent.
    area_ = area;
    const bool folded = model_.isFolded(area.width(), area.height());
    showFolded(folded);
    // The panel's area keeps 8 px from each edge of the view.
    const int title = titleRow_->sizeHint().height();
    // An area 600 high with a title of 24 offers 600 - 2 * 8 - 24 = 560 to the rows. Folded, the
    // box is just the title's height.
    const double offered = area.height() - 2 * margin - title;
    const int height = title + (folded ? 0 : static_cast<int>(model_.boxHeight(offered)));
    setGeometry(area.width() - margin - width(), margin, width(), height);
    raise();
}

}  // namespace brenmoor
