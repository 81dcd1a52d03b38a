#pragma once

#include <QWidget>
#include <memory>
#include <optional>

#include "ComponentLibrary/LibraryInsertionRequest.hpp"

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace brenmoor {

class LibraryPreviewController;
class LibraryPreviewSceneView;

// The lower part of the browser's detail pane: Preview (or, while one runs,
// Cancel with a small progress bar) and a hint; below, from the first
// preview on, a 240-pixel area with the part, the progress or the failure,
// and a notice once the parameters changed after the shown result.
class LibraryPreviewPane : public QWidget {
    Q_OBJECT
public:
    explicit LibraryPreviewPane(std::shared_ptr<LibraryPreviewController> controller, QWidget* parent = nullptr);

    // What Preview runs; none while the browser has no complete request.
    void setRequest(std::optional<LibraryPreviewRequest> request);

    // The area's 3D view while a result is shown (made again for each one).
    LibraryPreviewSceneView* sceneView() const { return sceneView_; }

private:
    void refresh();

    std::shared_ptr<LibraryPreviewController> controller_;
    std::optional<LibraryPreviewRequest> request_;
    QPushButton* previewButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QProgressBar* rowProgress_ = nullptr;
    QLabel* hint_ = nullptr;
    QWidget* area_ = nullptr;
    QStackedWidget* content_ = nullptr;
    QWidget* runningPage_ = nullptr;
    QWidget* scenePage_ = nullptr;
    QLabel* failure_ = nullptr;
    QLabel* noView_ = nullptr;
    QLabel* staleNotice_ = nullptr;
    LibraryPreviewSceneView* sceneView_ = nullptr;
};

}  // namespace brenmoor
