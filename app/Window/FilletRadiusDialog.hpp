#pragma once

#include <QDialog>
#include <functional>

#include "Window/FilletRadiusSheet.hpp"

class QLabel;
class QLineEdit;
class QPushButton;

namespace brenmoor {

class SketchEditorState;

// The window-modal sheet that asks the fillet radius: the radius field
// (Return fillets), the red refusal, Cancel (Escape) and Fillet.
class FilletRadiusDialog : public QDialog {
    Q_OBJECT
public:
    FilletRadiusDialog(SketchEditorState& editor, QWidget* parent);

    QLineEdit* radiusField() const { return radius_; }
    QLabel* errorLabel() const { return error_; }
    QPushButton* filletButton() const { return fillet_; }

private:
    void apply();

    SketchEditorState& editor_;
    FilletRadiusSheet sheet_;
    QLineEdit* radius_;
    QLabel* error_;
    QPushButton* fillet_;
};

}  // namespace brenmoor
