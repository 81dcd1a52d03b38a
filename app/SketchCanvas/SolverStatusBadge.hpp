#pragma once

#include <QWidget>
#include <memory>
#include <optional>

#include "SketchView/SolverStatusBadgeModel.hpp"

class QFrame;

namespace brenmoor {

class SketchModel;
struct SketchDiagnostics;

// The solver status badge in the sketch canvas's bottom left corner, 10
// points in: a capsule with a dot in the verdict's colour and the verdict
// ("3 DOFs free"). A click opens the counts and the unsatisfied constraints
// under it (above it when the screen ends below), a second click closes them.
// Hidden while the model publishes no diagnostics.
class SolverStatusBadge : public QWidget {
    Q_OBJECT
public:
    // Follows the model's diagnostics; placed in `parent`'s corner while it lives.
    SolverStatusBadge(std::shared_ptr<SketchModel> model, QWidget* parent);

    void setDiagnostics(const std::optional<SketchDiagnostics>& diagnostics);
    // Empty while hidden.
    QString title() const;
    QColor verdictColor() const;
    // The open details, or null.
    QFrame* details() const { return details_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    // Kept from the canvas under the badge.
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    void toggleDetails();
    QFrame* buildDetails(const SolverStatusBadgeModel& badge);

    std::shared_ptr<SketchModel> model_;
    std::optional<SolverStatusBadgeModel> badge_;
    QFrame* details_ = nullptr;
};

}  // namespace brenmoor
