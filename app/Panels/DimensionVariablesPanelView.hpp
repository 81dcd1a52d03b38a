#pragma once

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QMessageBox;
class QSpinBox;

namespace brenmoor {

struct DimensionVariableDescriptor;
class DimensionVariableSelection;
class DimensionVariablesPanel;
class SketchModel;

// The dimension variables panel: the settings for decimals and log
// verbosity, the list of variables and the selected one's rename, value,
// fixed state and deletion, over the panel's model. Its failures show in the
// "Variable Error" alert. Shown again from the model after every change.
class DimensionVariablesPanelView : public QWidget {
    Q_OBJECT
public:
    DimensionVariablesPanelView(std::shared_ptr<SketchModel> model, DimensionVariableSelection& selection,
                                QWidget* parent);
    ~DimensionVariablesPanelView() override;

    // The panel in a window-modal sheet over the parent's window, with a
    // "Done" button, not shown yet; it deletes itself once closed.
    static QDialog* makeSheet(std::shared_ptr<SketchModel> model, DimensionVariableSelection& selection,
                              QWidget* parent);

    const DimensionVariablesPanel& panel() const { return *panel_; }
    // Everything shown from the panel's model and texts.
    void refresh();

private:
    QWidget* buildSettings();
    QFrame* buildEditor();
    void refreshRows(const std::vector<DimensionVariableDescriptor>& variables);
    // Runs a panel action, then shows the outcome and any error.
    void run(void (DimensionVariablesPanel::*action)());
    void showError();

    std::unique_ptr<DimensionVariablesPanel> panel_;
    QSpinBox* decimals_ = nullptr;
    QComboBox* verbosity_ = nullptr;
    QListWidget* list_ = nullptr;
    QFrame* editor_ = nullptr;
    QLabel* noSelection_ = nullptr;
    QLabel* selectedTitle_ = nullptr;
    QLineEdit* renameField_ = nullptr;
    QCheckBox* fixedToggle_ = nullptr;
    QLabel* liveValue_ = nullptr;
    QLineEdit* valueField_ = nullptr;
    QLabel* freeNote_ = nullptr;
    QMessageBox* alert_ = nullptr;
    std::vector<std::string> shownRows_;
};

}  // namespace brenmoor
