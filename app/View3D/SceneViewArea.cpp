#include "View3D/SceneViewArea.hpp"

#include <QLabel>
#include <QResizeEvent>

#include "Bridge/ChangeBridge.hpp"
#include "Scene3D/SceneModel3D.hpp"
#include "View3D/BodyListPanel.hpp"
#include "View3D/SceneView3D.hpp"

namespace brenmoor {

SceneViewArea::SceneViewArea(std::shared_ptr<SceneModel3D> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    setObjectName("sceneViewArea");
    if (SceneView3D::isAvailable()) {
        view_ = new SceneView3D(model_, this);
    } else {
        noView_ = new QLabel(SceneView3D::unavailableNotice, this);
        noView_->setAlignment(Qt::AlignCenter);
    }
    hint_ = new QLabel("Double-click a plane to edit sketch", this);
    hint_->setObjectName("sceneHint");
    hint_->setAttribute(Qt::WA_TransparentForMouseEvents);
    meshingIndicator_ = new QLabel("Generating mesh…", this);
    meshingIndicator_->setObjectName("meshingIndicator");
    meshingIndicator_->setAlignment(Qt::AlignCenter);
    meshingIndicator_->setAttribute(Qt::WA_TransparentForMouseEvents);
    bodyList_ = new BodyListPanel(model_, this);
    auto* bridge = new ChangeBridge(model_, model_->didChange, this);
    connect(bridge, &ChangeBridge::changed, this, &SceneViewArea::refresh);
    refresh();
}

void SceneViewArea::refresh() {
    meshingIndicator_->setVisible(model_->isGeneratingMesh());
    layOut();
}

void SceneViewArea::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOut();
}

void SceneViewArea::layOut() {
    if (view_) view_->setGeometry(rect());
    if (noView_) noView_->setGeometry(rect());
    hint_->adjustSize();
    hint_->move(BodyListPanel::margin, BodyListPanel::margin);
    meshingIndicator_->adjustSize();
    meshingIndicator_->move((width() - meshingIndicator_->width()) / 2, (height() - meshingIndicator_->height()) / 2);
    bodyList_->place(size());
}

}  // namespace brenmoor
