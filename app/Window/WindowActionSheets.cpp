/*
 * Shows and updates the window's modal sheets from the shared window state. A refresh compares the
 * state's panel flags with the sheets now up, opens or closes to match, then copies prompt values
 * into the open ones. Edits travel the other way: a field or button writes a prompt or calls an
 * action, and the sheet closes when its flag falls. The factory sheet differs: it follows a
 * pending prompt and takes that prompt away when it finishes. Callbacks hold the state weakly and
 * do nothing once it is gone.
 */
#include "Window/WindowActionSheets.hpp"

#include <QButtonGroup>
#include <QColorDialog>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <array>
#include <string>
#include <utility>

#include "Library/StandaloneFactoryInsertSheet.hpp"
#include "Shell/SheetKeyboard.hpp"
#include "Window/BodyExportSheets.hpp"
#include "Window/DocumentWindowState.hpp"
#include "Window/ProjectFileActions.hpp"
#include "Window/SketchPlaneSheets.hpp"
#include "Window/WindowPlatform.hpp"

namespace brenmoor {

namespace {

using SheetPanels = DocumentWindowState::PanelRequests;

// The finishes in the order of the segmented picker.
constexpr std::array<std::pair<BodyFinish, const char*>, 4> sheetFinishes = {{{BodyFinish::matte, "Matte"},
                                                                              {BodyFinish::glossy, "Glossy"},
                                                                              {BodyFinish::metallic, "Metallic"},
                                                                              {BodyFinish::glass, "Glass"}}};

QString sheetText(const std::string& text) { return QString::fromStdString(text); }

QLabel* sheetHeadline(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QLabel* sheetCaption(const QString& text, QWidget* parent, const char* objectName = nullptr) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet("color: palette(mid);");
    if (objectName) label->setObjectName(objectName);
    return label;
}

QLabel* sheetError(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName("sheetError");
    label->setWordWrap(true);
    label->setStyleSheet("color: red;");
    label->hide();
    return label;
}

void showSheetError(QDialog* sheet, const std::optional<std::string>& message) {
    // The sheet must contain the label made by sheetError, as the lookup is used without a null
    // test; the colour sheet has none, and its refresh does not come here.
    auto* label = sheet->findChild<QLabel*>("sheetError");
    label->setText(message ? sheetText(*message) : QString());
    label->setVisible(message.has_value());
    // The sheet grows to its texts as they are now (an error, a hint that
    // wraps) instead of cutting them off.
    sheet->adjustSize();
}

// A text field showing `text` unless the user's own typing already does.
void keepFieldText(QLineEdit* field, const std::string& text) {
    // setText moves the cursor to the end, so rewriting equal text would disturb the typing
    // whenever a refresh follows a keystroke.
    if (field->text().toStdString() != text) field->setText(sheetText(text));
}

// Cancel and the default button on the right of a row.
QHBoxLayout* sheetButtons(QDialog* sheet, const QString& confirmTitle, std::function<void()> confirm,
                          std::function<void()> cancel) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* cancelButton = new QPushButton("Cancel", sheet);
    auto* confirmButton = new QPushButton(confirmTitle, sheet);
    confirmButton->setObjectName("confirmButton");
    confirmButton->setDefault(true);
    // Neither button closes the sheet itself: it goes when the state's flag does. The sheet is the
    // connection's context, so the callbacks end with it.
    QObject::connect(cancelButton, &QPushButton::clicked, sheet, std::move(cancel));
    QObject::connect(confirmButton, &QPushButton::clicked, sheet, std::move(confirm));
    row->addWidget(cancelButton);
    row->addWidget(confirmButton);
    return row;
}

// Its title bar names the sheet, not the program.
QDialog* windowModalSheet(QWidget* window, const char* objectName, const QString& title, int width,
                          std::function<void()> onEscape) {
    auto* sheet = new QDialog(window);
    sheet->setObjectName(objectName);
    sheet->setWindowTitle(title);
    sheet->setWindowModality(Qt::WindowModal);
    // Closing deletes the sheet, and the QPointer that tracks it then turns null, which lets
    // refresh make a new one the next time.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setFixedWidth(width);
    // Escape (or the window's close button) is the sheet's Cancel.
    QObject::connect(sheet, &QDialog::rejected, sheet, std::move(onEscape));
    return sheet;
}

}  // namespace

WindowActionSheets::WindowActionSheets(std::shared_ptr<DocumentWindowState> state, QWidget* window)
    : QObject(window), state_(std::move(state)), window_(window) {}

WindowActionSheets::~WindowActionSheets() = default;

void WindowActionSheets::refresh() {
    const auto& panels = state_->panelRequests();
    // A row pairs a state flag with the pointer to its sheet and the method that builds it, so a
    // new sheet driven by a flag needs a row here and a refresh call below.
    const std::array<std::tuple<bool, QPointer<QDialog>*, QDialog* (WindowActionSheets::*)()>, 3> sheets = {{
        {panels.createPlaneNameSheet, &planeNameSheet_, &WindowActionSheets::makePlaneNameSheet},
        {panels.coordinatePlaneSheet, &coordinateSheet_, &WindowActionSheets::makeCoordinateSheet},
        {panels.colorPicker, &colorSheet_, &WindowActionSheets::makeColorSheet},
    }};
    for (const auto& [shown, sheet, make] : sheets) {
        if (shown && !*sheet) {
            *sheet = (this->*make)();
            SheetKeyboard::prepare(**sheet, (*sheet)->findChild<QPushButton*>("confirmButton"));
            (*sheet)->open();
        } else if (!shown && *sheet) {
            // Closed by its action: no rejection to answer.
            (*sheet)->blockSignals(true);
            (*sheet)->close();
        }
    }
    // These calls also follow the opening, so a new sheet gets its hint, error, coordinates or
    // colour in the same pass that made it.
    if (planeNameSheet_) refreshPlaneNameSheet();
    if (coordinateSheet_) refreshCoordinateSheet();
    if (colorSheet_) refreshColorSheet();
    refreshFactorySheet();
}

void WindowActionSheets::refreshFactorySheet() {
    const auto& pending = state_->prompts().pendingStandaloneFactory;
    if (!pending) {
        if (factorySheet_) factorySheet_->close();
        return;
    }
    // While a sheet is up, a refresh leaves it and the user's input alone instead of asking a
    // second time.
    if (factorySheet_) return;
    const std::weak_ptr<DocumentWindowState> weak = state_;
    // The callback takes its own copy of the pending record, because the finished handler below
    // removes the prompt and the insertion may run after that.
    auto* sheet = new StandaloneFactoryInsertSheet(
        pending->moduleName, pending->module,
        [weak, record = *pending](const LibraryFactory& factory, const std::vector<LibraryFactoryArgument>& arguments) {
            auto state = weak.lock();
            if (!state) return;
            // The placement is handed to the platform to run later, so the weak pointer is tried a
            // second time in case the state has gone by then.
            state->platform().defer([weak, record, factory, arguments] {
                if (auto live = weak.lock())
                    live->projectFiles().placeStandaloneFactory(record, factory, arguments, false);
            });
        },
        window_);
    sheet->setObjectName("standaloneFactorySheet");
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Inserted or cancelled, the question has gone.
    connect(sheet, &QDialog::finished, this, [weak] {
        if (auto state = weak.lock()) state->takePrompt(&WindowPrompts::pendingStandaloneFactory);
    });
    factorySheet_ = sheet;
    sheet->open();
}

// ---- "Create Sketch Plane" ----

QDialog* WindowActionSheets::makePlaneNameSheet() {
    const std::weak_ptr<DocumentWindowState> weak = state_;
    // act turns a SketchPlaneSheets method into a callback: a click locks the state, builds a
    // short-lived SketchPlaneSheets on it and calls the method. The Cancel button and Escape get
    // the same method this way.
    const auto act = [weak](void (SketchPlaneSheets::*action)()) {
        return [weak, action] {
            if (auto state = weak.lock()) (SketchPlaneSheets(state).*action)();
        };
    };
    const QString title = "Create Sketch Plane";
    auto* sheet = windowModalSheet(
        window_, "createPlaneNameSheet", title, 430, act(&SketchPlaneSheets::cancelCreatePlaneCreation));
    auto* column = new QVBoxLayout(sheet);
    column->setSpacing(12);
    column->setContentsMargins(16, 16, 16, 16);
    column->addWidget(sheetHeadline(title, sheet));
    column->addWidget(sheetCaption("Sketch name", sheet));
    auto* field = new QLineEdit(sheet);
    field->setObjectName("planeNameField");
    field->setPlaceholderText("custom1");
    field->setText(sheetText(state_->prompts().pendingCreatePlaneName));
    // textEdited fires for the user's typing but not for setText, so a refresh that writes the
    // field does not echo back into the state.
    connect(field, &QLineEdit::textEdited, sheet, [weak](const QString& text) {
        if (auto state = weak.lock()) state->setPrompt(&WindowPrompts::pendingCreatePlaneName, text.toStdString());
    });
    column->addWidget(field);
    column->addWidget(sheetCaption({}, sheet, "nameHint"));
    column->addWidget(sheetError(sheet));
    column->addLayout(sheetButtons(sheet, "Create Plane", act(&SketchPlaneSheets::confirmCreatePlaneCreation),
                                   act(&SketchPlaneSheets::cancelCreatePlaneCreation)));
    return sheet;
}

void WindowActionSheets::refreshPlaneNameSheet() {
    const auto& prompts = state_->prompts();
    keepFieldText(planeNameSheet_->findChild<QLineEdit*>("planeNameField"), prompts.pendingCreatePlaneName);
    // The hint is worked out anew from the name on each refresh, and the error comes last because
    // showSheetError also resizes the sheet to the hint's new text.
    planeNameSheet_->findChild<QLabel*>("nameHint")
        ->setText(sheetText(SketchPlaneSheets::nameHint(prompts.pendingCreatePlaneName)));
    showSheetError(planeNameSheet_, prompts.createPlaneNameError);
}

// ---- "New Sketch from Coordinates" ----

QDialog* WindowActionSheets::makeCoordinateSheet() {
    // The sheet edits ten texts in the prompts: the name and a 3 by 3 table with a row per point
    // and a column per axis. They are stored as typed; nothing is parsed here.
    const std::weak_ptr<DocumentWindowState> weak = state_;
    const auto act = [weak](void (SketchPlaneSheets::*action)()) {
        return [weak, action] {
            if (auto state = weak.lock()) (SketchPlaneSheets(state).*action)();
        };
    };
    const QString title = "New Sketch from Coordinates";
    auto* sheet = windowModalSheet(
        window_, "coordinatePlaneSheet", title, 360, act(&SketchPlaneSheets::cancelCoordinatePlaneCreation));
    auto* column = new QVBoxLayout(sheet);
    column->setSpacing(12);
    column->setContentsMargins(16, 16, 16, 16);
    column->addWidget(sheetHeadline(title, sheet));
    column->addWidget(sheetCaption("Sketch name", sheet));
    auto* name = new QLineEdit(sheet);
    name->setObjectName("planeNameField");
    name->setPlaceholderText("custom1");
    name->setText(sheetText(state_->prompts().coordinatePlaneName));
    connect(name, &QLineEdit::textEdited, sheet, [weak](const QString& text) {
        if (auto state = weak.lock()) state->setPrompt(&WindowPrompts::coordinatePlaneName, text.toStdString());
    });
    column->addWidget(name);
    column->addWidget(sheetCaption(
        "World coordinates of three points. The origin sets the plane position; all three define its normal.", sheet));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    const char* axes[] = {"X", "Y", "Z"};
    grid->setColumnMinimumWidth(0, 56);
    // Within this loop, column is the axis number and hides the layout of the same name. Grid
    // column 0 belongs to the row labels, so X, Y and Z go to columns 1 to 3.
    for (int column = 0; column < 3; ++column) grid->addWidget(sheetCaption(axes[column], sheet), 0, column + 1);
    for (int row = 0; row < 3; ++row) {
        auto* label = new QLabel(WindowPrompts::coordinateRowLabels[row], sheet);
        label->setFixedWidth(56);
        grid->addWidget(label, row + 1, 0);
        for (int axis = 0; axis < 3; ++axis) {
            auto* field = new QLineEdit(sheet);
            // Row and axis form the name, both counted from 0: the third point's Y field is
            // coordinate21.
            field->setObjectName(QString("coordinate%1%2").arg(row).arg(axis));
            field->setPlaceholderText("0");
            field->setFixedWidth(76);
            connect(field, &QLineEdit::textEdited, sheet, [weak, row, axis](const QString& text) {
                auto state = weak.lock();
                if (!state) return;
                // The prompt is set as a whole table, so the table is copied, one cell is changed
                // and the copy is stored; the other eight keep their text.
                auto inputs = state->prompts().coordinateInputs;
                inputs[row][axis] = text.toStdString();
                state->setPrompt(&WindowPrompts::coordinateInputs, inputs);
            });
            grid->addWidget(field, row + 1, axis + 1);
        }
    }
    column->addLayout(grid);
    column->addWidget(sheetError(sheet));
    column->addLayout(sheetButtons(sheet, "Create Plane", act(&SketchPlaneSheets::confirmCoordinatePlaneCreation),
                                   act(&SketchPlaneSheets::cancelCoordinatePlaneCreation)));
    return sheet;
}

void WindowActionSheets::refreshCoordinateSheet() {
    const auto& prompts = state_->prompts();
    // The plane name sheet has a planeNameField too, so the search starts at this sheet and not at
    // the window.
    keepFieldText(coordinateSheet_->findChild<QLineEdit*>("planeNameField"), prompts.coordinatePlaneName);
    for (int row = 0; row < 3; ++row) {
        for (int axis = 0; axis < 3; ++axis) {
            // The name is composed just as in makeCoordinateSheet; a change to the pattern must be
            // made in both places, or findChild returns null.
            keepFieldText(coordinateSheet_->findChild<QLineEdit*>(QString("coordinate%1%2").arg(row).arg(axis)),
                          prompts.coordinateInputs[row][axis]);
        }
    }
    showSheetError(coordinateSheet_, prompts.coordinatePlaneError);
}

// ---- "Body Color" ----

QDialog* WindowActionSheets::makeColorSheet() {
    const std::weak_ptr<DocumentWindowState> weak = state_;
    const auto act = [weak](void (BodyExportSheets::*action)()) {
        return [weak, action] {
            if (auto state = weak.lock()) (BodyExportSheets(state).*action)();
        };
    };
    const auto& body = state_->prompts().colorPickerBodyName;
    // The body's name is optional: with "Lid" the title reads "Body Color — Lid", without one just
    // "Body Color". It is set once, as refreshColorSheet leaves it alone.
    const QString title = sheetText("Body Color" + (body ? " \u2014 " + *body : std::string()));
    auto* sheet = windowModalSheet(window_, "colorSheet", title, 340, act(&BodyExportSheets::cancelColorPicker));
    auto* column = new QVBoxLayout(sheet);
    column->setSpacing(16);
    column->setContentsMargins(20, 20, 20, 20);
    column->addWidget(sheetHeadline(title, sheet));

    auto* colorRow = new QHBoxLayout;
    colorRow->addWidget(new QLabel("Color", sheet));
    auto* well = new QPushButton(sheet);
    well->setObjectName("colorWell");
    well->setFixedSize(44, 24);
    connect(well, &QPushButton::clicked, sheet, [weak, sheet] {
        auto state = weak.lock();
        if (!state) return;
        // The colour is read at the click, so opening the dialog again starts from the last choice
        // and not from the one the sheet opened with.
        const auto& picked = state->prompts().pickedColor;
        auto* dialog = new QColorDialog(QColor::fromRgbF(picked.red, picked.green, picked.blue, picked.alpha), sheet);
        dialog->setOption(QColorDialog::ShowAlphaChannel);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setObjectName("colorWellDialog");
        // colorSelected comes only when the user accepts, so cancelling the dialog leaves
        // pickedColor as it was.
        connect(dialog, &QColorDialog::colorSelected, sheet, [weak](const QColor& color) {
            // Components as sRGB floats; the appearance clamps what a wide space may push past 0 … 1.
            const QColor srgb = color.toExtendedRgb();
            if (auto live = weak.lock()) {
                live->setPrompt(
                    &WindowPrompts::pickedColor, PickedColor{srgb.redF(), srgb.greenF(), srgb.blueF(), srgb.alphaF()});
            }
        });
        dialog->open();
    });
    colorRow->addWidget(well);
    colorRow->addStretch();
    column->addLayout(colorRow);

    auto* finishRow = new QHBoxLayout;
    finishRow->addWidget(new QLabel("Finish", sheet));
    auto* finishes = new QButtonGroup(sheet);
    finishes->setObjectName("finishPicker");
    for (const auto& [finish, title] : sheetFinishes) {
        auto* segment = new QPushButton(title, sheet);
        segment->setCheckable(true);
        // The enum value serves as the button's id, so the click handler can cast it back and
        // refreshColorSheet can look the button up; the order in sheetFinishes affects only the
        // layout.
        finishes->addButton(segment, static_cast<int>(finish));
        finishRow->addWidget(segment);
    }
    // idClicked reports clicks, not setChecked, so a refresh that checks a button does not write
    // the state again.
    connect(finishes, &QButtonGroup::idClicked, sheet, [weak](int id) {
        if (auto state = weak.lock()) state->setPrompt(&WindowPrompts::pickedFinish, static_cast<BodyFinish>(id));
    });
    column->addLayout(finishRow);
    column->addLayout(sheetButtons(
        sheet, "Apply", act(&BodyExportSheets::applyPickedColor), act(&BodyExportSheets::cancelColorPicker)));
    return sheet;
}

void WindowActionSheets::refreshColorSheet() {
    const auto& prompts = state_->prompts();
    const auto& picked = prompts.pickedColor;
    const QColor color = QColor::fromRgbF(picked.red, picked.green, picked.blue, picked.alpha);
    // The style sheet paints the well in the picked colour. HexArgb puts alpha first: opaque red
    // becomes #ffff0000.
    colorSheet_->findChild<QPushButton*>("colorWell")
        ->setStyleSheet("background-color: " + color.name(QColor::HexArgb) + ";");
    // The group returns null for an id that no segment carries, and the selection then stays as it
    // is. Checking one segment unchecks the others, since a button group is exclusive by default.
    if (auto* segment =
            colorSheet_->findChild<QButtonGroup*>("finishPicker")->button(static_cast<int>(prompts.pickedFinish))) {
        segment->setChecked(true);
    }
}

}  // namespace brenmoor
