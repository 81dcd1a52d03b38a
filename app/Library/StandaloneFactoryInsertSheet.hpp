#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "Window/StandaloneFactoryInsertModel.hpp"

class QComboBox;
class QPushButton;
class QVBoxLayout;

namespace brenmoor {

class FactoryDetailWidget;

// The sheet over a document window that inserts a factory of a single
// Python file: the factory (picked when there are several), its parameter
// editor, Cancel and Insert. Window-modal: open it with open().
class StandaloneFactoryInsertSheet : public QDialog {
    Q_OBJECT
public:
    StandaloneFactoryInsertSheet(std::string moduleName, ScannedLibraryModule module,
                                 StandaloneFactoryInsertModel::InsertCallback onInsert, QWidget* parent);

    const StandaloneFactoryInsertModel& model() const { return model_; }

private:
    void showFactory();
    void refreshInsert();

    StandaloneFactoryInsertModel model_;
    QVBoxLayout* editorSlot_ = nullptr;
    FactoryDetailWidget* detail_ = nullptr;
    QPushButton* insertButton_ = nullptr;
};

}  // namespace brenmoor
