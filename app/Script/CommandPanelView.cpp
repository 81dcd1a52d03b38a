/*
 * Builds the script pane's widgets once, in the constructor, and from then on redraws them from a
 * ScriptPanelModel. Control runs in a circle: clicks and typed text go to the model, the model's
 * change signal comes back through a ChangeBridge, and refresh() then brings the tabs, the editors
 * and the footer up to date in that order. The widgets keep no state of their own beyond the list
 * of tab titles last drawn, which spares the tab strip from being rebuilt at each change. Typing
 * takes a shorter way: the text goes to the model and the footer alone is redrawn.
 */
#include "Script/CommandPanelView.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "Bridge/ChangeBridge.hpp"
#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADScriptExecutor.hpp"
#include "Commands/ImportedModule.hpp"
#include "Script/CodeEditor.hpp"
#include "Script/ConsoleView.hpp"
#include "Script/PlainToolButton.hpp"
#include "Utilities/ConsoleLog.hpp"
#include "View3D/SymbolIcon.hpp"
#include "Window/ScriptPanelModel.hpp"

namespace brenmoor {

namespace fs = std::filesystem;

namespace {

// The length is passed along because a string_view need not end in a null character.
QString scriptPaneText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

// The label starts hidden, so an unused banner takes no room in the footer; refreshFooter shows it
// once there is a text. Its text can be selected with the mouse, so a message can be copied.
QLabel* bannerLabel(const char* name, const char* colour, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setStyleSheet(QString("color: %1;").arg(colour));
    label->hide();
    return label;
}

// A run control shows its symbol alone, so the row fits a narrow pane; its
// help text is the tooltip and the name a screen reader says.
QPushButton* runButton(const char* name, std::string_view symbol, const QString& help, QWidget* parent) {
    // The symbol gets the button's text colour as the palette has it at this moment.
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    SymbolIcon::apply(*button, symbol, button->palette().color(QPalette::ButtonText), 14);
    button->setToolTip(help);
    button->setAccessibleName(help);
    return button;
}

// A module's path, shortened in the middle to the width the footer gives
// it, whenever that width changes (the first text arrives before layout).
class ScriptPaneElidedPathLabel : public QLabel {
public:
    using QLabel::QLabel;
    // Keeps the full path beside the shown text, so that each new width shortens the original and
    // not an already shortened text. The tooltip gives the part that the middle ellipsis hides.
    void setPath(const QString& path) {
        path_ = path;
        setToolTip(path);
        elide();
    }
    // A QLabel would ask for the width of its text, and that text depends on the width it gets.
    // Asking for the minimum width instead cuts this circle; the row's stretch then hands the
    // label whatever is left over.
    QSize sizeHint() const override { return {minimumWidth(), QLabel::sizeHint().height()}; }

protected:
    // Setting a new text during a resize does not set off another one in width, since sizeHint()
    // does not depend on the text's length.
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    // The minimum width is the floor: with a minimum of 40, a label that is 25 wide for the moment
    // is still elided to 40.
    void elide() { setText(fontMetrics().elidedText(path_, Qt::ElideMiddle, std::max(minimumWidth(), width()))); }

    QString path_;
};

// The plain shadow gives a flat line in the palette's text colour instead of a sunken or raised
// groove.
QFrame* horizontalDivider(QWidget* parent) {
    auto* divider = new QFrame(parent);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    return divider;
}

}  // namespace

// The logger, the executor, the folder and the name are all moved into the model; the pane keeps
// no copies, so later changes to the folder or name have to go through the model as well.
CommandPanelView::CommandPanelView(std::shared_ptr<CADCommandLogger> logger,
                                   std::shared_ptr<CADScriptExecutor> executor,
                                   std::optional<fs::path> workingDirectory, std::optional<std::string> documentName,
                                   FileActions actions, QWidget* parent)
    : QWidget(parent), model_(std::make_shared<ScriptPanelModel>(std::move(logger), std::move(executor),
                                                                 std::move(workingDirectory), std::move(documentName))),
      actions_(std::move(actions)) {
    setObjectName("scriptPane");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    tabScroll_ = new QScrollArea(this);
    tabScroll_->setObjectName("scriptTabs");
    tabScroll_->setFixedHeight(30);
    tabScroll_->setFrameShape(QFrame::NoFrame);
    tabScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tabScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tabScroll_->setWidgetResizable(true);
    // The scroll area has to exist by now, because buildTabStrip makes the strip its child.
    tabScroll_->setWidget(buildTabStrip());
    column->addWidget(tabScroll_);
    tabDivider_ = horizontalDivider(this);
    column->addWidget(tabDivider_);
    // The editor area has the one stretch factor in this column, so it takes the height that the
    // tabs, console and footer leave.
    column->addWidget(buildEditorArea(), 1);
    console_ = new ConsoleView(ConsoleLog::shared(), this);
    column->addWidget(console_);
    column->addWidget(horizontalDivider(this));
    column->addWidget(buildFooter());

    // Every reported change redraws the whole pane. That stays cheap because refreshTabs returns
    // early for equal titles and replaceText leaves an equal text alone.
    auto* bridge = new ChangeBridge(model_, model_->didChange, this);
    connect(bridge, &ChangeBridge::changed, this, &CommandPanelView::refresh);
    // The editor already shows what was typed, so only the footer is redrawn. Since replaceText
    // does not emit userEdited, a text coming from the model is not sent back to it from here.
    connect(editor_, &CodeEditor::userEdited, this, [this] {
        model_->setEditableScript(editor_->toPlainText().toStdString());
        refreshFooter();
    });
    // Called once the bridge is connected, so changes made while appearing are not missed. The
    // refresh after it draws the first state even if no change was reported.
    model_->appear();
    refresh();
}

CommandPanelView::~CommandPanelView() = default;

QWidget* CommandPanelView::buildTabStrip() {
    tabStrip_ = new QWidget(tabScroll_);
    tabRow_ = new QHBoxLayout(tabStrip_);
    tabRow_->setContentsMargins(6, 4, 6, 4);
    tabRow_->setSpacing(2);
    // This stretch stays the last item of the row for good: it pushes the tabs to the left, and
    // refreshTabs inserts in front of it.
    tabRow_->addStretch(1);
    return tabStrip_;
}

// Makes a stack of two pages: the editable script, and a read-only editor shared by all imported
// modules with the path and file buttons under it. refreshEditors fills them and picks the page.
QWidget* CommandPanelView::buildEditorArea() {
    editors_ = new QStackedWidget(this);
    editor_ = new CodeEditor(editors_);
    editor_->setObjectName("scriptEditor");
    editors_->addWidget(editor_);

    importedPage_ = new QWidget(editors_);
    auto* column = new QVBoxLayout(importedPage_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    importedEditor_ = new CodeEditor(importedPage_);
    importedEditor_->setObjectName("importedEditor");
    importedEditor_->setReadOnly(true);
    // Set after setReadOnly, which replaces the interaction flags with its own; the other order
    // would lose selecting by keyboard.
    importedEditor_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(importedEditor_, 1);
    auto* footer = new QWidget(importedPage_);
    footer->setObjectName("importedFooter");
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(6);
    row->addWidget(new QLabel("🔒", footer));
    importedPath_ = new ScriptPaneElidedPathLabel(footer);
    importedPath_->setObjectName("importedPath");
    importedPath_->setForegroundRole(QPalette::PlaceholderText);
    // The label uses this number twice: as the width it asks for and as the least width it elides
    // to.
    importedPath_->setMinimumWidth(40);
    row->addWidget(importedPath_, 1);
    auto* open = plainToolButton("Open", "Open to edit in a new window", footer);
    open->setObjectName("openModule");
    auto* reveal = plainToolButton("Show", "Show in File Manager", footer);
    reveal->setObjectName("revealModule");
    row->addWidget(open);
    row->addWidget(reveal);
    column->addWidget(footer);
    editors_->addWidget(importedPage_);

    // The module is looked up at the click, not when the button is made, because the selection
    // changes in between. Without a module, or with an action the application left empty, the
    // click does nothing; calling an empty std::function would throw.
    connect(open, &QToolButton::clicked, this, [this] {
        if (const auto* module = shownModule(); module && actions_.openDocument) actions_.openDocument(module->fileURL);
    });
    connect(reveal, &QToolButton::clicked, this, [this] {
        if (const auto* module = shownModule(); module && actions_.showInFileManager) {
            actions_.showInFileManager(module->fileURL);
        }
    });
    return editors_;
}

// Stacks the banners above the run row. Each banner hides on its own, so the footer is only as
// tall as the messages it currently has.
QWidget* CommandPanelView::buildFooter() {
    auto* footer = new QWidget(this);
    footer->setObjectName("scriptFooter");
    auto* column = new QVBoxLayout(footer);
    column->setContentsMargins(8, 4, 8, 4);
    column->setSpacing(4);
    errorBanner_ = bannerLabel("scriptErrorBanner", "#ff3b30", footer);
    warningBanner_ = bannerLabel("scriptWarningBanner", "#e07b00", footer);
    loggerErrorRow_ = new QWidget(footer);
    auto* loggerRow = new QHBoxLayout(loggerErrorRow_);
    loggerRow->setContentsMargins(0, 0, 0, 0);
    loggerRow->setSpacing(6);
    loggerErrorText_ = bannerLabel("loggerErrorBanner", "#e07b00", loggerErrorRow_);
    // Undoes the hiding done by bannerLabel. Here the whole row is shown or hidden, and a child
    // hidden by its own call would stay hidden when the row appears.
    loggerErrorText_->show();
    auto* dismiss = plainToolButton("✕", "Dismiss", loggerErrorRow_);
    dismiss->setObjectName("dismissLoggerError");
    // Both are aligned to the top, so the dismiss button stays beside the first line when a long
    // message wraps.
    loggerRow->addWidget(loggerErrorText_, 1, Qt::AlignTop);
    loggerRow->addWidget(dismiss, 0, Qt::AlignTop);
    loggerErrorRow_->hide();
    unrecordedWarning_ = bannerLabel("unrecordedEditsBanner", "#e07b00", footer);
    // This text is fixed, so refreshFooter changes just the visibility.
    unrecordedWarning_->setText("⚠ " + scriptPaneText(ScriptPanelModel::unrecordedEditsText));
    column->addWidget(errorBanner_);
    column->addWidget(warningBanner_);
    column->addWidget(loggerErrorRow_);
    column->addWidget(unrecordedWarning_);

    auto* runRow = new QHBoxLayout();
    commandCount_ = new QLabel(footer);
    commandCount_->setObjectName("commandCount");
    commandCount_->setForegroundRole(QPalette::PlaceholderText);
    runRow->addWidget(commandCount_);
    runRow->addStretch(1);
    busy_ = new QProgressBar(footer);
    busy_->setObjectName("runBusy");
    // An empty range makes the bar a moving busy sign without a percentage.
    busy_->setRange(0, 0);
    busy_->setTextVisible(false);
    busy_->setFixedSize(48, 10);
    runRow->addWidget(busy_);
    rebuildButton_ = runButton("rebuildAllButton", "arrow.clockwise", "Rebuild All (force full replay)", footer);
    stopButton_ = runButton("stopButton", "stop.fill", "Stop Script Execution", footer);
    executeButton_ = runButton("executeButton", "play.fill", "Execute Script (Clear & Run)", footer);
    runRow->addWidget(rebuildButton_);
    runRow->addWidget(stopButton_);
    runRow->addWidget(executeButton_);
    column->addLayout(runRow);

    // The four handlers only call the model and redraw nothing themselves; the new button states
    // and banners arrive through the bridge.
    connect(dismiss, &QToolButton::clicked, this, [this] { model_->dismissLoggerError(); });
    connect(rebuildButton_, &QPushButton::clicked, this, [this] { model_->rebuildAll(); });
    connect(stopButton_, &QPushButton::clicked, this, [this] { model_->stop(); });
    connect(executeButton_, &QPushButton::clicked, this, [this] { model_->executeCurrentScript(); });
    return footer;
}

// Nothing is redrawn here or in setDocumentName; what follows from the new value is shown when the
// model reports a change.
void CommandPanelView::setWorkingDirectory(std::optional<fs::path> folder) {
    model_->setWorkingDirectory(std::move(folder));
}

void CommandPanelView::setDocumentName(std::optional<std::string> name) { model_->setDocumentName(std::move(name)); }

// The footer comes after the editors because it also marks the failed line: the line number
// belongs to the text that refreshEditors has just put in.
void CommandPanelView::refresh() {
    refreshTabs();
    refreshEditors();
    refreshFooter();
}

// May be null, so callers test it. The pointer is asked for again at each use and not stored, as
// it points to something the model owns.
const ImportedModule* CommandPanelView::shownModule() const { return model_->selectedModule(); }

void CommandPanelView::refreshTabs() {
    const auto& modules = model_->importedModules();
    const bool shown = !modules.empty();
    tabScroll_->setVisible(shown);
    tabDivider_->setVisible(shown);
    // The tabs are made again only when their titles or the selection changed.
    QStringList tabs{scriptPaneText(model_->mainTabTitle())};
    // Each module adds its name and its title as one string, so a change in either counts as a
    // difference.
    for (const auto& module : modules) tabs << QString::fromStdString(module.moduleName + "\n" + module.displayName());
    // The last string is the selected module, empty for the main tab. With two modules the list
    // has four strings, and choosing another tab changes the fourth alone, which is enough to
    // rebuild the strip.
    tabs << QString::fromStdString(model_->selectedTab().importedModule.value_or(""));
    if (tabs == shownTabs_) return;
    shownTabs_ = tabs;
    // One item is left standing: the stretch at the end of the row.
    while (tabRow_->count() > 1) {
        QLayoutItem* item = tabRow_->takeAt(0);
        delete item->widget();
        delete item;
    }
    auto addTab = [this](const QString& title, ScriptPanelModel::EditorTab tab, const QString& mark, bool locked,
                         const char* colour) {
        auto* button = new QToolButton(tabStrip_);
        button->setObjectName(tab.importedModule ? QString::fromStdString("tab:" + *tab.importedModule) : "tab:main");
        // Not every system has an icon theme with this name, and fromTheme then gives a null icon.
        // In that case the lock is added to the title as a character, otherwise it is drawn as the
        // button's icon.
        const QIcon lock = locked ? QIcon::fromTheme("object-locked") : QIcon();
        button->setText(mark + " " + title + (locked && lock.isNull() ? " 🔒" : ""));
        if (!lock.isNull()) {
            button->setIcon(lock);
            button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        }
        button->setAutoRaise(true);
        button->setCheckable(true);
        button->setChecked(tab == model_->selectedTab());
        // The selected tab in the palette's own selection colours, whatever
        // its title's colour otherwise.
        button->setStyleSheet(QString("QToolButton { color: %1; padding: 3px 8px; border-radius: 4px; }"
                                      "QToolButton:checked { background: palette(highlight); "
                                      "color: palette(highlighted-text); }")
                                  .arg(colour));
        connect(button, &QToolButton::clicked, this, [this, tab] {
            model_->selectTab(tab);
            refresh();
        });
        // In front of the stretch: with the stretch alone the count is 1 and the tab goes to index
        // 0, the next one to index 1, so tabs stand in the order they are added.
        tabRow_->insertWidget(tabRow_->count() - 1, button);
    };
    // The empty braces make a tab without a module, which stands for the main script and gets the
    // object name "tab:main".
    addTab(scriptPaneText(model_->mainTabTitle()), {}, "📄", false, "#ff3b30");
    for (const auto& module : modules) {
        addTab(QString::fromStdString(module.displayName()), {module.moduleName}, module.isVendored ? "📚" : "📦", true,
               module.isVendored ? "palette(mid)" : "palette(text)");
    }
}

// The main script is brought up to date even while a module's tab is selected, so it is current
// when the user returns to it and when refreshFooter marks a line in it.
void CommandPanelView::refreshEditors() {
    editor_->replaceText(QString::fromStdString(model_->editableScript()));
    const auto& tab = model_->selectedTab();
    if (!tab.importedModule) {
        editors_->setCurrentWidget(editor_);
        return;
    }
    importedEditor_->replaceText(QString::fromStdString(model_->importedText(*tab.importedModule)));
    const ImportedModule* module = shownModule();
    // The parent is the strip with the path and both buttons. Without a module there is no file to
    // name or open, so the strip goes as a whole.
    importedPath_->parentWidget()->setVisible(module != nullptr);
    if (module) {
        // The header declares the member as a plain QLabel because the label's class is local to
        // this file. The cast holds because buildEditorArea creates no other type for it.
        static_cast<ScriptPaneElidedPathLabel*>(importedPath_)
            ->setPath(QString::fromStdString(ScriptPanelModel::importedFooterText(*module)));
    }
    editors_->setCurrentWidget(importedPage_);
}

void CommandPanelView::refreshFooter() {
    // An empty optional hides the label and leaves its old text in place; a value is shown behind
    // its mark, so "x" with the warning mark becomes "⚠ x".
    const auto showBanner = [](QLabel* label, const std::optional<std::string>& text, const QString& mark = {}) {
        label->setVisible(text.has_value());
        if (text) label->setText(mark + QString::fromStdString(*text));
    };
    showBanner(errorBanner_, model_->scriptErrorBanner());
    // Passed on without a test: an empty optional takes away the mark of an earlier run.
    editor_->markFailedLine(model_->failedScriptLine());
    showBanner(warningBanner_, model_->scriptWarningBanner(), "⚠ ");
    const auto loggerError = model_->loggerErrorBanner();
    loggerErrorRow_->setVisible(loggerError.has_value());
    if (loggerError) loggerErrorText_->setText(QString::fromStdString(*loggerError));
    unrecordedWarning_->setVisible(model_->showsUnrecordedEditsWarning());

    commandCount_->setText(QString::fromStdString(model_->commandCountText()));
    const bool executing = model_->isExecuting();
    busy_->setVisible(executing);
    // Without an executor, Rebuild All and Stop disappear; with one they stay in place and are
    // greyed out while they cannot be used. Execute is always shown and only greyed out.
    rebuildButton_->setVisible(model_->hasExecutor());
    rebuildButton_->setEnabled(model_->canRebuildAll());
    stopButton_->setVisible(model_->hasExecutor());
    stopButton_->setEnabled(model_->canStop());
    executeButton_->setEnabled(model_->canExecute());
}

}  // namespace brenmoor
