#include "View3D/SceneViewArea.hpp"

#include <QLabel>
#include <QResizeEvent>
#include <algorithm>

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
        connect(view_, &SceneView3D::unavailable, this, &SceneViewArea::showNotice);
    } else {
        showNotice();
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

void SceneViewArea::showNotice() {
    // A view that cannot draw goes: its notice stands in its place, under
    // the captions as the view was.
    if (view_) {
        view_->hide();
        view_->deleteLater();
        view_ = nullptr;
    }
    if (!noView_) {
        noView_ = new QLabel(SceneView3D::unavailableNotice, this);
        noView_->setObjectName("sceneViewNotice");
        noView_->setAlignment(Qt::AlignCenter);
        noView_->lower();
        noView_->show();
    }
    // Made before the captions: the constructor lays them out.
    if (bodyList_) layOut();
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
    bodyList_->place(size());
    fitCaption(*hint_, captionColumnWidth());
    hint_->move(BodyListPanel::margin, BodyListPanel::margin);
    // In the middle of the view, or of what the body list leaves of it.
    meshingIndicator_->adjustSize();
    QRect indicator(QPoint(), meshingIndicator_->size());
    indicator.moveCenter(rect().center());
    if (indicator.intersects(bodyList_->geometry())) indicator.moveCenter({bodyList_->x() / 2, height() / 2});
    meshingIndicator_->move(indicator.topLeft());
}

int SceneViewArea::captionColumnWidth() const { return std::max(0, bodyList_->x() - 2 * BodyListPanel::margin); }

int SceneViewArea::hintBottom() const { return hint_->geometry().bottom() + 1; }

void SceneViewArea::fitCaption(QLabel& caption, int maxWidth) {
    // On one line where it fits, else its words wrapped to what it is given.
    caption.setWordWrap(false);
    const QSize natural = caption.sizeHint();
    if (natural.width() <= maxWidth) {
        caption.resize(natural);
        return;
    }
    caption.setWordWrap(true);
    const int width = std::max(1, maxWidth);
    caption.resize(width, caption.heightForWidth(width));
}

}  // namespace brenmoor
