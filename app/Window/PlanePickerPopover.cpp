/*
 * Builds a popup with a bold heading and a flat button for each plane name, and reports a click as
 * the index into the list it was given; an empty list leaves just the heading.
 */
#include "Window/PlanePickerPopover.hpp"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace brenmoor {

PlanePickerPopover::PlanePickerPopover(const std::string& title, const std::vector<std::string>& planeNames,
                                       std::function<void(int)> onPick, QWidget* parent)
    : QFrame(parent, Qt::Popup) {
    setObjectName("planePicker");
    setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(4);
    auto* heading = new QLabel(QString::fromStdString(title), this);
    QFont headline = heading->font();
    headline.setBold(true);
    heading->setFont(headline);
    heading->setContentsMargins(0, 0, 0, 4);
    column->addWidget(heading);
    for (int i = 0; i < static_cast<int>(planeNames.size()); ++i) {
        auto* button = new QPushButton(QString::fromStdString(planeNames[i]), this);
        button->setObjectName(QString::fromStdString("plane." + std::to_string(i)));
        button->setFlat(true);
        button->setStyleSheet("text-align: left; padding: 2px 0px;");
        // Index and callback are captured by value, so a button keeps its own number after the
        // loop ends; the second button, named plane.1, calls onPick(1).
        connect(button, &QPushButton::clicked, this, [onPick, i] { onPick(i); });
        column->addWidget(button);
    }
}

}  // namespace brenmoor
