#pragma once

#include <QFrame>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SketchView/SketchVisibilityPanelModel.hpp"

class QVBoxLayout;

namespace brenmoor {

class SketchModel;
class SketchVisibilityModel;

// The visibility panel in its parent's top right corner, 8 points in: every
// sketch plane and every body with an eye that shows or hides it under the
// current sketch (the current sketch's eye is grey and does nothing), and a
// spinning bar beside a body while its outline is computed. It keeps no
// state: its rows are read again whenever the sketch model or the editor's
// visibility model changes.
class SketchVisibilityPanel : public QFrame {
    Q_OBJECT
public:
    using BodyNames = std::function<std::vector<std::string>()>;

    // Over an editor's visibility model and the sketch model it follows.
    SketchVisibilityPanel(std::shared_ptr<SketchVisibilityModel> visibility, BodyNames allBodyNames, QWidget* parent);

    // Reads the rows again; rebuilds them only when they changed.
    void refresh();

    static constexpr int panelWidth = 140;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    SketchVisibilityPanelModel panelModel() const;
    void rebuild();
    void clearRows();
    void place();

    std::shared_ptr<SketchVisibilityModel> visibility_;
    std::shared_ptr<SketchModel> model_;
    BodyNames allBodyNames_;
    QVBoxLayout* column_ = nullptr;
    std::vector<SketchVisibilityPanelModel::SketchRow> sketchRows_;
    std::vector<SketchVisibilityPanelModel::BodyRow> bodyRows_;
    bool built_ = false;
};

}  // namespace brenmoor
