/*
 * Lists a design's components and instances on the left and shows the selected one on the right,
 * with controls for placing a new instance. The placement controls write straight into the model's
 * fields through stored pointers, and showPlacement() copies the other way. Changes of the design,
 * the script executor and the scene model arrive through bridges at refresh(), which rebuilds the
 * list only if it differs and then updates the detail page. A selection in the list goes to the
 * model first and then to the detail page.
 */
#include "Panels/ComponentsPanel.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "Bridge/ChangeBridge.hpp"
#include "Commands/CADScriptExecutor.hpp"
#include "Design/Bodies/ComponentInstanceBody.hpp"
#include "Design/Design.hpp"
#include "Scene3D/SceneModel3D.hpp"

namespace brenmoor {

namespace {

// These values are page indices of detail_, so they must match the order in which the constructor
// adds the pages.
enum ComponentsPanelPage { emptyPage, componentPage, instancePage };
// Rows for components and instances carry both roles. Headers and the placeholder row carry
// neither, which is how the lookup and the selection handler tell them apart.
constexpr int componentsPanelKindRole = Qt::UserRole;
constexpr int componentsPanelNameRole = Qt::UserRole + 1;

QFrame* componentsPanelDivider() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// Secondary colour; `scale` shrinks the font for the caption styles.
QLabel* componentsPanelCaption(const QString& text = {}, double scale = 0.85) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    QFont font = label->font();
    // The scale is relative to the default font: 10 points at 0.85 become 8.5.
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    return label;
}

QLabel* componentsPanelHeading() {
    auto* label = new QLabel;
    QFont font = label->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.3);
    label->setFont(font);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QString qText(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

ComponentsPanel::ComponentsPanel(const std::shared_ptr<Design>& design, const std::shared_ptr<SceneModel3D>& sceneModel,
                                 const std::shared_ptr<CADScriptExecutor>& scriptExecutor,
                                 std::function<void(const std::string&)> onMakeComponent, std::function<void()> dismiss,
                                 QWidget* parent)
    : QWidget(parent), model_({design, sceneModel, scriptExecutor, std::move(dismiss), std::move(onMakeComponent)}) {
    setMinimumSize(640, 460);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(0);
    auto* title = new QLabel(QString::fromUtf8(ComponentsPanelModel::title));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setContentsMargins(0, 0, 0, 8);
    column->addWidget(title);
    column->addWidget(componentsPanelDivider());

    auto* split = new QSplitter(Qt::Horizontal);
    // Creates the list and the footer, both of which refresh() needs at the end of the
    // constructor.
    auto* left = makeLeftColumn();
    left->setMinimumWidth(260);
    split->addWidget(left);
    detail_ = new QStackedWidget;
    detail_->setMinimumWidth(320);
    emptyState_ = new QLabel(QString::fromUtf8(ComponentsPanelModel::emptyStateText));
    emptyState_->setAlignment(Qt::AlignCenter);
    emptyState_->setWordWrap(true);
    emptyState_->setForegroundRole(QPalette::PlaceholderText);
    // First of the three pages; the scroll area with the component follows as index 1 and the
    // instance as index 2, as in ComponentsPanelPage.
    detail_->addWidget(emptyState_);
    auto* scroll = new QScrollArea;
    // Lets the page follow the width of the scroll area instead of keeping its own size.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(makeComponentDetail());
    detail_->addWidget(scroll);
    detail_->addWidget(makeInstanceDetail());
    split->addWidget(detail_);
    split->setSizes({300, 340});
    column->addWidget(split, 1);
    column->addWidget(componentsPanelDivider());

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 8, 0, 0);
    close_ = new QPushButton(tr("Close"));
    place_ = new QPushButton(tr("Place"));
    buttons->addWidget(close_);
    buttons->addStretch(1);
    buttons->addWidget(place_);
    column->addLayout(buttons);
    connect(close_, &QPushButton::clicked, this, [this] { model_.close(); });
    connect(place_, &QPushButton::clicked, this, [this] { model_.performPlace(); });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape goes through the Close button, so both take the same path into the model.
    connect(escape, &QShortcut::activated, close_, &QPushButton::click);
    // Return is the key on the main block and Enter the one on the keypad; Qt treats them as two
    // keys, so each gets a shortcut.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* action = new QShortcut(QKeySequence(key), this);
        connect(action, &QShortcut::activated, place_, [this] {
            if (place_->isEnabled()) place_->click();
        });
    }

    // Each bridge keeps its object alive until the panel's children go.
    const auto follow = [this](std::shared_ptr<void> owner, ChangeSignal& signal) {
        auto* bridge = new ChangeBridge(std::move(owner), signal, this);
        connect(bridge, &ChangeBridge::changed, this, &ComponentsPanel::refresh);
    };
    follow(design, design->didChange);
    follow(scriptExecutor, scriptExecutor->didChange);
    // The scene model may be null, in which case the panel follows the other two alone.
    if (sceneModel) follow(sceneModel, sceneModel->didChange);
    // Must come before refresh(), which fills the plane picker and selects the model's plane in
    // it.
    model_.correctMirrorPlane();
    showPlacement();
    refresh();
}

QWidget* ComponentsPanel::makeLeftColumn() {
    auto* left = new QWidget;
    auto* column = new QVBoxLayout(left);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    list_ = new QTreeWidget;
    list_->setHeaderHidden(true);
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setWordWrap(true);
    column->addWidget(list_, 1);
    // This signal also fires when the code clears or selects rows, so refreshList() raises
    // refreshing_ to have the handler ignore it.
    connect(list_, &QTreeWidget::itemSelectionChanged, this, &ComponentsPanel::listSelectionChanged);
    column->addWidget(componentsPanelDivider());
    column->addWidget(makeFooter());
    return left;
}

// Stacks two pages: the request to save first at index 0 and the name row at index 1.
// refreshDetail() picks one by whether the model has a working directory.
QWidget* ComponentsPanel::makeFooter() {
    footer_ = new QStackedWidget;
    footer_->setContentsMargins(8, 8, 8, 8);
    saveFirst_ = componentsPanelCaption(QString::fromUtf8(ComponentsPanelModel::saveFirstText), 0.75);
    footer_->addWidget(saveFirst_);
    auto* make = new QWidget;
    auto* column = new QVBoxLayout(make);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* row = new QHBoxLayout;
    newName_ = new QLineEdit;
    newName_->setPlaceholderText(tr("name"));
    makeComponent_ = new QPushButton(tr("Make Component"));
    row->addWidget(newName_, 1);
    row->addWidget(makeComponent_);
    column->addLayout(row);
    makeHint_ = componentsPanelCaption({}, 0.75);
    column->addWidget(makeHint_);
    footer_->addWidget(make);
    // Typing updates the button and the hint below the row, but leaves the list alone.
    connect(newName_, &QLineEdit::textEdited, this, [this](const QString& text) {
        model_.newComponentName = text.toStdString();
        refreshDetail();
    });
    connect(makeComponent_, &QPushButton::clicked, this, [this] {
        // Asked again at the click, since the button shows the state of the last refresh.
        if (!model_.canMakeComponent()) return;
        model_.makeComponent();
        // textEdited reports typing alone, so clearing the field does not write to the model from
        // here.
        newName_->clear();
        refreshDetail();
    });
    return footer_;
}

// Builds the page for a selected component: labels that refreshDetail() fills, then one toggle for
// each kind of placement step. The controls keep references to model_'s fields, so those fields
// have to outlive them at a fixed address.
QWidget* ComponentsPanel::makeComponentDetail() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setSpacing(12);
    componentTitle_ = componentsPanelHeading();
    column->addWidget(componentTitle_);
    componentName_ = componentsPanelCaption();
    componentName_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(componentName_);
    componentCounts_ = componentsPanelCaption();
    column->addWidget(componentCounts_);
    column->addWidget(componentsPanelDivider());
    column->addWidget(new QLabel(tr("Place a new instance")));
    column->addWidget(componentsPanelCaption(QString::fromUtf8(ComponentsPanelModel::composeNote)));
    addToggle(column, tr("Scale"), "scale", model_.useScale,
              [this](QVBoxLayout* rows) { addFieldRow(rows, tr("Factor"), {&model_.scale}, {"s"}); });
    addToggle(column, tr("Rotate"), "rotate", model_.useRotate, [this](QVBoxLayout* rows) {
        addFieldRow(rows, tr("Axis"), {&model_.ax, &model_.ay, &model_.az}, {"ax", "ay", "az"});
        addFieldRow(rows, tr("Angle (°)"), {&model_.angle}, {"angle"});
    });
    addToggle(column, tr("Mirror"), "mirror", model_.useMirror, [this](QVBoxLayout* rows) {
        auto* row = new QHBoxLayout;
        auto* label = new QLabel(tr("Plane"));
        label->setFixedWidth(64);
        row->addWidget(label);
        // Left empty here; refreshDetail() fills it with the plane names.
        mirrorPlane_ = new QComboBox;
        row->addWidget(mirrorPlane_);
        row->addStretch(1);
        rows->addLayout(row);
        // activated fires on a user's choice only, so filling the picker from code cannot
        // overwrite the model's plane.
        connect(mirrorPlane_, &QComboBox::activated, this,
                [this](int) { model_.mirrorPlane = mirrorPlane_->currentText().toStdString(); });
    });
    addToggle(column, tr("Translate"), "translate", model_.useTranslate, [this](QVBoxLayout* rows) {
        addFieldRow(rows, tr("Offset"), {&model_.tx, &model_.ty, &model_.tz}, {"tx", "ty", "tz"});
    });
    column->addStretch(1);
    return page;
}

// This page has labels only, and refreshDetail() sets their texts when an instance is selected.
QWidget* ComponentsPanel::makeInstanceDetail() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setSpacing(10);
    instanceTitle_ = componentsPanelHeading();
    column->addWidget(instanceTitle_);
    instanceOf_ = componentsPanelCaption({}, 0.95);
    column->addWidget(instanceOf_);
    instancePlacement_ = componentsPanelCaption();
    column->addWidget(instancePlacement_);
    instanceAnchors_ = componentsPanelCaption({}, 0.75);
    column->addWidget(instanceAnchors_);
    column->addStretch(1);
    return page;
}

// Adds a check box and, below it, the rows it shows or hides. addRows is called once, during this
// call, while the reference to value is kept for later and must refer to a field that lasts as
// long as the box.
void ComponentsPanel::addToggle(QVBoxLayout* into, const QString& title, const std::string& name, bool& value,
                                const std::function<void(QVBoxLayout*)>& addRows) {
    auto* box = new QCheckBox(title);
    // As wide as its text, so that only the box and its title take clicks.
    into->addWidget(box, 0, Qt::AlignLeft);
    // One container for the rows, so that a single setVisible() hides them together, gaps
    // included.
    auto* rows = new QWidget;
    auto* column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 0, 0);
    addRows(column);
    into->addWidget(rows);
    // Recorded for showPlacement(), which loads the box from the model, and for the lookup by name
    // in toggle().
    toggles_.push_back({name, box, &value, rows});
    // toggled also fires when setChecked() changes the state; the value then written back is the
    // one just read from the model.
    connect(box, &QCheckBox::toggled, this, [this, &value, rows](bool on) {
        value = on;
        rows->setVisible(on);
    });
}

// Adds one labelled row with a field for each text. The two lists run in parallel and need the
// same length, because the name iterator advances with each text without a check.
void ComponentsPanel::addFieldRow(QVBoxLayout* into, const QString& label, std::initializer_list<std::string*> texts,
                                  std::initializer_list<const char*> names) {
    auto* row = new QHBoxLayout;
    auto* caption = new QLabel(label);
    caption->setFixedWidth(64);
    row->addWidget(caption);
    // Three texts are taken as a vector: its fields are 60 wide with x, y and z as placeholders,
    // while a single value gets 80 and no placeholder.
    const bool vector = texts.size() == 3;
    const char* placeholders[] = {"x", "y", "z"};
    auto name = names.begin();
    int index = 0;
    for (std::string* text : texts) {
        auto* field = new QLineEdit;
        field->setFixedWidth(vector ? 60 : 80);
        // The index moves only for vectors, so it takes the values 0 to 2 and stays within the
        // array.
        if (vector) field->setPlaceholderText(placeholders[index++]);
        row->addWidget(field);
        fields_.push_back({*name++, field, text});
        // The lambda copies the pointer, not the list that held it, so it stays valid as long as
        // the model's field does.
        connect(field, &QLineEdit::textEdited, this, [text](const QString& typed) { *text = typed.toStdString(); });
    }
    row->addStretch(1);
    into->addLayout(row);
}

// Finds a box by the name given to addToggle(), such as "rotate"; an unknown name gives null.
QCheckBox* ComponentsPanel::toggle(const std::string& name) const {
    for (const auto& bound : toggles_) {
        if (bound.name == name) return bound.box;
    }
    return nullptr;
}

// Finds a field by its short name, such as "tx" for the first part of the offset; an unknown name
// gives null.
QLineEdit* ComponentsPanel::field(const std::string& name) const {
    for (const auto& bound : fields_) {
        if (bound.name == name) return bound.field;
    }
    return nullptr;
}

// Searches the children of the section headers for a row with the same kind and name. Both are
// compared, since a component and an instance could share a name. Returns null when the row is not
// listed.
QTreeWidgetItem* ComponentsPanel::row(const ComponentRowSelection& selection) const {
    for (int section = 0; section < list_->topLevelItemCount(); ++section) {
        auto* header = list_->topLevelItem(section);
        for (int i = 0; i < header->childCount(); ++i) {
            auto* item = header->child(i);
            // The placeholder row has no kind. Without this check its missing value would read as
            // 0 and could pass for a real kind.
            if (!item->data(0, componentsPanelKindRole).isValid()) continue;
            if (item->data(0, componentsPanelKindRole).toInt() == static_cast<int>(selection.kind) &&
                item->data(0, componentsPanelNameRole).toString().toStdString() == selection.name) {
                return item;
            }
        }
    }
    return nullptr;
}

// The list comes first, then the details; both read the selection from the model.
void ComponentsPanel::refresh() {
    refreshList();
    refreshDetail();
}

void ComponentsPanel::refreshList() {
    // The design announces every solve and drag step, which mostly change
    // nothing listed here: the list is rebuilt only when its rows or the
    // selection differ, so that it keeps its scroll position meanwhile.
    std::vector<ListRow> rows;
    for (const auto& summary : model_.summaries()) {
        // The first line is the display name, or the plain name if there is none, and the second
        // line holds the counts. A component "bolt" without a display name starts with "bolt".
        rows.push_back({ComponentRowSelection::Kind::component, summary.name,
                        summary.displayName.value_or(summary.name) + "\n" + model_.countsLine(summary)});
    }
    for (const auto& instance : model_.instances()) {
        std::string text = instance->name() + "\n" + ComponentsPanelModel::instanceSubtitle(*instance);
        const std::string anchors = ComponentsPanelModel::anchorNames(*instance);
        // The third line appears only for an instance that has anchors.
        if (!anchors.empty()) text += "\nanchors: " + anchors;
        rows.push_back({ComponentRowSelection::Kind::instance, instance->name(), std::move(text)});
    }
    // Before the first build shownRows_ holds nothing, so that build always happens, even for an
    // empty design.
    if (shownRows_ && *shownRows_ == rows && shownSelection_ == model_.selection()) return;
    // Stays set until the selection is restored below. Otherwise clearing the list or selecting a
    // row would reach listSelectionChanged() as if the user had done it.
    refreshing_ = true;
    list_->clear();
    auto* components = new QTreeWidgetItem(list_, {tr("Components")});
    // Enabled but not selectable, so a click on the heading does not select it.
    components->setFlags(Qt::ItemIsEnabled);
    QTreeWidgetItem* instances = nullptr;
    const bool noComponents = std::none_of(
        rows.begin(), rows.end(), [](const ListRow& r) { return r.kind == ComponentRowSelection::Kind::component; });
    if (noComponents) {
        auto* none = new QTreeWidgetItem(components, {QString::fromUtf8(ComponentsPanelModel::noComponentsText)});
        none->setFlags(Qt::ItemIsEnabled);
    }
    for (const auto& r : rows) {
        const bool isComponent = r.kind == ComponentRowSelection::Kind::component;
        // The second section is made at the first instance, so a design without instances shows no
        // empty heading. Components were added to rows first, so they are already in place by
        // then.
        if (!isComponent && !instances) {
            instances = new QTreeWidgetItem(list_, {tr("Instances")});
            instances->setFlags(Qt::ItemIsEnabled);
        }
        auto* item = new QTreeWidgetItem(isComponent ? components : instances, {qText(r.text)});
        item->setIcon(0, list_->style()->standardIcon(isComponent ? QStyle::SP_DirIcon : QStyle::SP_FileIcon));
        item->setData(0, componentsPanelKindRole, static_cast<int>(r.kind));
        item->setData(0, componentsPanelNameRole, qText(r.name));
    }
    // The root has no expand arrows, so the sections have to be opened here.
    list_->expandAll();
    if (model_.selection()) {
        // If the selected entry is gone, row() gives null and the rebuilt list shows no selection.
        if (auto* selected = row(*model_.selection())) selected->setSelected(true);
    }
    // Moved only now, because the loops above still read rows. The stored copy is what the next
    // call compares with.
    shownRows_ = std::move(rows);
    shownSelection_ = model_.selection();
    refreshing_ = false;
}

// Chooses the detail page from the model's selection, a component before an instance and the empty
// page if there is neither, then updates the parts that do not depend on the page.
void ComponentsPanel::refreshDetail() {
    if (const auto summary = model_.selectedSummary()) {
        componentTitle_->setText(qText(summary->displayName.value_or(summary->name)));
        componentName_->setText(qText(summary->name));
        // Without a display name the title already shows the plain name, so the second line is
        // hidden.
        componentName_->setVisible(summary->displayName.has_value());
        componentCounts_->setText(qText(model_.countsLine(*summary)));
        detail_->setCurrentIndex(componentPage);
    } else if (const auto instance = model_.selectedInstance()) {
        instanceTitle_->setText(qText(instance->name()));
        instanceOf_->setText(qText("Instance of " + instance->componentName));
        instancePlacement_->setText(qText("Placement: " + ComponentsPanelModel::placementSummary(instance->specs)));
        const std::string anchors = ComponentsPanelModel::anchorNames(*instance);
        instanceAnchors_->setText(qText("Anchors: " + anchors));
        instanceAnchors_->setVisible(!anchors.empty());
        detail_->setCurrentIndex(instancePage);
    } else {
        detail_->setCurrentIndex(emptyPage);
    }
    // The picker is refilled only when the plane names differ, so that frequent design changes do
    // not reset it while it is in use.
    if (mirrorPlane_ && shownPlaneNames_ != model_.planeNames()) {
        shownPlaneNames_ = model_.planeNames();
        mirrorPlane_->clear();
        for (const auto& plane : model_.planeNames()) mirrorPlane_->addItem(qText(plane));
        // Clearing lost the current entry, so the model's plane is selected again. A name that is
        // not in the list leaves the picker's own current entry.
        mirrorPlane_->setCurrentText(qText(model_.mirrorPlane));
    }
    footer_->setCurrentIndex(model_.hasWorkingDirectory() ? 1 : 0);
    makeComponent_->setEnabled(model_.canMakeComponent());
    makeHint_->setText(qText(model_.makeComponentHint()));
    place_->setEnabled(model_.canPlace());
}

// Copies the placement values from the model into the boxes and fields, the opposite direction to
// the edit handlers.
void ComponentsPanel::showPlacement() {
    for (const auto& bound : toggles_) {
        bound.box->setChecked(*bound.value);
        // Set explicitly, because setChecked() sends no signal when the box already has that
        // state, as with an unchecked box at the start.
        bound.rows->setVisible(*bound.value);
    }
    // setText() does not emit textEdited, so nothing is written back to the model here.
    for (const auto& bound : fields_) bound.field->setText(qText(*bound.text));
}

// Passes the user's selection to the model. Changes made by refreshList() itself are ignored
// through refreshing_.
void ComponentsPanel::listSelectionChanged() {
    if (refreshing_) return;
    const auto items = list_->selectedItems();
    // An empty selection, or a row without a kind, leaves the model's selection as it was.
    if (items.isEmpty() || !items.front()->data(0, componentsPanelKindRole).isValid()) return;
    const auto* item = items.front();
    const auto previous = model_.selection();
    model_.select(
        ComponentRowSelection{static_cast<ComponentRowSelection::Kind>(item->data(0, componentsPanelKindRole).toInt()),
                              item->data(0, componentsPanelNameRole).toString().toStdString()});
    // The fields do not follow the model by themselves, so they are loaded again when the
    // selection has moved to a component. Selecting an instance skips this, since its page has no
    // placement fields.
    if (model_.selection() != previous && model_.selectedComponentName()) showPlacement();
    refreshDetail();
}

}  // namespace brenmoor
