#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "Panels/OperationPanelForm.hpp"
#include "UseCases/TransformPanelModel.hpp"

class QCheckBox;
class QComboBox;
class QStackedWidget;

namespace brenmoor {

// "Transform Body": one move, rotation, scale, mirror or copy of the
// selected body and whether to hide the source, handed to the callback on
// Apply. Every field keeps its text while another operation is shown.
class TransformPanel : public OperationPanelForm {
public:
    using Apply = std::function<void(const BodyTransformSpec&, bool hideOriginal)>;
    TransformPanel(std::vector<std::string> planeNames, Apply onApply, QWidget* parent = nullptr);

    QButtonGroup* kindSegments() const { return kinds_; }
    QLineEdit* field(const std::string& name) const;
    QCheckBox* hideOriginalBox() const { return hideOriginal_; }
    QCheckBox* uniformBox() const { return uniform_; }
    QComboBox* mirrorPlanePicker() const { return mirrorPlane_; }

private:
    void refresh();
    void readFields();
    QLineEdit* addField(QVBoxLayout* into, const QString& label, std::string& text, const std::string& name);
    void addVectorRow(QVBoxLayout* into, const QString& label, std::array<std::string, 3>& texts,
                      const std::string& name);

    TransformPanelModel model_;
    QButtonGroup* kinds_;
    QStackedWidget* pages_;
    QWidget* factorRow_;
    QWidget* factorsRow_;
    QCheckBox* uniform_;
    QComboBox* mirrorPlane_;
    QCheckBox* hideOriginal_;
    // Each field with the model text it edits and its name for tests.
    struct BoundField {
        std::string name;
        QLineEdit* field;
        std::string* text;
    };
    std::vector<BoundField> boundFields_;
};

}  // namespace brenmoor
