#pragma once

#include <QFrame>
#include <functional>
#include <string>
#include <vector>

#include "Scene3D/SurfacePickCandidate.hpp"

namespace brenmoor {

// The choices of a long press in a popup at the press point: bodies, then
// (below a divider when both are there) faces. A click anywhere in a row
// picks it; entering a row reports it, leaving reports nothing. Closing
// (a pick, Escape, a click elsewhere) calls onClosed.
class SurfacePickerPopover : public QFrame {
    Q_OBJECT
public:
    SurfacePickerPopover(std::vector<SurfacePickCandidate> candidates, QWidget* parent = nullptr);

    std::function<void(const std::string& bodyName)> onPickBody;
    std::function<void(const SurfacePickCandidate& candidate)> onPickFace;
    std::function<void(const SurfacePickCandidate* candidate)> onHover;
    std::function<void()> onClosed;

    const std::vector<SurfacePickCandidate>& candidates() const { return candidates_; }
    // Shows the popup with its top centre at a global point.
    void popUpAt(const QPoint& globalPoint);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void addRow(const SurfacePickCandidate& candidate, std::string_view symbol);
    void choose(const SurfacePickCandidate& candidate);

    std::vector<SurfacePickCandidate> candidates_;
};

}  // namespace brenmoor
