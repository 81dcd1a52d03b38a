#pragma once

#include <QWidget>
#include <memory>

class QLabel;

namespace brenmoor {

class BodyListPanel;
class SceneModel3D;
class SceneView3D;

// The main area's 3D page: the view filling it, the body list over its top
// right corner (8 px margin), the hint and the meshing indicator.
class SceneViewArea : public QWidget {
    Q_OBJECT
public:
    explicit SceneViewArea(std::shared_ptr<SceneModel3D> model, QWidget* parent = nullptr);

    // None where the display offers no OpenGL 3.3, or where the view found
    // it cannot draw: a notice stands instead.
    SceneView3D* view() const { return view_; }
    BodyListPanel& bodyList() const { return *bodyList_; }

    // Captions over the view keep to the column left of the body list and
    // below the hint: its width and the hint's bottom edge.
    int captionColumnWidth() const;
    int hintBottom() const;
    // Sizes a caption to its own width on one line, or to maxWidth with its
    // words wrapped when one line is wider.
    static void fitCaption(QLabel& caption, int maxWidth);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void layOut();
    void showNotice();

    std::shared_ptr<SceneModel3D> model_;
    SceneView3D* view_ = nullptr;
    QLabel* noView_ = nullptr;
    BodyListPanel* bodyList_ = nullptr;
    QLabel* hint_ = nullptr;
    QLabel* meshingIndicator_ = nullptr;
};

}  // namespace brenmoor
