#pragma once

#include <QLabel>

namespace brenmoor {

// A one-line name that gives way to its neighbours: shortened in the middle
// ("screw_bo…_2p5") to the width it gets, the whole name in its tooltip.
// It asks for its whole width but takes what is left.
class MiddleElidedLabel : public QLabel {
public:
    MiddleElidedLabel(const QString& text, QWidget* parent);

    const QString& fullText() const { return fullText_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();

    QString fullText_;
};

}  // namespace brenmoor
