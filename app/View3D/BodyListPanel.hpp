#pragma once

#include <QFrame>
#include <memory>

#include "Scene3D/BodyListPanelModel.hpp"

class QLineEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace brenmoor {

class SceneModel3D;

// The body list floating over the 3D view: the rows its model gives (sketch
// planes, bodies, components), each eye, chevron and the filter acting
// through that model, rebuilt whenever the scene model changes. Its parent
// places it with place(): top right, 8 px from the edges, as high as its
// content within the offered height, or only its title row while folded.
class BodyListPanel : public QFrame {
    Q_OBJECT
public:
    static constexpr int margin = 8;

    explicit BodyListPanel(std::shared_ptr<SceneModel3D> sceneModel, QWidget* parent = nullptr);

    const BodyListPanelModel& model() const { return model_; }
    // Lays the box into the top-right corner of an area of that size.
    void place(const QSize& area);
    void refresh();

private:
    QWidget* makeRow(const BodyListPanelModel::Row& row);
    QToolButton* makeEyeButton(const BodyListPanelModel::Row& row);
    QWidget* filterRow();
    QWidget* makeTitleRow();
    void showFolded(bool folded);

    std::shared_ptr<SceneModel3D> sceneModel_;
    BodyListPanelModel model_;
    QWidget* titleRow_ = nullptr;
    QToolButton* fold_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    // Kept across rebuilds, so typing keeps its focus.
    QWidget* filterRow_ = nullptr;
    QLineEdit* filterField_ = nullptr;
    QToolButton* filterClear_ = nullptr;
    QSize area_;
};

}  // namespace brenmoor
