#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Window/ComponentsPanelModel.hpp"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

namespace brenmoor {

// The components window's content: the built components and the design's
// instances on the left, the selected one's detail on the right (a new
// instance's placement for a component), Make Component below the list and
// Close and Place at the bottom. Follows the design, the scene and the
// executor as they change.
class ComponentsPanel : public QWidget {
    Q_OBJECT
public:
    // `dismiss` asks the window to hide.
    ComponentsPanel(const std::shared_ptr<Design>& design, const std::shared_ptr<SceneModel3D>& sceneModel,
                    const std::shared_ptr<CADScriptExecutor>& scriptExecutor,
                    std::function<void(const std::string&)> onMakeComponent, std::function<void()> dismiss,
                    QWidget* parent = nullptr);

    QTreeWidget* list() const { return list_; }
    // The row of a component or an instance; null when the list has none.
    QTreeWidgetItem* row(const ComponentRowSelection& selection) const;
    QStackedWidget* detail() const { return detail_; }
    QLabel* emptyStateLabel() const { return emptyState_; }
    QLabel* componentTitle() const { return componentTitle_; }
    QLabel* instanceTitle() const { return instanceTitle_; }
    QLabel* instancePlacement() const { return instancePlacement_; }
    QLabel* instanceAnchors() const { return instanceAnchors_; }
    // The placement's toggles and fields by name: "scale", "rotate",
    // "mirror", "translate"; "s", "ax", "ay", "az", "angle", "tx", "ty", "tz".
    QCheckBox* toggle(const std::string& name) const;
    QLineEdit* field(const std::string& name) const;
    QComboBox* mirrorPlanePicker() const { return mirrorPlane_; }
    QLineEdit* componentNameField() const { return newName_; }
    QPushButton* makeComponentButton() const { return makeComponent_; }
    QLabel* saveFirstLabel() const { return saveFirst_; }
    QPushButton* placeButton() const { return place_; }
    QPushButton* closeButton() const { return close_; }

private:
    struct BoundToggle {
        std::string name;
        QCheckBox* box;
        bool* value;
        QWidget* rows;
    };
    struct BoundField {
        std::string name;
        QLineEdit* field;
        std::string* text;
    };
    // A row of the list as shown.
    struct ListRow {
        ComponentRowSelection::Kind kind;
        std::string name;
        std::string text;
        bool operator==(const ListRow&) const = default;
    };

    QWidget* makeLeftColumn();
    QWidget* makeComponentDetail();
    QWidget* makeInstanceDetail();
    QWidget* makeFooter();
    void addToggle(QVBoxLayout* into, const QString& title, const std::string& name, bool& value,
                   const std::function<void(QVBoxLayout*)>& addRows);
    void addFieldRow(QVBoxLayout* into, const QString& label, std::initializer_list<std::string*> texts,
                     std::initializer_list<const char*> names);
    // Rebuilds the list and the detail from what the model reads now.
    void refresh();
    void refreshList();
    void refreshDetail();
    // The model's placement texts and toggles into the widgets.
    void showPlacement();
    void listSelectionChanged();

    ComponentsPanelModel model_;
    std::optional<std::vector<ListRow>> shownRows_;
    std::optional<ComponentRowSelection> shownSelection_;
    std::vector<std::string> shownPlaneNames_;
    QTreeWidget* list_;
    QStackedWidget* detail_;
    QLabel* emptyState_;
    QLabel* componentTitle_;
    QLabel* componentName_;
    QLabel* componentCounts_;
    QLabel* instanceTitle_;
    QLabel* instanceOf_;
    QLabel* instancePlacement_;
    QLabel* instanceAnchors_;
    QComboBox* mirrorPlane_ = nullptr;
    QStackedWidget* footer_;
    QLabel* saveFirst_;
    QLineEdit* newName_;
    QPushButton* makeComponent_;
    QLabel* makeHint_;
    QPushButton* place_;
    QPushButton* close_;
    std::vector<BoundToggle> toggles_;
    std::vector<BoundField> fields_;
    bool refreshing_ = false;
};

}  // namespace brenmoor
