/*
 * Lays out the library list, the chosen factory's editor and preview, and the buttons, then keeps
 * them in step with the model. What the user does goes to the model; its change signal comes back
 * through `refresh`, which updates the notices, list, detail side and Insert button. The tree's
 * signals are blocked while `refreshList` works, so a refresh is not taken for a new selection. A
 * deferred check tells the model which section headers are in view.
 */
#include "Library/LibraryBrowserPanel.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "Bridge/ChangeBridge.hpp"
#include "Library/FactoryDetailWidget.hpp"
#include "Library/LibraryPreviewPane.hpp"
#include "Window/LibraryBrowserModel.hpp"
#include "Window/LibraryPreviewController.hpp"

namespace brenmoor {

namespace {

// Factory rows carry their name under the first role and sections their module key under the
// second. Lookups read these and not the shown text, which may have a summary added.
constexpr int factoryNameRole = Qt::UserRole;
constexpr int sectionKeyRole = Qt::UserRole + 1;

QString browserText(std::string_view text) {
    // The length is passed because a string view need not end in a null character.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QFrame* browserDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    return line;
}

QLabel* noticeLabel(const QString& name, const QString& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setStyleSheet("color: " + color + ";");
    return label;
}

// Everything a section's items show, to rebuild only the sections that changed.
std::string sectionSignature(const LibraryModuleSection& section) {
    // The separators keep neighbouring fields apart: header "ab" with tooltip "c" would otherwise
    // read the same as "a" with "bc". Whatever `fillSection` shows must also go in here, or a
    // change to it alone would not reach the screen.
    std::string signature = std::to_string(static_cast<int>(section.state)) + '\n' + section.header + '\n' +
                            section.tooltip.value_or("") + '\n' + section.errorText + '\n' +
                            (section.hasNoFactories ? "none" : "");
    for (const auto& factory : section.rows) signature += '\n' + factory.name + '\t' + factory.summary.value_or("");
    return signature;
}

QTreeWidgetItem* plainRow(QTreeWidgetItem* section, const QString& text) {
    auto* item = new QTreeWidgetItem(section, {text});
    // Enabled without being selectable, so a click on a message row cannot become a factory
    // selection.
    item->setFlags(Qt::ItemIsEnabled);
    item->setForeground(0, QPalette().brush(QPalette::PlaceholderText));
    return item;
}

void fillSection(QTreeWidgetItem* item, const LibraryModuleSection& section) {
    using State = LibraryModuleSection::State;
    // `takeChildren` hands over the ownership of the rows, so they must be deleted here. Pointers
    // to a section's rows do not survive a refill.
    qDeleteAll(item->takeChildren());
    item->setText(0, QString::fromStdString(section.header));
    item->setToolTip(0, section.tooltip ? QString::fromStdString(*section.tooltip) : QString());
    switch (section.state) {
        case State::scanning: plainRow(item, browserText(LibraryBrowserModel::scanningText)); break;
        case State::failed: plainRow(item, QString::fromStdString(section.errorText))->setForeground(0, Qt::red); break;
        case State::scanned:
            if (section.hasNoFactories) plainRow(item, browserText(LibraryBrowserModel::noFactoriesText));
            for (const auto& factory : section.rows) {
                QString text = QString::fromStdString(factory.name);
                if (factory.summary) text += "\n" + QString::fromStdString(*factory.summary);
                auto* row = new QTreeWidgetItem(item, {text});
                row->setData(0, factoryNameRole, QString::fromStdString(factory.name));
                row->setIcon(0, QIcon::fromTheme("applications-engineering"));
                row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            }
            break;
    }
    // The list does not let the user expand items, so a section left folded here would keep its
    // rows out of reach.
    item->setExpanded(true);
}

}  // namespace

LibraryBrowserPanel::LibraryBrowserPanel(std::shared_ptr<LibraryBrowserModel> model,
                                         std::shared_ptr<LibraryPreviewController> previewController, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), previewController_(std::move(previewController)) {
    setObjectName("libraryBrowserPanel");
    setMinimumSize(700, 560);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(0);

    auto* title = new QLabel(browserText(LibraryBrowserModel::title), this);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    title->setContentsMargins(0, 0, 0, 8);
    column->addWidget(title);
    saveFirst_ = noticeLabel("saveFirstNotice", "orange", this);
    standardMissing_ = noticeLabel("standardLibraryMissingNotice", "red", this);
    column->addWidget(saveFirst_);
    column->addWidget(standardMissing_);
    column->addWidget(browserDivider(this));

    auto* columns = new QSplitter(Qt::Horizontal, this);
    columns->setChildrenCollapsible(false);
    QWidget* listSide = buildLibraryList();
    listSide->setMinimumWidth(260);
    columns->addWidget(listSide);
    detailArea_ = new QStackedWidget(columns);
    detailArea_->setMinimumWidth(320);
    auto* placeholder = new QLabel(browserText(LibraryBrowserModel::noSelectionText), detailArea_);
    placeholder->setObjectName("noSelection");
    placeholder->setAlignment(Qt::AlignCenter);
    placeholder->setForegroundRole(QPalette::PlaceholderText);
    // The placeholder is page 0 and the detail page added below becomes page 1; `refreshDetail`
    // switches between them by number.
    detailArea_->addWidget(placeholder);
    detailPage_ = new QWidget(detailArea_);
    auto* detailColumn = new QVBoxLayout(detailPage_);
    detailColumn->setContentsMargins(0, 0, 0, 0);
    detailColumn->setSpacing(0);
    // The preview pane lasts as long as the panel, while the editor above it is replaced for each
    // newly chosen factory. `refreshDetail` inserts that editor at the top of this column.
    previewPane_ = new LibraryPreviewPane(previewController_, detailPage_);
    detailColumn->addWidget(browserDivider(detailPage_));
    detailColumn->addWidget(previewPane_);
    detailArea_->addWidget(detailPage_);
    columns->addWidget(detailArea_);
    columns->setSizes({300, 380});
    columns->setStretchFactor(0, 1);
    columns->setStretchFactor(1, 1);
    column->addWidget(columns, 1);
    column->addWidget(browserDivider(this));

    auto* bar = new QHBoxLayout();
    auto* footer = new QLabel(browserText(LibraryBrowserModel::footerText), this);
    footer->setForegroundRole(QPalette::PlaceholderText);
    bar->addWidget(footer);
    bar->addStretch(1);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("browserCancel");
    connect(cancel, &QPushButton::clicked, this, [this] { model_->cancel(); });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, cancel, &QPushButton::click);
    insertButton_ = new QPushButton("Insert", this);
    insertButton_->setObjectName("browserInsert");
    insertButton_->setDefault(true);
    connect(insertButton_, &QPushButton::clicked, this, [this] {
        // The button's state dates from the last refresh and the model may have changed since, so
        // it is asked again at the click.
        if (model_->canInsert()) model_->performInsert();
    });
    // A default button answers Return only inside a QDialog, and this is a plain widget, so the
    // keys need shortcuts of their own. Qt counts the keypad's Enter as a separate key.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        connect(shortcut, &QShortcut::activated, insertButton_, [this] {
            if (insertButton_->isEnabled()) insertButton_->click();
        });
    }
    bar->addWidget(cancel);
    bar->addWidget(insertButton_);
    column->addSpacing(8);
    column->addLayout(bar);

    // Connected before `appear`, so that changes made by that call also lead to a refresh. The
    // direct `refresh` fills the panel at once, without waiting for a notification.
    auto* bridge = new ChangeBridge(model_, model_->didChange, this);
    connect(bridge, &ChangeBridge::changed, this, &LibraryBrowserPanel::refresh);
    model_->appear();
    refresh();
}

LibraryBrowserPanel::~LibraryBrowserPanel() = default;

// Returns a stack with the text for no libraries as page 0 and the tree with its search row as
// page 1; `refreshList` switches by these numbers. It sets the members that `refresh` uses, so the
// constructor must call it before the first refresh.
QWidget* LibraryBrowserPanel::buildLibraryList() {
    listArea_ = new QStackedWidget(this);
    emptyList_ = new QLabel(listArea_);
    emptyList_->setObjectName("noLibraries");
    emptyList_->setWordWrap(true);
    emptyList_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    emptyList_->setMargin(8);
    emptyList_->setForegroundRole(QPalette::PlaceholderText);
    listArea_->addWidget(emptyList_);

    auto* page = new QWidget(listArea_);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    list_ = new QTreeWidget(page);
    list_->setObjectName("libraryList");
    list_->setHeaderHidden(true);
    list_->setRootIsDecorated(false);
    // A row with a summary has at least two lines, so the tree must measure each row and not reuse
    // the height of the first.
    list_->setUniformRowHeights(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setItemsExpandable(false);
    connect(list_, &QTreeWidget::itemSelectionChanged, this, &LibraryBrowserPanel::listSelectionChanged);
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, &LibraryBrowserPanel::scheduleVisibilityCheck);
    column->addWidget(list_, 1);
    column->addWidget(browserDivider(page));

    auto* searchRow = new QHBoxLayout();
    searchRow->setContentsMargins(8, 8, 8, 8);
    searchRow->setSpacing(6);
    auto* glass = new QLabel(page);
    glass->setPixmap(style()->standardIcon(QStyle::SP_FileDialogContentsView).pixmap(14, 14));
    search_ = new QLineEdit(page);
    search_->setObjectName("librarySearch");
    search_->setFrame(false);
    search_->setPlaceholderText(browserText(LibraryBrowserModel::searchPlaceholder));
    // `textChanged` also fires when the clear button empties the field, which `textEdited` would
    // not, so clearing resets the model's query too.
    connect(search_, &QLineEdit::textChanged, this,
            [this](const QString& text) { model_->setSearchQuery(text.toStdString()); });
    clearSearch_ = new QToolButton(page);
    clearSearch_->setObjectName("clearSearch");
    clearSearch_->setAutoRaise(true);
    clearSearch_->setIcon(style()->standardIcon(QStyle::SP_LineEditClearButton));
    connect(clearSearch_, &QToolButton::clicked, search_, &QLineEdit::clear);
    searchRow->addWidget(glass);
    searchRow->addWidget(search_, 1);
    searchRow->addWidget(clearSearch_);
    column->addLayout(searchRow);
    listArea_->addWidget(page);
    return listArea_;
}

void LibraryBrowserPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A check that runs while the list is still hidden reports nothing, so showing the panel has
    // to ask for another.
    scheduleVisibilityCheck();
}

void LibraryBrowserPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A taller panel can bring sections into view without any scrolling.
    scheduleVisibilityCheck();
}

void LibraryBrowserPanel::refresh() {
    const auto saveFirst = model_->saveFirstNotice();
    saveFirst_->setText(saveFirst ? QString::fromStdString(*saveFirst) : QString());
    saveFirst_->setVisible(saveFirst.has_value());
    const auto missing = model_->standardLibraryMissingNotice();
    standardMissing_->setText(missing ? QString::fromStdString(*missing) : QString());
    standardMissing_->setVisible(missing.has_value());
    refreshList();
    refreshDetail();
    insertButton_->setEnabled(model_->canInsert());
    // Refilled sections may have changed height and moved others into view.
    scheduleVisibilityCheck();
}

void LibraryBrowserPanel::refreshList() {
    if (model_->libraries().empty()) {
        emptyList_->setText(browserText(LibraryBrowserModel::noLibrariesText) + "\n" +
                            QString::fromStdString(model_->customLibrariesRootText()));
        listArea_->setCurrentIndex(0);
        return;
    }
    listArea_->setCurrentIndex(1);
    // `clear`, `clearSelection` and `setSelected` below would otherwise run
    // `listSelectionChanged`, which would write to the model in the middle of a refresh.
    const QSignalBlocker blocker(list_);
    const auto sections = model_->sections();
    if (list_->topLevelItemCount() != static_cast<int>(sections.size())) {
        list_->clear();
        // The new items are still empty. With the old signatures kept, sections that had not
        // changed would be skipped below and stay empty.
        shownSections_.clear();
        for (const auto& section : sections) {
            auto* item = new QTreeWidgetItem(list_);
            item->setData(0, sectionKeyRole, QString::fromStdString(section.key));
            item->setFlags(Qt::ItemIsEnabled);
            QFont bold = item->font(0);
            bold.setBold(true);
            item->setFont(0, bold);
        }
    }
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        const auto& section = sections[static_cast<std::size_t>(i)];
        auto signature = sectionSignature(section);
        // A new key gets an empty entry here. A signature is never empty, since it holds at least
        // the state and its line breaks, so a new item is filled on its first pass.
        auto& shown = shownSections_[section.key];
        if (shown == signature) continue;
        fillSection(list_->topLevelItem(i), section);
        shown = std::move(signature);
    }
    // The chosen row stays chosen, also when the search hides it.
    list_->clearSelection();
    const auto& selection = model_->selection();
    if (!selection) return;
    // A refill makes new row items, so the highlight is found again by module key and factory
    // name. When the search hides the chosen row nothing matches, and the model's selection is
    // left untouched.
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        auto* section = list_->topLevelItem(i);
        if (section->data(0, sectionKeyRole).toString().toStdString() != selection->moduleKey()) continue;
        for (int j = 0; j < section->childCount(); ++j) {
            auto* row = section->child(j);
            if (row->data(0, factoryNameRole).toString().toStdString() == selection->factoryName) {
                row->setSelected(true);
            }
        }
    }
}

void LibraryBrowserPanel::refreshDetail() {
    const auto& selection = model_->selection();
    // A selection can exist and still not resolve to a factory; both cases end at the placeholder.
    const auto resolved = selection ? model_->resolvedSelection(*selection) : std::nullopt;
    if (!resolved) {
        // The editor is kept on the hidden page, so choosing the same row again can reuse it.
        detailArea_->setCurrentIndex(0);
        previewPane_->setRequest(std::nullopt);
        return;
    }
    // The editor is rebuilt only for another row. Typing changes the model and so leads back here,
    // and a new editor at each keystroke would lose the focus and the cursor.
    if (!detail_ || detailRow_ != selection) {
        delete detail_;
        detail_ = new FactoryDetailWidget(
            resolved->library->name, resolved->module->moduleName, *resolved->factory,
            [this](const std::string& name, const std::string& text) { model_->setParameterValue(name, text); },
            detailPage_);
        // Index 0 puts the editor above the divider and the preview, and the stretch of 1 gives it
        // the spare height. The cast relies on the layout type chosen in the constructor.
        static_cast<QVBoxLayout*>(detailPage_->layout())->insertWidget(0, detail_, 1);
        detailRow_ = selection;
    }
    detail_->showValues(model_->parameterValues());
    previewPane_->setRequest(model_->previewRequest());
    detailArea_->setCurrentIndex(1);
}

void LibraryBrowserPanel::listSelectionChanged() {
    const auto selected = list_->selectedItems();
    // Losing the highlight does not clear the model's selection; only another factory row replaces
    // it.
    if (selected.isEmpty()) return;
    auto* row = selected.front();
    if (!row->parent()) return;
    const auto key = row->parent()->data(0, sectionKeyRole).toString().toStdString();
    // The key is split at its first slash: "bolts/metric/hex" gives "bolts" and "metric/hex". It
    // must contain a slash for the two parts to differ.
    const auto slash = key.find('/');
    model_->setSelection(FactoryRowID{
        key.substr(0, slash), key.substr(slash + 1), row->data(0, factoryNameRole).toString().toStdString()});
}

// Merges a burst of scrolling, resizing and refreshing into one check. The zero timer runs it from
// the event loop, after the current change is finished, and having the panel as context drops it
// if the panel is deleted first.
void LibraryBrowserPanel::scheduleVisibilityCheck() {
    if (visibilityCheckPending_) return;
    visibilityCheckPending_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the check, so that a change caused by the check itself can schedule the
        // next one.
        visibilityCheckPending_ = false;
        noteVisibleSections();
    });
}

// Reports each section whose header row touches the viewport; the factory rows under it do not
// count. A header from y = -40 to -11 is left out, one from -10 to 19 is reported. The same
// section is reported again at every check while it stays in view, so `sectionShown` must accept
// repeats.
void LibraryBrowserPanel::noteVisibleSections() {
    if (!list_->isVisible()) return;
    const QRect viewport = list_->viewport()->rect();
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        auto* item = list_->topLevelItem(i);
        if (!list_->visualItemRect(item).intersects(viewport)) continue;
        model_->sectionShown(item->data(0, sectionKeyRole).toString().toStdString());
    }
}

}  // namespace brenmoor
