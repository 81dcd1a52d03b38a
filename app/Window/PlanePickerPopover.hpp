#pragma once

#include <QFrame>
#include <functional>
#include <string>
#include <vector>

namespace brenmoor {

// A popup listing the design's planes under a title ("Section at Plane"):
// one plain button per plane, in order; a click hands on its index.
class PlanePickerPopover : public QFrame {
    Q_OBJECT
public:
    PlanePickerPopover(const std::string& title, const std::vector<std::string>& planeNames,
                       std::function<void(int)> onPick, QWidget* parent);
};

}  // namespace brenmoor
