#pragma once

#include <memory>

#include "Panels/OperationPanelForm.hpp"
#include "UseCases/ExtrusionPanelModel.hpp"

class QStackedWidget;

namespace brenmoor {

class Line2D;
class SketchEditorState;

// Extrudes the editor's selected areas along the plane's normal, or revolves
// them about a selected line; opens on Revolve when a line is selected and
// follows the selection while open. `owner` keeps the editor alive while
// the panel lives.
class ExtrusionPanel : public OperationPanelForm {
public:
    ExtrusionPanel(std::shared_ptr<void> owner, SketchEditorState& editor, QWidget* parent = nullptr);

    QButtonGroup* operationSegments() const { return operations_; }
    QButtonGroup* directionSegments() const { return directions_; }
    QLineEdit* distanceField() const { return distance_; }
    QLineEdit* offsetField() const { return offset_; }
    QLineEdit* draftField() const { return draft_; }
    QLineEdit* angleField() const { return angle_; }
    QLineEdit* edgeRadiusField() const { return edgeRadius_; }
    QLabel* axisNote() const { return axisNote_; }

private:
    bool hasSelectedLine() const;
    std::shared_ptr<Line2D> axisLine() const;
    void readFields();
    bool apply();
    void refresh();

    SketchEditorState& editor_;
    ExtrusionPanelModel model_;
    QButtonGroup* operations_;
    QButtonGroup* directions_;
    QStackedWidget* pages_;
    QLineEdit* distance_;
    QLineEdit* offset_;
    QLineEdit* draft_;
    QLineEdit* angle_;
    QLineEdit* edgeRadius_;
    QLabel* axisNote_;
    QLabel* edgeRadiusCaption_;
};

}  // namespace brenmoor
