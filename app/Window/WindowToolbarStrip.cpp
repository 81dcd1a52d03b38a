/*
 * Turns toolbar content into a row of widgets and keeps them in step with later contents. Each
 * show stores the content, then compares two text fingerprints with the last ones: an equal
 * appearance leaves the row as it is, an equal structure updates the widgets in place, and a new
 * structure rebuilds the row. Widgets and items share one index, so widgets_ must match
 * content_.items slot for slot. Click and menu handlers keep an index and read content_ when they
 * fire, so they follow the latest content without being reconnected.
 */
#include "Window/WindowToolbarStrip.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

#include "SketchCanvas/ConstraintMenuButton.hpp"
#include "SketchCanvas/DimensionMenuButton.hpp"
#include "Window/ToolbarIcon.hpp"

namespace brenmoor {

namespace {

constexpr int kStripHeight = 36;
constexpr int kDividerHeight = 16;
constexpr int kBadgeSize = 12;

// The colours of the enabled look: an icon made while the strip is disabled
// (a run) must not keep the disabled grey once it is enabled again; the
// style greys a disabled button's icon itself.
QColor toolbarTintColor(ToolbarTint tint, const QPalette& palette) {
    switch (tint) {
        case ToolbarTint::accent: return palette.color(QPalette::Active, QPalette::Highlight);
        case ToolbarTint::orange: return QColor(255, 149, 0);
        case ToolbarTint::primary: break;
    }
    return palette.color(QPalette::Active, QPalette::WindowText);
}

QFrame* toolbarDividerLine(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFixedHeight(kDividerHeight);
    return line;
}

// The variant's number on an accent circle over the button's bottom right.
void addToolbarBadge(QToolButton& button, const std::string& text) {
    auto* badge = new QLabel(QString::fromStdString(text), &button);
    badge->setObjectName("badge");
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedSize(kBadgeSize, kBadgeSize);
    // The radius of 6 is half of kBadgeSize, which makes the square label a circle; change the two
    // together.
    badge->setStyleSheet(QStringLiteral("QLabel { background: palette(highlight); color: white; border-radius: 6px; "
                                        "font-size: 8px; font-weight: bold; }"));
    // Placed from the size hint because a new button has no laid-out size yet, so the icon size
    // must be set first. For a hint 24 wide, x is 24 - 12 + 4 = 16.
    badge->move(button.sizeHint().width() - kBadgeSize + 4, button.sizeHint().height() - kBadgeSize + 4);
    // Lets a click on the badge reach the button beneath it.
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
}

}  // namespace

WindowToolbarStrip::WindowToolbarStrip(SketchEditorState& editor, QWidget* parent)
    : QWidget(parent), editor_(editor), row_(new QHBoxLayout(this)) {
    setObjectName("toolbarStrip");
    setFixedHeight(kStripHeight);
    setAutoFillBackground(true);
    // Margins of 4 above and below leave 36 - 8 = 28 of the strip's height for the widgets.
    row_->setContentsMargins(8, 4, 8, 4);
    row_->setSpacing(8);
}

std::string WindowToolbarStrip::appearance(const WindowToolbarContent& content) {
    std::string text;
    for (const ToolbarItem& item : content.items) {
        // An enabled item "a" whose tint casts to 0 and whose badge is "2" gives "a|102;". A field
        // left out of this text cannot trigger an update by itself.
        text += item.id + '|' + std::to_string(item.enabled) + std::to_string(static_cast<int>(item.tint)) +
                item.badge.value_or("") + ';';
    }
    for (const SketchesMenuEntry& entry : content.sketchesMenu) {
        text += entry.title + std::to_string(entry.checked) + std::to_string(entry.enabled) + ';';
    }
    return text;
}

std::string WindowToolbarStrip::structure(const WindowToolbarContent& content) {
    std::string text;
    for (const ToolbarItem& item : content.items)
        text += item.id + '|' + std::to_string(static_cast<int>(item.kind)) + ';';
    return text;
}

void WindowToolbarStrip::show(WindowToolbarContent content) {
    content_ = std::move(content);
    // Set before the early return below, because the strip's own enabled flag is not part of the
    // appearance text.
    setEnabled(content_.enabled);
    const std::string shown = appearance(content_);
    // New actions alone also end here; they still take effect, since content_ has already been
    // replaced.
    if (shown == shownAppearance_) return;
    shownAppearance_ = shown;
    // The same items in the same places are brought up to date where they
    // stand: made again, a button would close a menu the user holds open.
    const std::string items = structure(content_);
    if (items == shownStructure_) {
        for (std::size_t i = 0; i < content_.items.size(); ++i) refresh(i);
        return;
    }
    shownStructure_ = items;
    rebuild();
}

void WindowToolbarStrip::rebuild() {
    while (QLayoutItem* old = row_->takeAt(0)) {
        // Taking an item out of the layout leaves its widget a child of the strip, so both need
        // deleting. The widget goes later, from the event loop, as it may still be delivering a
        // signal.
        if (QWidget* widget = old->widget()) widget->deleteLater();
        delete old;
    }
    // Every slot starts null, so an item without a widget still keeps its index.
    widgets_.assign(content_.items.size(), nullptr);
    for (std::size_t i = 0; i < content_.items.size(); ++i) {
        const ToolbarItem& item = content_.items[i];
        QWidget* widget = nullptr;
        switch (item.kind) {
            case ToolbarItemKind::divider: widget = toolbarDividerLine(this); break;
            case ToolbarItemKind::flexibleSpace: row_->addStretch(1); break;
            case ToolbarItemKind::button: widget = makeButton(i); break;
            case ToolbarItemKind::constraintMenu:
            case ToolbarItemKind::dimensionMenu: widget = makeSketchMenu(item); break;
            case ToolbarItemKind::sketchesMenu: widget = makeSketchesMenu(item); break;
        }
        if (!widget) continue;
        row_->addWidget(widget);
        widgets_[i] = widget;
    }
}

void WindowToolbarStrip::refresh(std::size_t index) {
    const ToolbarItem& item = content_.items[index];
    QWidget* widget = index < widgets_.size() ? widgets_[index].data() : nullptr;
    if (!widget) return;
    widget->setEnabled(item.enabled);
    if (item.kind != ToolbarItemKind::button) return;
    // The cast holds because equal structure means equal kinds in equal places, and makeButton
    // creates a QToolButton for this kind.
    auto* button = static_cast<QToolButton*>(widget);
    button->setIcon(ToolbarIcon::icon(item.image, toolbarTintColor(item.tint, palette()), 16));
    // Deleted at once, not later, so that the lookup below finds the new badge. With no old badge
    // this deletes null, which does nothing.
    delete button->findChild<QLabel*>("badge", Qt::FindDirectChildrenOnly);
    if (item.badge) {
        addToolbarBadge(*button, *item.badge);
        // A child added to a parent that is already visible stays hidden until it is shown.
        button->findChild<QLabel*>("badge", Qt::FindDirectChildrenOnly)->show();
    }
}

QWidget* WindowToolbarStrip::makeButton(std::size_t index) {
    const ToolbarItem& item = content_.items[index];
    auto* button = new QToolButton(this);
    button->setObjectName(QString::fromStdString(item.id));
    button->setAutoRaise(true);
    button->setToolTip(QString::fromStdString(item.help));
    const QSize iconSize = item.id == "sketch.extrudeRevolve" ? QSize(32, 16) : QSize(16, 16);
    button->setIcon(ToolbarIcon::icon(item.image, toolbarTintColor(item.tint, palette()), 16));
    // Set only here: refresh replaces the icon but not its size, so the wide 32 by 16 case
    // persists.
    button->setIconSize(iconSize);
    button->setEnabled(item.enabled);
    button->setProperty("symbol", QString::fromStdString(item.image));
    if (item.badge) addToolbarBadge(*button, *item.badge);
    connect(button, &QToolButton::clicked, this, [this, index] {
        if (index < content_.items.size() && content_.items[index].action) content_.items[index].action();
    });
    return button;
}

// The editor's own menus: their items follow the selection when they open,
// and a dimension kind opens its input sheet over the window.
QWidget* WindowToolbarStrip::makeSketchMenu(const ToolbarItem& item) {
    QToolButton* button = nullptr;
    if (item.kind == ToolbarItemKind::constraintMenu) {
        button = new ConstraintMenuButton(editor_, this);
    } else {
        button = new DimensionMenuButton(editor_, this);
    }
    button->setObjectName(QString::fromStdString(item.id));
    button->setAutoRaise(true);
    button->setEnabled(item.enabled);
    return button;
}

QWidget* WindowToolbarStrip::makeSketchesMenu(const ToolbarItem& item) {
    auto* button = new QToolButton(this);
    button->setObjectName(QString::fromStdString(item.id));
    button->setToolTip(QString::fromStdString(item.help));
    button->setPopupMode(QToolButton::InstantPopup);
    button->setAutoRaise(true);
    // Owned by the button, so a rebuild removes the menu along with it.
    auto* menu = new QMenu(button);
    menu->setObjectName(QString::fromStdString(item.id) + ".menu");
    button->setMenu(menu);
    button->setText("Sketches");
    button->setIcon(ToolbarIcon::icon(item.image, toolbarTintColor(ToolbarTint::primary, palette())));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Filled as it opens, from what the window shows at that moment.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        // Drops the actions of the previous opening, which would otherwise pile up.
        menu->clear();
        for (std::size_t i = 0; i < content_.sketchesMenu.size(); ++i) {
            const SketchesMenuEntry& entry = content_.sketchesMenu[i];
            if (entry.separator) {
                menu->addSeparator();
                continue;
            }
            QAction* action = menu->addAction(QString::fromStdString(entry.title));
            // Only a checked entry is made checkable, so the others show no empty check mark. This
            // must come before setChecked, which has no effect on an action that is not checkable.
            action->setCheckable(entry.checked);
            action->setChecked(entry.checked);
            action->setEnabled(entry.enabled);
            // Captures the position, not the entry: a reference would dangle once show replaces
            // content_ while the menu is open. The bounds test covers a list that has since become
            // shorter.
            connect(action, &QAction::triggered, this, [this, i] {
                if (i < content_.sketchesMenu.size() && content_.sketchesMenu[i].action)
                    content_.sketchesMenu[i].action();
            });
        }
    });
    return button;
}

}  // namespace brenmoor
