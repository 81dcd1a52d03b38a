#pragma once

#include <QWidget>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Window/FactoryRowID.hpp"

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace brenmoor {

class FactoryDetailWidget;
class LibraryBrowserModel;
class LibraryPreviewController;
class LibraryPreviewPane;

// The content of the "Insert from Library" window over its model: the
// modules of every library (each scanned when its section first comes into
// view) with the search field under them, the chosen factory's parameter
// editor and preview, and Cancel and Insert.
class LibraryBrowserPanel : public QWidget {
    Q_OBJECT
public:
    LibraryBrowserPanel(std::shared_ptr<LibraryBrowserModel> model,
                        std::shared_ptr<LibraryPreviewController> previewController, QWidget* parent = nullptr);
    ~LibraryBrowserPanel() override;

    LibraryBrowserModel& model() const { return *model_; }
    QTreeWidget* list() const { return list_; }
    LibraryPreviewPane* previewPane() const { return previewPane_; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildLibraryList();
    void refresh();
    void refreshList();
    void refreshDetail();
    // Tells the model which sections can be seen now.
    void noteVisibleSections();
    void scheduleVisibilityCheck();
    void listSelectionChanged();

    std::shared_ptr<LibraryBrowserModel> model_;
    std::shared_ptr<LibraryPreviewController> previewController_;
    QStackedWidget* listArea_ = nullptr;
    QLabel* emptyList_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QLineEdit* search_ = nullptr;
    QToolButton* clearSearch_ = nullptr;
    QLabel* saveFirst_ = nullptr;
    QLabel* standardMissing_ = nullptr;
    QStackedWidget* detailArea_ = nullptr;
    QWidget* detailPage_ = nullptr;
    FactoryDetailWidget* detail_ = nullptr;
    std::optional<FactoryRowID> detailRow_;
    LibraryPreviewPane* previewPane_ = nullptr;
    QPushButton* insertButton_ = nullptr;
    // What each section's items show now, by module key.
    std::map<std::string, std::string> shownSections_;
    bool visibilityCheckPending_ = false;
};

}  // namespace brenmoor
