#pragma once

#include <QDialog>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Sketch/SketchDimensionKind.hpp"
#include "SketchView/DimensionBindingForm.hpp"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QStackedWidget;

namespace brenmoor {

class SketchEditorState;

// The window-modal sheet over a dimension binding form: the dimension input
// sheet and the in-place "Edit Dimension" editor alike. "Apply" writes the
// fields into the form and runs the sheet's apply; a refusal shows the
// "Dimension Error" alert and keeps the sheet open with its fields.
class DimensionSheetDialog : public QDialog {
    Q_OBJECT
public:
    struct Sheet {
        QString title;
        DimensionBindingForm* form = nullptr;
        std::function<std::vector<std::string>()> variableNames;
        // True when the sheet closed; otherwise takeError has its message.
        std::function<bool()> apply;
        std::function<std::optional<std::string>()> takeError;
        std::function<void()> cancel;
    };

    DimensionSheetDialog(Sheet sheet, QWidget* parent);

    // The input sheet that sets a new dimension of that kind on the editor's
    // selection, seeded from the selection of this moment and opened
    // window-modal over the parent's window. It deletes itself once closed.
    static DimensionSheetDialog* openInputSheet(SketchEditorState& editor, SketchDimensionKind kind, QWidget* parent);

    // The "Apply" button's action.
    void applyFields();
    // "Cancel": the sheet's cancel, then closed.
    void reject() override;

private:
    void showMode(DimensionInputMode mode);
    void storeFields();

    Sheet sheet_;
    QButtonGroup* modes_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QLineEdit* valueField_ = nullptr;
    QComboBox* variablePicker_ = nullptr;
    QLineEdit* nameField_ = nullptr;
    QLineEdit* initialValueField_ = nullptr;
    QCheckBox* fixedToggle_ = nullptr;
};

}  // namespace brenmoor
