/*
 * Lays out the form for both operations and translates between its widgets, the model and the
 * sketch editor. Segment clicks write the operation and direction into the model at once, while
 * typed texts stay in their fields until apply() copies them over through readFields(). apply()
 * then has the model run the editor call as a callback and reports whether the dialog may close.
 * refresh() derives the visible page, captions and button state from the model's operation and the
 * current selection, so it runs after an operation click, on a change of the editor and once at
 * the end of construction.
 */
#include "Panels/ExtrusionPanel.hpp"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Bridge/ChangeBridge.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "SketchView/SketchEditorState.hpp"

namespace brenmoor {

namespace {

QString extrusionDirectionSegment(ExtrusionDirection direction) {
    return QString::fromStdString(displayName(direction));
}

}  // namespace

// editor_ has to be declared before model_ in the class, because hasSelectedLine() already reads
// the editor while model_ is being initialised.
ExtrusionPanel::ExtrusionPanel(std::shared_ptr<void> owner, SketchEditorState& editor, QWidget* parent)
    : OperationPanelForm(QString(), 300, parent), editor_(editor), model_(hasSelectedLine()) {
    titleLabel()->hide();
    using Operation = ExtrusionPanelModel::Operation;
    // A segment's index is cast to Operation on a click, and the enumerator is cast back for the
    // pressed segment, so the order here must match the enumerators' values.
    operations_ = addSegments(fields(), tr("Operation:"),
                              {QString::fromStdString(ExtrusionPanelModel::displayName(Operation::extrude)),
                               QString::fromStdString(ExtrusionPanelModel::displayName(Operation::revolve))},
                              static_cast<int>(model_.operation));
    pages_ = new QStackedWidget(this);
    fields()->addWidget(pages_);

    auto* extrude = addPage(pages_);
    distance_ = addTextRow(extrude, tr("Distance:"), QString::fromStdString(model_.distanceText));
    offset_ =
        addCaptionedTextRow(extrude, tr("Offset:"), QString::fromStdString(model_.offsetText), tr("(off sketch plane)"))
            .field;
    draft_ = addCaptionedTextRow(extrude, tr("Draft angle (°):"), QString::fromStdString(model_.draftText),
                                 QString::fromUtf8("(+ out / \u2212 in)"))
                 .field;
    // The same index-to-enumerator cast applies here: reordering these texts without the
    // enumerators would extrude in another direction than the one shown.
    directions_ = addSegments(extrude, tr("Direction:"),
                              {extrusionDirectionSegment(ExtrusionDirection::positive),
                               extrusionDirectionSegment(ExtrusionDirection::negative),
                               extrusionDirectionSegment(ExtrusionDirection::symmetric)},
                              static_cast<int>(model_.direction));

    // The second page added has index 1, which refresh() selects for revolving.
    auto* revolve = addPage(pages_);
    angle_ = addTextRow(revolve, tr("Angle (degrees):"), QString::fromStdString(model_.angleText));
    axisNote_ = addCaption(revolve, QString());

    // This row goes below the stack and not into a page, so both operations share it. The caption
    // label is kept because refresh() rewrites it, and it exists only because the text given here
    // is not empty.
    const auto edgeRow = addCaptionedTextRow(
        fields(), tr("Edge radius:"), QString::fromStdString(model_.edgeRadiusText), tr("(cap edges)"));
    edgeRadius_ = edgeRow.field;
    edgeRadiusCaption_ = edgeRow.caption;

    connect(operations_, &QButtonGroup::idClicked, this, [this](int id) {
        model_.operation = static_cast<Operation>(id);
        refresh();
    });
    // No refresh here, since nothing that refresh() sets depends on the direction.
    connect(directions_, &QButtonGroup::idClicked, this,
            [this](int id) { model_.direction = static_cast<ExtrusionDirection>(id); });
    // The axis note and the button follow the editor's selection.
    auto* bridge = new ChangeBridge(std::move(owner), editor_.didChange, this);
    connect(bridge, &ChangeBridge::changed, this, &ExtrusionPanel::refresh);
    // finish() creates the action button, and refresh() names and enables it, so the two calls
    // must stay in this order. The empty title is replaced by refresh().
    finish(QString(), [this] { return apply(); });
    refresh();
}

bool ExtrusionPanel::hasSelectedLine() const { return axisLine() != nullptr; }

// With several lines selected the first one in the selection's order is the axis; with none the
// result is null.
std::shared_ptr<Line2D> ExtrusionPanel::axisLine() const {
    const auto lines = editor_.selectedElements().membersOfKind<Line2D>();
    return lines.empty() ? nullptr : lines.front();
}

// Reads the fields of both pages, whichever is on show, so the model holds every text as typed
// before it is applied.
void ExtrusionPanel::readFields() {
    model_.distanceText = distance_->text().toStdString();
    model_.offsetText = offset_->text().toStdString();
    model_.draftText = draft_->text().toStdString();
    model_.angleText = angle_->text().toStdString();
    model_.edgeRadiusText = edgeRadius_->text().toStdString();
}

// The result decides whether the form closes: false keeps it open with the model's message
// showing.
bool ExtrusionPanel::apply() {
    readFields();
    const bool hasArea = !editor_.selectedAreas().empty();
    bool done = false;
    if (model_.operation == ExtrusionPanelModel::Operation::extrude) {
        done = model_.applyExtrusion(hasArea, [this](const ExtrusionPanelModel::Extrusion& values) {
            editor_.extrudeSelectedAreas(
                values.distance, values.direction, values.edgeRadius, values.offset, values.draftDegrees);
        });
    } else {
        const auto axis = axisLine();
        // The callback dereferences axis, so it relies on the model not calling it when the first
        // argument is false. It also captures locals by reference and must therefore run before
        // applyRevolution returns.
        done = model_.applyRevolution(axis != nullptr, hasArea, [&](const ExtrusionPanelModel::Revolution& values) {
            editor_.revolveSelectedAreas(*axis, values.angleDegrees, values.edgeRadius);
        });
    }
    showError(model_.errorMessage);
    return done;
}

// Can be called any number of times, as it reads only the model and the selection and never the
// text fields.
void ExtrusionPanel::refresh() {
    const bool revolving = model_.operation == ExtrusionPanelModel::Operation::revolve;
    const bool hasLine = hasSelectedLine();
    pages_->setCurrentIndex(revolving ? 1 : 0);
    edgeRadiusCaption_->setText(revolving ? tr("(angular caps)") : tr("(cap edges)"));
    axisNote_->setText(hasLine ? tr("Axis: selected line") : tr("Select a line as the revolve axis"));
    axisNote_->setStyleSheet(hasLine ? QString() : QStringLiteral("color: orange;"));
    actionButton()->setText(QString::fromStdString(ExtrusionPanelModel::displayName(model_.operation)));
    // Extruding leaves the button enabled whatever is selected; revolving without a line disables
    // it.
    actionButton()->setEnabled(!revolving || hasLine);
}

}  // namespace brenmoor
