#pragma once

#include <QScrollArea>

namespace brenmoor {

// Holds the toolbar at its full width: when the pane is narrower than the
// tools, the row scrolls sideways (its scroll bar below it) instead of
// squeezing the buttons below their size. As high as the row, and the
// scroll bar when it shows.
class ToolbarScrollArea : public QScrollArea {
public:
    ToolbarScrollArea(QWidget* toolbar, QWidget* parent);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitHeight();
};

}  // namespace brenmoor
