#pragma once

#include <memory>
#include <string>

#include "Panels/OperationPanelForm.hpp"
#include "UseCases/BodyInspectorPanelModel.hpp"

class QCheckBox;
class QComboBox;

namespace brenmoor {

class SketchModel;

// "Body: <name>": the distance or angle and edge radius of an extruded or
// revolved body, and every body's quality override and export flag, read
// once when the panel is made and handed to the sketch model on Apply.
class BodyInspectorPanel : public OperationPanelForm {
public:
    BodyInspectorPanel(std::shared_ptr<SketchModel> sketchModel, std::string bodyName, QWidget* parent = nullptr);

    BodyInspectorPanelModel::Kind kind() const { return model_.kind; }
    // Null for the kinds without those fields.
    QLineEdit* primaryField() const { return primary_; }
    QLineEdit* edgeRadiusField() const { return edgeRadius_; }
    QLabel* note() const { return note_; }
    QComboBox* qualityPicker() const { return quality_; }
    QCheckBox* exportBox() const { return export_; }

private:
    bool apply();
    QLineEdit* addInspectorField(const QString& label, const std::string& text);

    BodyInspectorPanelModel model_;
    QLineEdit* primary_ = nullptr;
    QLineEdit* edgeRadius_ = nullptr;
    QLabel* note_ = nullptr;
    QComboBox* quality_ = nullptr;
    QCheckBox* export_ = nullptr;
};

}  // namespace brenmoor
